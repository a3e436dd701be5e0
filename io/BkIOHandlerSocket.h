// TBkIOHandlerSocket: an I/O handler over one TCP socket, held in its Binding
// (a TBkSocketHandle). It answers the connection-state questions from the
// socket; TBkIOHandlerStack adds the reading, waiting and sending. Server side
// only: this system never opens client connections. Public.
//
// Thread use: the connection's worker thread; CloseIO may also come from the
// thread that stops the server (see TBkSocketHandle::ReleaseSocket).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/BkIOHandler.h"
#include "io/BkSocketHandle.h"

namespace blinket {

class TBkIOHandlerSocket : public TBkIOHandler {
public:
    explicit TBkIOHandlerSocket(TComponent* owner = nullptr);
    // Runs CloseIO and frees the Binding.
    ~TBkIOHandlerSocket() override;

    // Local address and port range for client connections (copied to the
    // binding's client port range by OpenIO).
    std::string BoundIP;
    std::int32_t BoundPort = 0;
    std::int32_t BoundPortMin = 0;
    std::int32_t BoundPortMax = 0;
    // The port Destination leaves out.
    std::int32_t DefaultPort = 0;
    TBkIPVersion IPVersion = Bk_IPv4;

    // Whether Nagle's algorithm stays on. Setting a new value on an open socket
    // sets TCP_NODELAY (1 when false). Worker thread.
    bool UseNagle() const { return FUseNagle; }
    void SetUseNagle(bool value);

    // The socket's binding (created by the first OpenIO), or none.
    TBkSocketHandle* Binding() const { return FBinding.get(); }
    // Any thread.
    bool HasSocket() const { return FBinding && FBinding->HasSocket(); }

    // Host, plus ":" and Port when Port is above 0 and not DefaultPort.
    std::string Destination() const override;
    // Splits at the last ":" into Host and Port (DefaultPort when not a number).
    void SetDestination(const std::string& value) override;

    bool IsConnected() override;
    // Resets the binding (or creates it) for a new socket.
    void OpenIO() override;
    // Opens this handler on previous's socket: takes its binding (the socket
    // and its addresses), the bytes it received and has not handed out, and
    // its Nagle setting, so that this handler goes on with the connection where
    // previous stopped (a proxy's tunnel that turns into TLS). previous is left
    // closed, without a socket; when it was closed already, so is this one.
    // Worker thread, under the connection's disconnect lock
    // (TBkTCPConnection::HandOver), so that no close meets the change half-way.
    void TakeOver(TBkIOHandlerSocket& previous);
    // Releases the socket (shut down, then closed once no call uses it), then
    // clears IsOpen. Any thread.
    void CloseIO() override;
    TBkIOHandlerSocket* AsSocketHandler() override { return this; }

protected:
    void InitDefaults() override;

private:
    std::unique_ptr<TBkSocketHandle> FBinding;
    bool FUseNagle = true;
};

}  // namespace blinket
