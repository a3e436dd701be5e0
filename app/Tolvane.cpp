#include "app/Tolvane.h"

#include <unistd.h>

#include "app/AboutLinks.h"
#include "app/Autostart.h"
#include "app/blocking/ui/BlockingFront.h"
#include "app/HitGrid.h"
#include "app/serving/ServerSwitch.h"
#include "app/stats/ui/StatsFront.h"
#include "app/serving/Warn.h"
#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPResponseInfo.h"
#include "Lib/Protocols/BkHTTPServer.h"
#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/MemoryStream.h"
#include "server/BkServerIOHandlerTLS.h"
#include "io/BkIOHandlerTLS.h"
#include "platform/shell/Shell.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/TrayIcon.h"

namespace blinket {

namespace {

// The document of a hit seen only as a TLS ClientHello: the path travels encrypted.
constexpr const char* kEncryptedDocument = "(encrypted: path unknown)";

}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner), FSettings(ReadSettings()) {
    for (const std::string& warning : FSettings.Warnings) Warn(warning);
    DefineWindow();
    FHitLog = std::make_unique<THitLog>(THitLogView{SG1, Memo1, Label3, Label4, N0Hits1, EnableHitLog1,
                                                    EnableHitLog2, ExportHitLog1, ExporttoFile1});
    FBlocking = std::make_unique<TBlockingFront>(FSettings);
    FBlocking->OnSummary = [this](const std::string& line) { Label8->SetCaption(line); };
    FStats = std::make_unique<TStatsKeeper>(
        FSettings.StatsKept ? FSettings.DataFolder + TStatsStore::FileName : std::string(), FSettings.StatsDays);
    FStatsFront = std::make_unique<TStatsFront>(*FStats);
    CreateServer();
    OnCreate = [this](TComponent* s) { FormCreate(s); };
    OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
    OnCloseQuery = [this](TComponent* s, bool& c) { FormCloseQuery(s, c); };
}

// Connects the servers to the window's handlers and leaves them switched off. The request,
// exception and ClientHello lambdas are called on worker threads, so what they lead to must not
// touch a control directly.
void TForm1::CreateServer() {
    TServerHandlers handlers;
    handlers.OnCommandGet = [this](TBkContext* c, TBkHTTPRequestInfo* rq, TBkHTTPResponseInfo* rs) {
        BkHTTPServer1CommandGet(c, rq, rs);
    };
    handlers.OnCommandOther = [this](TBkContext* c, TBkHTTPRequestInfo* rq, TBkHTTPResponseInfo* rs) {
        BkHTTPServer1CommandOther(c, rq, rs);
    };
    handlers.OnException = [this](TBkContext* c, const std::exception& e) { BkHTTPServer1Exception(c, e); };
    handlers.OnClientHello = [this](TBkIOHandlerTLS& h, const std::string& name) {
        BkServerIOHandlerTLS1ClientHello(h, name);
    };
    FServerSwitch = std::make_unique<TServerSwitch>(this, FSettings, handlers);
    // OnServerListening and OnTLSListening are looked up when an address is reported, not now, so
    // whoever creates the window may set them afterwards or leave them empty.
    FServerSwitch->OnServerListening = [this](const std::string& address) {
        if (OnServerListening) OnServerListening(address);
    };
    FServerSwitch->OnTLSListening = [this](const std::string& address) {
        if (OnTLSListening) OnTLSListening(address);
    };
    BkHTTPServer1 = FServerSwitch->HTTPServer();
    BkServerIOHandlerStack1 = FServerSwitch->HTTPHandler();
    BkTLSServer1 = FServerSwitch->TLSServer();
    BkServerIOHandlerTLS1 = FServerSwitch->TLSHandler();
}

