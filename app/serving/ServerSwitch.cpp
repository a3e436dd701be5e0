#include "app/serving/ServerSwitch.h"

#include <cerrno>

#include "app/settings/BrowserAddress.h"
#include "app/serving/Warn.h"
#include "Lib/Protocols/BkHTTPServer.h"
#include "Lib/System/BkGlobal.h"
#include "server/BkServerIOHandlerStack.h"
#include "server/BkServerIOHandlerTLS.h"

namespace blinket {

namespace {

// Why a bind failed, in the few words the status panel has room for.
std::string BriefListenReason(int error) {
    switch (error) {
        case EADDRINUSE: return "port in use";
        case EACCES: return "no permission";
        case EADDRNOTAVAIL: return "no such address";
        default: return "cannot listen";
    }
}

// The way out when a port below 1024 is refused for want of privilege.
std::string PrivilegeHint() {
    return "Ports below 1024 need a privilege: install the blinket package, which grants it, or run "
           "\"sudo setcap cap_net_bind_service=+ep " +
           ExecutablePath() + "\", or listen elsewhere with BLINKET_BIND (for example BLINKET_BIND=127.0.0.1:8080).";
}

std::string JoinedAddresses(const std::vector<std::string>& addresses) {
    std::string text;
    for (const std::string& address : addresses) text += (text.empty() ? "" : ", ") + address;
    return text.empty() ? "-" : text;
}

std::string AddressOf(const TBkSocketHandle& binding) {
    return BindAddressText(binding.IP, binding.Port, binding.IPVersion() == Bk_IPv6);
}

// The binding that refused (it holds the OS's reason), or nullptr.
const TBkSocketHandle* FailedBinding(const TBkSocketHandles& bindings) {
    for (int i = 0; i < bindings.Count(); ++i)
        if (bindings.Items(i)->LastBindError != 0) return bindings.Items(i);
    return nullptr;
}

// Why a switch-on of server failed: the binding that refused (the first one
// when none says so) and the OS's reason, else the error's.
struct TListenFailure {
    const TBkSocketHandle& Binding;
    std::string Address;
    std::string Reason;
};

TListenFailure ListenFailureOf(TBkHTTPServer& server, const std::exception& error) {
    const TBkSocketHandle* found = FailedBinding(server.Bindings());
    const TBkSocketHandle& failed = found != nullptr ? *found : *server.Bindings().Items(0);
    const int code = failed.LastBindError;
    return {failed, AddressOf(failed), code != 0 ? SysErrorMessage(code) : std::string(error.what())};
}

// Every address server listens on while it is on.
std::vector<std::string> AddressesOf(TBkHTTPServer& server) {
    std::vector<std::string> addresses;
    if (!server.Active()) return addresses;
    TBkSocketHandles& bindings = server.Bindings();
    for (int i = 0; i < bindings.Count(); ++i) addresses.push_back(AddressOf(*bindings.Items(i)));
    return addresses;
}

bool IsBrowserAddress(const std::string& address) {
    return address.rfind(std::string(kBrowserAddress) + ":", 0) == 0;
}

// After a failed switch-on of server: when its browser address (not the first
// one) failed, reports it, drops its binding, records why in problem and
// returns true to try again. service names the server on stderr (none: HTTP).
bool DropFailedBrowserAddress(TBkHTTPServer& server, const char* service, std::string& problem) {
    const TBkSocketHandle* failed = FailedBinding(server.Bindings());
    if (failed == nullptr || failed->Index() == 0 || failed->IP != kBrowserAddress) return false;
    const std::string address = AddressOf(*failed);
    const std::string reason = SysErrorMessage(failed->LastBindError);
    if (service == nullptr)
        Warn("cannot listen on " + address + ": " + reason + "; serving goes on without it");
    else
        Warn(std::string("cannot listen for ") + service + " on " + address + ": " + reason + "; " + service +
             " goes on without it");
    problem = "not active (cannot listen on " + address + ": " + reason + ")";
    server.Bindings().Delete(failed->Index());
    return true;
}

TBkSocketHandle& AddBinding(TBkSocketHandles& bindings, const std::string& ip, std::int32_t port) {
    TBkSocketHandle& binding = *bindings.Add();
    binding.IP = ip;
    binding.Port = port;
    return binding;
}

void AddBindings(TBkSocketHandles& bindings, const std::vector<TBindAddress>& addresses) {
    for (const TBindAddress& address : addresses)
        AddBinding(bindings, address.IP, address.Port).SetIPVersion(address.IPv6 ? Bk_IPv6 : Bk_IPv4);
}

void SetUpServer(TBkHTTPServer& server, TBkServerIOHandler* handler, const TServerHandlers& handlers) {
    server.SetIOHandler(handler);
    server.SetSessionState(true);
    server.AutoStartSession = true;
    server.OnCommandGet = handlers.OnCommandGet;
    server.OnCommandOther = handlers.OnCommandOther;
    server.OnException = handlers.OnException;
}

}  // namespace

TServerSwitch::TServerSwitch(TComponent* owner, const TSettings& settings, const TServerHandlers& handlers)
    : FSettings(settings) {
    CreateServer(owner, handlers);
    CreateTLSServer(owner, handlers);
}

void TServerSwitch::CreateServer(TComponent* owner, const TServerHandlers& handlers) {
    FHTTPHandler = Named(new TBkServerIOHandlerStack(owner), "BkServerIOHandlerStack1");
    FHTTPServer = Named(new TBkHTTPServer(owner), "BkHTTPServer1");
    AddBindings(FHTTPServer->Bindings(), FSettings.Bind);
    // Given addresses replace the default set, which takes the browser address
    // while it is on the loopback interface.
    if (!FSettings.BindGiven) {
        if (BrowserAddressOnLoopback())
            AddBinding(FHTTPServer->Bindings(), kBrowserAddress, 80);
        else
            FBrowserProblem = std::string("not set up (") + kBrowserAddress + " is not on lo)";
    }
    SetUpServer(*FHTTPServer, FHTTPHandler, handlers);
}

void TServerSwitch::CreateTLSServer(TComponent* owner, const TServerHandlers& handlers) {
    FTLSHandler = Named(new TBkServerIOHandlerTLS(owner), "BkServerIOHandlerTLS1");
    FTLSHandler->OnClientHello = handlers.OnClientHello;
    FTLSServer = Named(new TBkHTTPServer(owner), "BkTLSServer1");
    AddBindings(FTLSServer->Bindings(), FSettings.TLSBind);
    // The default set follows HTTP onto the browser address, so that HTTPS ad
    // requests mapped to it are counted too.
    const TBkSocketHandles& http = FHTTPServer->Bindings();
    bool browser = false;
    for (int i = 0; i < http.Count(); ++i) browser = browser || http.Items(i)->IP == kBrowserAddress;
    if (browser && !FSettings.TLSBindGiven) AddBinding(FTLSServer->Bindings(), kBrowserAddress, 443);
    FTLSDisabled = FSettings.TLSOff;
    SetUpServer(*FTLSServer, FTLSHandler, handlers);
    // A browser that takes the HTTP listener for its proxy sends HTTPS as
    // CONNECT tunnels: they go the way of the TLS listener's connections,
    // whether or not that one listens.
    FHTTPServer->SetTunnelIOHandler(FTLSHandler);
    if (!FTLSDisabled.empty()) {
        FTLSStatus = "Off (" + FTLSDisabled + ")";
        FTLSBrief = "Off (setting)";
    }
}

bool TServerSwitch::Active() const { return FHTTPServer->Active(); }

std::string TServerSwitch::SwitchOn() {
    for (;;) {
        try {
            FHTTPServer->SetActive(true);
            if (OnServerListening)
                for (const std::string& address : ListeningAddresses()) OnServerListening(address);
            StartTLSServer();
            return {};
        } catch (const std::exception& error) {
            if (DropFailedBrowserAddress(*FHTTPServer, nullptr, FBrowserProblem)) continue;
            const TListenFailure failure = ListenFailureOf(*FHTTPServer, error);
            const int code = failure.Binding.LastBindError;
            const std::string hint = code == EACCES && failure.Binding.Port < 1024 ? PrivilegeHint() : std::string();
            Warn("cannot listen on " + failure.Address + ": " + failure.Reason);
            if (!hint.empty()) Warn(hint);
            if (code == EADDRINUSE) return "Something is already listening to 127.0.0.1\r\nBlinket will be shut down";
            return "Blinket cannot listen on " + failure.Address + ": " + failure.Reason + "\r\n" +
                   (hint.empty() ? std::string() : hint + "\r\n") + "Blinket will be shut down";
        }
    }
}

void TServerSwitch::StartTLSServer() {
    if (!FTLSDisabled.empty()) return;
    for (;;) {
        try {
            FTLSServer->SetActive(true);
            break;
        } catch (const std::exception& error) {
            if (DropFailedBrowserAddress(*FTLSServer, "HTTPS", FBrowserTLSProblem)) continue;
            // Not fatal: HTTP goes on; the failed address and the OS reason are told.
            const TListenFailure failure = ListenFailureOf(*FTLSServer, error);
            Warn("cannot listen for HTTPS on " + failure.Address + ": " + failure.Reason + "; HTTPS is off");
            FTLSStatus = "Off (cannot listen on " + failure.Address + ": " + failure.Reason + ")";
            FTLSBrief = "Off (" + BriefListenReason(failure.Binding.LastBindError) + ")";
            return;
        }
    }
    FTLSStatus = "On";
    FTLSBrief = "On";
    ReportTLSListening();
}

void TServerSwitch::SwitchOff() {
    FTLSServer->SetActive(false);
    if (FTLSDisabled.empty()) FTLSStatus = FTLSBrief = "Off";
    FHTTPServer->SetActive(false);
}

void TServerSwitch::ReportTLSListening() {
    if (!OnTLSListening) return;
    for (const std::string& address : AddressesOf(*FTLSServer)) OnTLSListening(address);
}

std::vector<std::string> TServerSwitch::ListeningAddresses() const { return AddressesOf(*FHTTPServer); }

std::string TServerSwitch::ListeningAddressesText() const { return JoinedAddresses(ListeningAddresses()); }

std::string TServerSwitch::FirstAddress() const { return AddressOf(*FHTTPServer->Bindings().Items(0)); }

bool TServerSwitch::BrowserAddressListened() const {
    for (const std::string& address : ListeningAddresses())
        if (IsBrowserAddress(address)) return true;
    return false;
}

std::string TServerSwitch::BrowserAddressStatus() const {
    std::vector<std::string> active;
    bool http = false;
    for (const std::string& address : ListeningAddresses())
        if (IsBrowserAddress(address)) {
            active.push_back(address);
            http = true;
        }
    for (const std::string& address : AddressesOf(*FTLSServer))
        if (IsBrowserAddress(address)) active.push_back(address);
    if (active.empty()) return (FBrowserProblem.empty() ? "not active" : FBrowserProblem) + "; " + kBrowserAddressCost;
    std::string status = "active on " + JoinedAddresses(active);
    if (!http && !FBrowserProblem.empty()) status += "; HTTP " + FBrowserProblem;
    if (!FBrowserTLSProblem.empty()) status += "; HTTPS " + FBrowserTLSProblem;
    return status;
}

}  // namespace blinket
