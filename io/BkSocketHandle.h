// TBkSocketHandle: one operating-system socket, either a binding of the server
// (an address and port to listen on) or the accepted client socket inside a
// connection's I/O handler. Every socket call of the system goes through it.
// Public.
//
// Thread use: one thread owns a binding (the listener, or the connection's
// worker) and makes every call; the one exception is ReleaseSocket, which the
// thread that stops the server may call while the owner is blocked in a wait,
// receive, send or accept on the socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Collection.h"

namespace blinket {

enum TBkIPVersion { Bk_IPv4 = 0, Bk_IPv6 = 1 };

using TBkStackSocketHandle = int;
inline constexpr TBkStackSocketHandle Bk_INVALID_SOCKET = -1;

class TBkSocketHandle : public TCollectionItem {
public:
    // Port starts at the collection's DefaultPort when made by TBkSocketHandles::Add.
    explicit TBkSocketHandle(TCollection* collection = nullptr);
    // Calls ReleaseSocket.
    ~TBkSocketHandle() override;

    // Copies IP, Port, PeerIP, PeerPort and IPVersion (not the socket). Owner thread.
    void Assign(const TBkSocketHandle& source);

    // Local address (empty: every address of the IP version) and port (0: any);
    // after a bind or accept they hold the socket's actual local name.
    std::string IP;
    std::int32_t Port = 0;
    // Local port range tried by BindLocal when Port is 0 and both are non-zero.
    std::int32_t ClientPortMin = 0;
    std::int32_t ClientPortMax = 0;
    // Remote end of an accepted socket.
    std::string PeerIP;
    std::int32_t PeerPort = 0;
    // errno of the last failed bind, or of the socket the server could not
    // make for it (0 after a successful bind), for a reason to show.
    int LastBindError = 0;

    TBkIPVersion IPVersion() const { return FIPVersion; }
    // EBkCannotSetIPVersionWhenConnected when the value changes while a socket is held.
    void SetIPVersion(TBkIPVersion value);

    // Any thread. The socket, or Bk_INVALID_SOCKET; false/invalid once released.
    bool HasSocket() const;
    TBkStackSocketHandle Socket() const;

    // Owner thread: ReleaseSocket, then a new socket of IPVersion, attached.
    // EBkSocketError when the OS refuses.
    void OpenSocket(int type, int protocol = 0);
    // Any thread: gives the socket up. While a call uses it, first shuts it
    // down for reading and writing (which wakes a blocked call of the owner)
    // and closes it once no call uses it; unused, closes it at once.
    virtual void ReleaseSocket();
    // Owner thread, while no other call uses this binding: takes a socket (or
    // Bk_INVALID_SOCKET for none) without closing the one held before.
    void AttachSocket(TBkStackSocketHandle handle);

    // Owner thread. Binds to IP and Port, or tries the client port range from
    // ClientPortMax down; EBkCouldNotBindSocket / EBkInvalidPortRange /
    // EBkCanNotBindPortInRange when it cannot.
    void BindLocal();
    // Owner thread. One bind of IP and Port, reading the local name back into
    // them; false instead of an error.
    bool TryBindOnce();
    // Owner thread. EBkSocketError when the OS refuses. The listening socket
    // does not block: an accept with no client waiting fails with EAGAIN, and
    // the listener waits in SelectReadable instead.
    void BeginListening(int backlog);
    // Owner thread. Accepts one client of the listening binding into this one
    // (released first). Returns 0 when a client came, else why none did:
    // EAGAIN when none was waiting, ECONNABORTED when the listening binding was
    // released meanwhile, or accept's error. The accepted socket blocks. The
    // local name is the listening binding's when that is a single address,
    // else asked of the OS.
    int AcceptFrom(TBkSocketHandle& listening);
    // Owner thread. Waits up to milliseconds (negative: no limit, 0: no wait)
    // until the socket is readable, closed by the peer, in error, or released
    // by another thread; true in those cases, false on time-out.
    bool SelectReadable(std::int32_t milliseconds);
    // Owner thread. EBkConnClosedGracefully without a socket, else SelectReadable.
    bool WaitForData(std::int32_t milliseconds);
    // Owner thread. EBkSocketError when the OS refuses.
    void SetOption(int level, int option, int value);

    // Owner thread. One send (MSG_NOSIGNAL) of count bytes; returns how many the
    // OS took. EBkSocketError on failure, EBkNotConnected without a socket.
    std::int32_t SendBytes(const std::uint8_t* data, std::int32_t count);
    std::int32_t SendBytes(const TBkBytes& bytes);
    // Owner thread. One receive into buffer from start, count bytes (-1: to the
    // end of buffer); the bytes received, 0 when the peer closed, or the
    // negated error number of a failure. EBkClosedSocket when the socket is gone.
    std::int32_t ReceiveBytes(TBkBytes& buffer, std::int32_t start = 0, std::int32_t count = -1);
    // The same into count bytes at data.
    std::int32_t ReceiveBytes(std::uint8_t* data, std::int32_t count);
    // Owner thread. One receive into count bytes at data that waits at most
    // milliseconds for them (below 0: without limit; 0: not at all): the bytes
    // received, 0 when the peer closed or the socket was released meanwhile,
    // ReceiveTimedOut when nothing came in time, or the negated error number
    // of a failure. The receive waits by itself (the socket's receive time-out,
    // set only when it changes by more than a sixty-fourth), so a wait and its
    // receive are one system call. EBkClosedSocket when the socket is gone.
    std::int32_t ReceiveBytesWithin(std::uint8_t* data, std::int32_t count, std::int32_t milliseconds);
    // Owner thread. Sets the socket's receive time-out (0: none). On a
    // listening socket it is the one every accepted socket starts with (Linux
    // copies it), so a server that waits as long on each new connection sets
    // nothing per connection.
    void SetReceiveTimeout(std::int32_t milliseconds);
    static constexpr std::int32_t ReceiveTimedOut = -1 - 0x7fffffff;

private:
    // A call that uses the descriptor: holds it against being closed. Empty
    // (fd < 0) when no socket is held or it has been released.
    class TUse {
    public:
        explicit TUse(const TBkSocketHandle& handle);
        ~TUse();
        TUse(const TUse&) = delete;
        TUse& operator=(const TUse&) = delete;
        int Fd() const { return FFd; }
        explicit operator bool() const { return FFd >= 0; }

    private:
        const TBkSocketHandle& FHandle;
        int FFd;
    };

    void LeaveUse() const;
    void ReadLocalName(int fd);

    TBkIPVersion FIPVersion = Bk_IPv4;
    // The receive time-out last set on the descriptor, in milliseconds (0:
    // none, as a new socket has). Owner thread.
    std::int32_t FReceiveTimeout = 0;
    // The descriptor and its use state in one word, so that every thread sees a
    // consistent pair. Low 32 bits: the descriptor (-1: none). Bit 32: released.
    // Bits 33 and up: the number of calls using the descriptor right now.
    //
    // Why this is safe against a close from another thread: ReleaseSocket only
    // marks the word released and shuts the socket down, which makes a blocked
    // poll, recv, send or accept return at once. The descriptor is closed by
    // whoever ends the last use of a released word (the releasing call itself
    // when nobody else is inside). Once released no new use can start, so no
    // thread can ever pass this number to the OS after it was closed and
    // possibly handed out again.
    mutable std::atomic<std::uint64_t> FState;
};

}  // namespace blinket