// Members are destroyed in reverse order of declaration, so FStats, FHitLog and FImageStore go
// before FServerSwitch. Workers still answering requests would then use destroyed objects; hence
// both servers are switched off here, while the members are still alive.
TForm1::~TForm1() {
    // An exception leaving a destructor would end the program at once through std::terminate, so
    // none may pass this block.
    try {
        BkTLSServer1->SetActive(false);
        BkHTTPServer1->SetActive(false);
    } catch (...) {
        // Ending anyway; the workers have been waited for as far as they could be.
    }
}

void TForm1::FormCreate(TComponent* /*sender*/) {
    Application->OnException = [this](TComponent* s, const std::exception& e) { HandleAppException(s, e); };
    SetIcon(Application->Icon());
    try {
        ForceFolder(FSettings.DataFolder);
    } catch (const Exception&) {
        // The images folder inside it cannot be made either; the store says so.
    }
    // An open Statistics window follows each flush: a few times a minute at
    // most, never per hit.
    FStats->OnFlushed = [this] { Application->Queue([this] { FStatsFront->Flushed(); }); };
    FStats->Start();
    FImageStore = std::make_unique<TImageStore>(FSettings.DataFolder, *LB1, *Label5, Application->Icon());
    FImageStore->PrepareImageStore(FSettings.Remembered.Image);
    FImageStore->ShowImageSize();
    FHitLog->SetHitCount(FSettings.FirstHitCount);
    FHitLog->WriteHeaderRow();
    FHitLog->HitLogPath = FSettings.DataFolder + "Hitlog.txt";
    for (const std::string& argument : Application->Arguments()) {
        if (argument == "m") StartHidden = true;
        if (argument == "l") FHitLog->ToggleHitLog();
    }
    StartatLogin1->SetChecked(AutostartOn(FSettings.AutostartFile));
    ShowBlocking();
    if (FSettings.TLSAuthority) UseTLSAuthority(true, false);
    ToggleServer();
    TrimWorkingSet();
}

void TForm1::FormClose(TComponent* /*sender*/, TCloseAction& /*action*/) {
    // Closing needs no preparation: the window's components shut themselves down.
}

void TForm1::FormCloseQuery(TComponent* /*sender*/, bool& /*canClose*/) {
    // Closing is never refused and never asks.
}

