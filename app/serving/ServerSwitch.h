// TServerSwitch: the window's HTTP and HTTPS servers as one switch. Makes both
// from the settings (the default sets take the browser address while it is
// on the loopback interface), switches them on and off together, goes on
// without a browser address that cannot be bound, tells stderr and the user
// why a switch-on failed, and says what is listened on. The servers and their
// I/O handlers are components of the owner (the window), under its names.
// UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Lib/Protocols/BkCustomHTTPServer.h"
#include "app/settings/Settings.h"
#include "io/BkIOHandlerTLS.h"

namespace blinket {

class TBkHTTPServer;
class TBkServerIOHandlerStack;
class TBkServerIOHandlerTLS;
class TComponent;

// Where the servers hand requests, errors and counted ClientHellos.
struct TServerHandlers {
    TBkHTTPCommandEvent OnCommandGet;
    TBkHTTPCommandEvent OnCommandOther;
    TBkServerThreadExceptionEvent OnException;
    TBkTLSClientHelloEvent OnClientHello;
};

class TServerSwitch {
public:
    TServerSwitch(TComponent* owner, const TSettings& settings, const TServerHandlers& handlers);
    TServerSwitch(const TServerSwitch&) = delete;
    TServerSwitch& operator=(const TServerSwitch&) = delete;

    // Owned by the owner given above.
    TBkHTTPServer* HTTPServer() const { return FHTTPServer; }
    TBkServerIOHandlerStack* HTTPHandler() const { return FHTTPHandler; }
    TBkHTTPServer* TLSServer() const { return FTLSServer; }
    TBkServerIOHandlerTLS* TLSHandler() const { return FTLSHandler; }

    bool Active() const;
    // HTTP, then HTTPS when it has addresses; a browser address that cannot be
    // bound is dropped and the switch-on tried again. Returns empty when HTTP
    // is on; else what to tell the user (stderr has been told already). HTTPS
    // that cannot listen only stays off (see TLSStatus).
    std::string SwitchOn();
    void SwitchOff();

    // Told after each successful switch-on, once per address listened on.
    std::function<void(const std::string& address)> OnServerListening;
    // Told for each TLS address by ReportTLSListening.
    std::function<void(const std::string& address)> OnTLSListening;
    void ReportTLSListening();

    // The HTTP addresses listened on now, in binding order; empty while off.
    std::vector<std::string> ListeningAddresses() const;
    // The same joined with ", "; "-" while off.
    std::string ListeningAddressesText() const;
    // The first HTTP binding's address ("IP:PORT"): where a browser reaches
    // this program.
    std::string FirstAddress() const;
    // Whether HTTP listens on the browser address now.
    bool BrowserAddressListened() const;
    // The browser address's state in one line: listened on, or why not and what that costs.
    std::string BrowserAddressStatus() const;
    // "On", "Off", or "Off (" and the reason ")" when HTTPS could not start.
    const std::string& TLSStatus() const { return FTLSStatus; }
    // The same with the reason in a few words, for the window's status panel
    // ("Off (port in use)"); stderr and TLSStatus have it whole.
    const std::string& TLSBrief() const { return FTLSBrief; }

private:
    void CreateServer(TComponent* owner, const TServerHandlers& handlers);
    void CreateTLSServer(TComponent* owner, const TServerHandlers& handlers);
    void StartTLSServer();

    const TSettings& FSettings;
    TBkHTTPServer* FHTTPServer = nullptr;
    TBkServerIOHandlerStack* FHTTPHandler = nullptr;
    TBkHTTPServer* FTLSServer = nullptr;
    TBkServerIOHandlerTLS* FTLSHandler = nullptr;
    // Why the browser address is not listened on by HTTP, and by HTTPS (while
    // HTTPS takes it); empty while it is.
    std::string FBrowserProblem;
    std::string FBrowserTLSProblem;
    std::string FTLSStatus = "Off";
    std::string FTLSBrief = "Off";
    // Why HTTPS stays off whatever the switch says (a bad or "off" setting).
    std::string FTLSDisabled;
};

}  // namespace blinket
