// TForm1: Blinket's main window. The window definition (every component under
// its name), the handlers of its menus, list, grid and tray icon, the start-up
// sequence FormCreate, the application-wide error policy, and the display
// operations (hidden start, hide after confirmation, restore on request, the
// hide-request message). Built on the toolkit model; never includes a front.
// UI thread only, except where an operation says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/HitLog.h"
#include "app/ImageStore.h"
#include "app/serving/HelloRepeats.h"
#include "app/serving/ProxyAutoConfigStore.h"
#include "app/settings/Settings.h"
#include "app/stats/StatsKeeper.h"
#include "platform/ui/Form.h"

namespace blinket {

class TApplication;
class TBkContext;
class TBkHTTPRequestInfo;
class TBkHTTPResponseInfo;
class TBkHTTPServer;
class TBkIOHandlerTLS;
class TBkServerIOHandlerStack;
class TBkServerIOHandlerTLS;
class TBkSocketHandle;
class TBlockingFront;
class TFileListBox;
class TGroupBox;
class TLabel;
class TMainMenu;
class TMemo;
class TMenuItem;
class TPopupMenu;
class TServerSwitch;
class TStatsFront;
class TStringGrid;
class TTrayIcon;

// The private message that asks a program started hidden to hide again.
constexpr unsigned WM_HIDEREQUEST = WM_USER + 300;

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);
    // Switches the server off first: its workers use the image store and hit log.
    ~TForm1() override;

    // Visible controls.
    TFileListBox* LB1;
    TStringGrid* SG1;
    TMemo* Memo1;
    TGroupBox* JvGroupBox1;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    // Added to the panel. Whether the browser address is listened on
    // ("Browser address: on"/"off").
    TLabel* Label6;
    // Added: the HTTPS state, with the reason in a few words when off ("HTTPS: Off (port in use)").
    TLabel* Label7;
    // Added: the block: "Blocking: N hosts" or "Blocking: off".
    TLabel* Label8;

    // Main menu.
    TMainMenu* MainMenu1;
    TMenuItem* File1;
    TMenuItem* RefreshImageList1;
    TMenuItem* N13;            // added, with StartatLogin1
    TMenuItem* StartatLogin1;  // added
    TMenuItem* N3;
    TMenuItem* HideBlinket2;
    TMenuItem* N10;
    TMenuItem* Exit1;
    TMenuItem* Active1;
    TMenuItem* Enabled2;
    TMenuItem* ServeHTTPS1;  // added
    TMenuItem* N15;          // added, with Blocking1
    TMenuItem* Blocking1;    // added
    TMenuItem* Counter1;
    TMenuItem* EnableHitLog1;
    TMenuItem* N8;
    TMenuItem* ExportHitLog1;
    TMenuItem* N7;
    TMenuItem* ClearCounter1;
    TMenuItem* N14;          // added, with Statistics1
    TMenuItem* Statistics1;  // added
    TMenuItem* About1;
    TMenuItem* wwwMardlewickcom1;
    TMenuItem* N5;
    TMenuItem* MakeDonationviaPaypal1;
    TMenuItem* N12;
    TMenuItem* VisitBlinketProwebpage1;
    TMenuItem* N16;            // added, with AboutBlinket1
    TMenuItem* AboutBlinket1;  // added

    // Tray menu and tray icon.
    TPopupMenu* PopupMenu1;
    TMenuItem* ShowTolvane1;
    TMenuItem* N11;
    TMenuItem* HideBlinket1;
    TMenuItem* N9;
    TMenuItem* N0Hits1;
    TMenuItem* ClearHits1;
    TMenuItem* N6;
    TMenuItem* EnableHitLog2;
    TMenuItem* N4;
    TMenuItem* ExporttoFile1;
    TMenuItem* Statistics2;  // added
    TMenuItem* Blocking2;    // added
    TMenuItem* N1;
    TMenuItem* Enabled1;
    TMenuItem* N2;
    TMenuItem* ExitTolvane1;
    TTrayIcon* Tray1;
    // Added: the hit table's context menu.
    TPopupMenu* PopupMenu2;
    TMenuItem* AllowThisHost1;  // "Allow HOST": named after the selected row's host
    TMenuItem* BlockThisHost1;  // "Block HOST…"

    // The HTTP server: one binding per address of the settings (127.0.0.1:80 by default).
    TBkHTTPServer* BkHTTPServer1;
    TBkServerIOHandlerStack* BkServerIOHandlerStack1;
    // The HTTPS side: BLINKET_TLS_BIND (127.0.0.1:443 by default, and the
    // browser address's port 443 while HTTP uses that address; "off": none),
    // switched on and off with the HTTP server. A TLS address that cannot be
    // bound only turns HTTPS off; the browser address is only dropped.
    TBkHTTPServer* BkTLSServer1;
    TBkServerIOHandlerTLS* BkServerIOHandlerTLS1;

    // Set by the command-line argument "m"; cleared by the hide request.
    bool StartHidden = false;

    // Read when the window is made.
    const TSettings& Settings() const { return FSettings; }
    // Created by FormCreate; live until the window goes.
    TImageStore& ImageStore() const { return *FImageStore; }
    THitLog& HitLog() const { return *FHitLog; }
    // Hits per host, referring site and hour, kept across runs; live until the window goes.
    TStatsKeeper& Stats() const { return *FStats; }
    // The proxy auto-config served at /blinket.pac (the browsers' route of the block).
    TProxyAutoConfigStore& ProxyAutoConfig() { return FProxyAutoConfig; }
    // The Statistics window and the figures read off the UI thread; live until the window goes.
    TStatsFront& StatsFront() const { return *FStatsFront; }
    // The Blocking dialog, the runner of blocking's operations and the panel's block line.
    TBlockingFront& BlockingFront() const { return *FBlocking; }

    // "Start Blinket at Login": writes or removes the XDG autostart entry
    // (Settings().AutostartFile) and keeps the check mark in step. UI thread.
    void StartatLogin1Click(TComponent* sender);

    // Start-up (the window's OnCreate).
    void FormCreate(TComponent* sender);
    void FormClose(TComponent* sender, TCloseAction& action);
    void FormCloseQuery(TComponent* sender, bool& canClose);

    // The application-wide exception handler: one "ERROR: " box, then the program ends.
    void HandleAppException(TComponent* sender, const std::exception& error);
    // Gives memory back to the system; never fails.
    static void TrimWorkingSet();

    // Switches the server on or off and keeps the menus' check marks, the status
    // label and the tray hint in step. A failed switch-on tells the user and ends
    // the program.
    void ToggleServer();
    void Enabled1Click(TComponent* sender);
    void Enabled2Click(TComponent* sender);
    // Told after each successful switch-on, once per address really listened
    // on ("IP:PORT", IPv6 as "[IP]:PORT").
    std::function<void(const std::string& address)> OnServerListening;
    // The addresses listened on now, in binding order; empty while off.
    std::vector<std::string> ListeningAddresses() const;
    // The browser address's state in one line: listened on, or why not and what that costs.
    std::string BrowserAddressStatus() const;
    // "Serve HTTPS with Local CA": the TLS listener serves the placeholder with
    // certificates of a local certificate authority, or goes back to counting
    // and refusing. Making the authority (its first use) explains and asks.
    void ServeHTTPS1Click(TComponent* sender);
    // Switches the certificate authority on (loaded or made in the data folder)
    // or off; ask: explain and ask before making a new one. A key that may not
    // be used is refused with a message, and HTTPS stays without it.
    void UseTLSAuthority(bool on, bool ask);
    // Told for each TLS address listened on after a switch-on (IPv6 in brackets).
    std::function<void(const std::string& address)> OnTLSListening;
    // Tells OnTLSListening every TLS address while the TLS server is on.
    void ReportTLSListening();
    // "On", "Off", or "Off (" and the reason ")" when HTTPS could not start.
    const std::string& TLSStatus() const;

    // The server's handlers. Worker threads, many at once: they never wait for
    // the UI thread; the window's share of a hit goes to it as one queued unit.
    void BkHTTPServer1CommandGet(TBkContext* AContext, TBkHTTPRequestInfo* ARequestInfo,
                                 TBkHTTPResponseInfo* AResponseInfo);
    void BkHTTPServer1CommandOther(TBkContext* AContext, TBkHTTPRequestInfo* ARequestInfo,
                                   TBkHTTPResponseInfo* AResponseInfo);
    void BkHTTPServer1Exception(TBkContext* AContext, const std::exception& AException);
    // A well-formed ClientHello on the TLS listener without a certificate
    // authority: one hit, logged by its server name (or the local address).
    void BkServerIOHandlerTLS1ClientHello(TBkIOHandlerTLS& AHandler, const std::string& AServerName);

    // Display operations.
    void HiddenStart();
    void ConfirmAndHide();
    // Carries out a request's "restore": only when the program was hidden completely.
    void RestoreRequest();
    void WMHideRequest();

    // Image list.
    void LB1Change(TComponent* sender);
    void LB1Click(TComponent* sender);
    void LB1KeyUp(TComponent* sender, int key);
    // Hit table.
    void SG1Click(TComponent* sender);
    void SG1GetCellAlignment(TComponent* sender, int col, int row, TAlignment& alignment);

    // Menu entries.
    void RefreshImageList1Click(TComponent* sender);
    void HideBlinket2Click(TComponent* sender);
    void Exit1Click(TComponent* sender);
    void EnableHitLog1Click(TComponent* sender);
    void ExportHitLog1Click(TComponent* sender);
    void ClearCounter1Click(TComponent* sender);
    void wwwMardlewickcom1Click(TComponent* sender);
    void MakeDonationviaPaypal1Click(TComponent* sender);
    void VisitBlinketProwebpage1Click(TComponent* sender);
    void ShowTolvane1Click(TComponent* sender);
    void HideBlinket1Click(TComponent* sender);
    void ClearHits1Click(TComponent* sender);
    void EnableHitLog2Click(TComponent* sender);
    void ExporttoFile1Click(TComponent* sender);
    void ExitTolvane1Click(TComponent* sender);
    // "Statistics…" (main and tray menu): opens the Statistics window, made on first use.
    void Statistics1Click(TComponent* sender);
    void Statistics2Click(TComponent* sender);
    // "Blocking…" (main and tray menu): opens the Blocking dialog, made on first use.
    void Blocking1Click(TComponent* sender);
    void Blocking2Click(TComponent* sender);
    // "About Blinket…": version, licence, folders, documentation.
    void AboutBlinket1Click(TComponent* sender);
    // "Allow HOST" and "Block HOST…" on the hit table: the selected row's host.
    void AllowThisHost1Click(TComponent* sender);
    void BlockThisHost1Click(TComponent* sender);
    // Names the hit table's items after the selected row's host; without
    // one a block could take, they keep their plain names and are disabled.
    void NameHostItems();
    // Takes host out of the block (and keeps it out), or blocks it with
    // everything under it (asked first), off the UI thread; pkexec asks for
    // the password. A box says what changed and offers Undo; a failure is
    // told in a box.
    void AllowHost(const std::string& host);
    void BlockHost(const std::string& host);
    // Reads the block back off the UI thread and shows it in the status panel (Label8).
    void ShowBlocking();

    // The status panel as text, one "name value" line per value (headless "status").
    std::string StatusText() const;
    // "Shown", "In tray" or "Hidden".
    std::string DisplayState() const;

