#include "io/BkIOHandlerSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace blinket {

TBkIOHandlerSocket::TBkIOHandlerSocket(TComponent* owner) : TBkIOHandler(owner) { InitDefaults(); }

TBkIOHandlerSocket::~TBkIOHandlerSocket() {
    TBkIOHandlerSocket::CloseIO();
    FBinding.reset();
}

void TBkIOHandlerSocket::InitDefaults() {
    FUseNagle = true;
    IPVersion = Bk_IPv4;
}

void TBkIOHandlerSocket::SetUseNagle(bool value) {
    if (value == FUseNagle) return;
    FUseNagle = value;
    if (HasSocket()) FBinding->SetOption(IPPROTO_TCP, TCP_NODELAY, value ? 0 : 1);
}

std::string TBkIOHandlerSocket::Destination() const {
    std::string result = Host();
    if (Port() > 0 && Port() != DefaultPort) {
        result += ':';
        result += std::to_string(Port());
    }
    return result;
}

void TBkIOHandlerSocket::SetDestination(const std::string& value) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) return;
    SetHost(value.substr(0, colon));
    SetPort(StrToIntDef(Trim(value.substr(colon + 1, 255)), DefaultPort));
}

bool TBkIOHandlerSocket::IsConnected() {
    return (HasSocket() && TBkIOHandler::IsConnected()) || !InputIsEmpty();
}

void TBkIOHandlerSocket::OpenIO() {
    TBkIOHandler::OpenIO();
    if (FBinding) {
        // A socket left from an earlier connection is closed, not leaked.
        FBinding->ReleaseSocket();
        FBinding->IP.clear();
        FBinding->Port = 0;
        FBinding->PeerIP.clear();
        FBinding->PeerPort = 0;
        FBinding->SetIPVersion(Bk_IPv4);
    } else {
        FBinding = std::make_unique<TBkSocketHandle>();
    }
    FBinding->ClientPortMin = BoundPortMin;
    FBinding->ClientPortMax = BoundPortMax;
}

void TBkIOHandlerSocket::TakeOver(TBkIOHandlerSocket& previous) {
    const bool open = previous.IsOpen();
    OpenIO();
    FBinding.swap(previous.FBinding);
    FUseNagle = previous.FUseNagle;
    SetPeerClosed(previous.PeerClosed());
    if (!previous.InputIsEmpty()) {
        TBkBuffer& queued = *previous.Inbound();
        RequireInbound().Append(queued.Front(), queued.Size());
        // Moved, not read: the bytes are reported as read work once, by this handler.
        queued.Clear();
    }
    // Left with the fresh binding OpenIO made, which holds no socket.
    previous.CloseIO();
    if (!open) CloseIO();
}

void TBkIOHandlerSocket::CloseIO() {
    if (FBinding) FBinding->ReleaseSocket();
    TBkIOHandler::CloseIO();
}

}  // namespace blinket