// Any exception a UI handler lets through ends the program here with exit code 1. A handler whose
// failure the user should survive has to catch it itself, as StartatLogin1Click and
// RememberSelectedImage do.
void TForm1::HandleAppException(TComponent* /*sender*/, const std::exception& error) {
    Application->MessageDlg(std::string("ERROR: ") + error.what(), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    Application->SetExitCode(1);
    Application->Terminate();
}

void TForm1::TrimWorkingSet() {
    try {
        ShellTrimWorkingSet();
    } catch (...) {
        // Trimming is a courtesy to the system; a failure changes nothing for the user.
    }
}

// Hides the window but keeps the tray icon active, so the user can still come back through the
// icon. RestoreRequest does nothing in this state, and DisplayState reports "In tray".
void TForm1::HiddenStart() {
    Tray1->HideToTray();
    Tray1->SetActive(true);
}

// Hides the program completely, icon included. After that the ways left are the ones named in the
// text, so the box must show an address that really works and the right process id.
void TForm1::ConfirmAndHide() {
    // The address a browser really reaches this program on; the short form where it is the usual one.
    const std::string address = FServerSwitch->FirstAddress();
    const std::string restore =
        address == "127.0.0.1:80" ? "127.0.0.1/showblinket" : "http://" + address + "/showblinket";
    const std::string text = "Do you want to hide Blinket?\n\r\n\r"
                             "To restore Blinket enter " + restore + " into your webbrowser.\n\r\n\r"
                             "Or, enter \"kill " + std::to_string(::getpid()) +
                             "\" in a terminal to quit Blinket.";
    if (Application->MessageDlg(text, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel) != TModalResult::mrOK)
        return;
    Tray1->HideToTray();
    // The inactive icon is also the mark of complete hiding: RestoreRequest and DisplayState read
    // it, and there is no separate flag.
    Tray1->SetActive(false);
    TrimWorkingSet();
}

// Undoes ConfirmAndHide. An active icon means the program was not hidden completely, so a request
// for the restore page then changes nothing. It touches the tray icon and the window, which is why
// the request handler queues it.
void TForm1::RestoreRequest() {
    if (Tray1->Active()) return;
    Tray1->SetActive(true);
    Tray1->RestoreFromTray();
}

// Works once: the first message after a hidden start hides the window and clears StartHidden, and
// later ones return at the check.
void TForm1::WMHideRequest() {
    if (!StartHidden) return;
    Tray1->HideToTray();
    Tray1->HideToTray();
    StartHidden = false;
}

void TForm1::WndProc(unsigned message) {
    if (message == WM_HIDEREQUEST) WMHideRequest();
}

void TForm1::LB1Change(TComponent* /*sender*/) {
    // Selection changes are handled by LB1Click, which comes with each of them.
}

// The selection must be taken over first, since RememberSelectedImage asks the store for the name
// it now holds.
void TForm1::LB1Click(TComponent* /*sender*/) {
    FImageStore->SelectImage();
    RememberSelectedImage();
}

// The key is not looked at, so this runs for arrows and letters alike. Repeats cost no file write,
// because RememberSelectedImage returns when the name is unchanged.
void TForm1::LB1KeyUp(TComponent* /*sender*/, int /*key*/) {
    FImageStore->SelectImage();
    RememberSelectedImage();
}

// Works on a copy and takes it over after the file was written, so FSettings.Remembered keeps
// matching the file. After a failed write the names still differ, and the next click or key tries
// again. An empty name returns early, which keeps the last remembered image when none is selected.
void TForm1::RememberSelectedImage() {
    const std::string name = FImageStore->SelectedImageName();
    if (name.empty() || name == FSettings.Remembered.Image) return;
    TRemembered values = FSettings.Remembered;
    values.Image = name;
    try {
        WriteSettingsFile(FSettings.SettingsFile, values);
        FSettings.Remembered = values;
    } catch (const Exception& error) {
        // Serving goes on with the new image; only the next start forgets it.
        Warn(std::string("cannot remember the selected image: ") + error.what());
    }
}

void TForm1::SG1Click(TComponent* /*sender*/) {
    // The detail box follows the selection through SG1GetCellAlignment.
}

// The alignment is left as it came; the grid's question about a cell merely serves as the moment
// to refresh the detail box. The call can come for many cells in a row, so work added here is
// repeated as often.
void TForm1::SG1GetCellAlignment(TComponent* /*sender*/, int /*col*/, int /*row*/, TAlignment& /*alignment*/) {
    FHitLog->ShowHitDetail();
}

// The list is emptied before it is filled again. The selection may differ afterwards, so the size
// label and the remembered name are brought up to date too.
void TForm1::RefreshImageList1Click(TComponent* /*sender*/) {
    LB1->Clear();
    FImageStore->PrepareImageStore();
    FImageStore->ShowImageSize();
    RememberSelectedImage();
}

void TForm1::HideBlinket2Click(TComponent* /*sender*/) { ConfirmAndHide(); }

void TForm1::Exit1Click(TComponent* /*sender*/) { Close(); }

void TForm1::EnableHitLog1Click(TComponent* /*sender*/) { FHitLog->ToggleHitLog(); }

void TForm1::ExportHitLog1Click(TComponent* /*sender*/) { FHitLog->ExportHitLog(); }

void TForm1::ClearCounter1Click(TComponent* /*sender*/) { FHitLog->ClearHitLog(); }

void TForm1::wwwMardlewickcom1Click(TComponent* /*sender*/) { ShellOpenAddress(kMakerWebSite); }

void TForm1::MakeDonationviaPaypal1Click(TComponent* /*sender*/) { ShellOpenAddress(kDonationAddress); }

void TForm1::VisitBlinketProwebpage1Click(TComponent* /*sender*/) { ShellOpenAddress(kProPageAddress); }

void TForm1::ShowTolvane1Click(TComponent* /*sender*/) {
    Tray1->RestoreFromTray();
    Application->BringToFront();
}

// Brings the window up first, so the question appears with the window in view. On Cancel the
// window stays up, even if it was in the tray before.
void TForm1::HideBlinket1Click(TComponent* /*sender*/) {
    Tray1->RestoreFromTray();
    Application->BringToFront();
    ConfirmAndHide();
}

void TForm1::ClearHits1Click(TComponent* /*sender*/) { FHitLog->ClearHitLog(); }

void TForm1::EnableHitLog2Click(TComponent* /*sender*/) { FHitLog->ToggleHitLog(); }

void TForm1::ExporttoFile1Click(TComponent* /*sender*/) { FHitLog->ExportHitLog(); }

void TForm1::ExitTolvane1Click(TComponent* /*sender*/) { Close(); }

void TForm1::ToggleServer() {
    if (FServerSwitch->Active()) {
        FServerSwitch->SwitchOff();
    } else if (const std::string failure = FServerSwitch->SwitchOn(); !failure.empty()) {
        // The fixed box for a port in use; any other reason is an error of its own.
        if (failure.starts_with("Something is already listening"))
            Application->MessageDlg(failure, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        else
            Application->Tell(failure, TMsgDlgType::mtError);
        Application->SetExitCode(1);
        Application->Terminate();
    }
    Enabled1->SetChecked(!Enabled1->Checked());
    Enabled2->SetChecked(!Enabled2->Checked());
    Label2->SetCaption(Enabled2->Checked() ? "Running..." : "Inactive");
    ShowBrowserAddress();
    ShowHTTPS();
    Tray1->SetHint(Tray1->Hint() == "Blinket - Server Running" ? "Blinket - Server Off" : "Blinket - Server Running");
}

void TForm1::ReportTLSListening() { FServerSwitch->ReportTLSListening(); }

const std::string& TForm1::TLSStatus() const { return FServerSwitch->TLSStatus(); }

std::vector<std::string> TForm1::ListeningAddresses() const { return FServerSwitch->ListeningAddresses(); }

std::string TForm1::BrowserAddressStatus() const { return FServerSwitch->BrowserAddressStatus(); }

void TForm1::ShowBrowserAddress() {
    Label6->SetCaption(FServerSwitch->BrowserAddressListened() ? "Browser address: on" : "Browser address: off");
}

// The suffix needs both a listener that is on and the authority switched on. If HTTPS could not
// start, the line shows the reason alone, even while the menu entry is checked.
void TForm1::ShowHTTPS() {
    const bool authority = TLSStatus() == "On" && ServeHTTPS1->Checked();
    Label7->SetCaption("HTTPS: " + FServerSwitch->TLSBrief() + (authority ? " (local CA)" : ""));
}

// "Shown" needs a taskbar button and a visible window that is not minimized. Otherwise the icon
// decides: active means "In tray", inactive means "Hidden", the state ConfirmAndHide leaves
// behind.
std::string TForm1::DisplayState() const {
    if (Application->TaskbarButton() && !Application->Minimized() && Visible()) return "Shown";
    return Tray1->Active() ? "In tray" : "Hidden";
}

void TForm1::Enabled1Click(TComponent* /*sender*/) { ToggleServer(); }

void TForm1::Enabled2Click(TComponent* /*sender*/) { ToggleServer(); }

void TForm1::BkHTTPServer1CommandGet(TBkContext* /*AContext*/, TBkHTTPRequestInfo* ARequestInfo,
                                     TBkHTTPResponseInfo* AResponseInfo) {
    if (ARequestInfo->Document == TProxyAutoConfigStore::Path) {
        ServeProxyAutoConfig(*ARequestInfo, *AResponseInfo);
        return;
    }
    // Read once: a request that saw logging on is logged even if it goes off meanwhile.
    const bool logging = FHitLog->HitLogging();
    const bool restore = ARequestInfo->Document == "/showblinket";
    if (SameText(ARequestInfo->Command, "HEAD")) {
        AResponseInfo->SetResponseCode(200);
    } else {
        TImageSnapshot image = FImageStore->TakeImageSnapshot();
        AResponseInfo->SetBodyStream(std::make_unique<TMemoryStream>(std::move(image.Bytes)));
        AResponseInfo->ContentType = std::move(image.ContentType);
    }
    FStats->Count(ARequestInfo->Secure ? THitKind::hkHTTPS : THitKind::hkHTTP, ARequestInfo->Host, ARequestInfo->Referer);
    std::string host, referer, document;
    if (logging) {
        host = ARequestInfo->Host;
        referer = ARequestInfo->Referer;
        document = ARequestInfo->Document;
    }
    // Row, restore and count as one unit, in that order; never waited for.
    Application->Queue([this, logging, restore, host = std::move(host), referer = std::move(referer),
                        document = std::move(document)] {
        if (logging) FHitLog->AppendHit(host, referer, document);
        if (restore) RestoreRequest();
        FHitLog->CountHit();
    });
}

void TForm1::BkHTTPServer1CommandOther(TBkContext* /*AContext*/, TBkHTTPRequestInfo* /*ARequestInfo*/,
                                       TBkHTTPResponseInfo* /*AResponseInfo*/) {
    // Other methods get the server's default answer; they are not hits.
}

void TForm1::BkServerIOHandlerTLS1ClientHello(TBkIOHandlerTLS& AHandler, const std::string& AServerName) {
    if (!FHelloRepeats.Counts(AHandler.Binding()->PeerIP, AServerName)) return;
    // Read once, as for HTTP requests.
    const bool logging = FHitLog->HitLogging();
    std::string host;
    const std::string name = AServerName.empty() ? AHandler.DefaultServerName() : AServerName;
    FStats->Count(THitKind::hkHTTPSRefused, name, {});
    if (logging) host = name;
    Application->Queue([this, logging, host = std::move(host)] {
        if (logging) FHitLog->AppendHit(host, "", kEncryptedDocument);
        FHitLog->CountHit();
    });
}

void TForm1::BkHTTPServer1Exception(TBkContext* /*AContext*/, const std::exception& /*AException*/) {
    // Errors that end a connection are the server's business.
}

std::string TForm1::StatusText() const {
    std::string blocking = Label8->Caption();  // two lines on the panel
    std::erase(blocking, '\r');
    return "Server Status: " + Label2->Caption() + "\n" + "No. of Hits: " + Label3->Caption() + "\n" +
           "Hit Logging: " + Label4->Caption() + "\n" + "Image Size: " + Label5->Caption() + "\n" +
           "Listening on: " + FServerSwitch->ListeningAddressesText() + "\n" +
           "Browser address: " + BrowserAddressStatus() + "\n" +
           "Window: " + DisplayState() + "\n" + "HTTPS: " + TLSStatus() +
           (TLSStatus() == "On" && ServeHTTPS1->Checked() ? " (local certificate authority)" : "") + "\n" +
           blocking + "\n";
}

// Icon and arguments must be set before CreateForm, because FormCreate reads both; StartHidden can
// be tested right afterwards for the same reason. Showing is off until then, so a start with "m"
// does not bring the window up.
TForm1* StartMainForm(TApplication& app, std::vector<std::string> arguments, TBytes icon) {
    app.SetTitle("Blinket");
    app.SetShowMainForm(false);
    app.SetIcon(std::move(icon));
    app.SetArguments(std::move(arguments));
    TForm1* form = app.CreateForm<TForm1>();
    if (form->StartHidden)
        form->HiddenStart();
    else
        app.SetShowMainForm(true);
    return form;
}

}  // namespace blinket