protected:
    void WndProc(unsigned message) override;

private:
    // The window's definition: every control, menu entry and the tray icon
    // under its name, with captions, geometry and the handler of each gesture.
    void DefineWindow();
    // The HTTP and HTTPS servers, their handlers set to the window's.
    void CreateServer();
    // Writes the selected image's name to the settings file when it changed.
    void RememberSelectedImage();
    // Answers a browser's request for its proxy auto-config: not a hit. Worker threads.
    void ServeProxyAutoConfig(const TBkHTTPRequestInfo& request, TBkHTTPResponseInfo& response);
    // Updates Label6 from the bindings.
    void ShowBrowserAddress();
    // Updates Label7 from the HTTPS server and the certificate authority switch.
    void ShowHTTPS();
    TMenuItem* NewItem(TMenuItem* parent, const char* name, const char* caption,
                       void (TForm1::*handler)(TComponent*) = nullptr);

    TSettings FSettings;
    std::unique_ptr<TServerSwitch> FServerSwitch;
    std::unique_ptr<TImageStore> FImageStore;
    std::unique_ptr<THitLog> FHitLog;
    std::unique_ptr<TStatsKeeper> FStats;
    // Goes before the keeper, whose figures it reads.
    std::unique_ptr<TStatsFront> FStatsFront;
    TProxyAutoConfigStore FProxyAutoConfig;
    // Folds the several refused hellos a browser sends for one request.
    THelloRepeats FHelloRepeats;
    std::unique_ptr<TBlockingFront> FBlocking;
};

// The program's start-up up to its message loop, shared by main.cpp, the bench
// server and the test fixtures: gives the application its title and icon and
// the command line, creates the main window and starts it hidden (command-line
// "m") or to be shown when the loop starts. Running the loop is the caller's.
// UI thread only.
TForm1* StartMainForm(TApplication& app, std::vector<std::string> arguments, TBytes icon);

}  // namespace blinket
