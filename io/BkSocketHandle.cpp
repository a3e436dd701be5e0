/*
 * Wraps one socket descriptor so that its owner can use it while another thread releases it.
 * Descriptor, released mark and use count share the atomic FState: a call takes a use through
 * TUse, works on the descriptor, and LeaveUse closes it if that was the last use of a released
 * word. OpenSocket and AcceptFrom put a descriptor in through AttachSocket; a server then goes
 * through TryBindOnce, BeginListening, SelectReadable and AcceptFrom in that order. IP, Port and
 * FReceiveTimeout are plain fields outside the atomic word, so they belong to the owner thread.
 */
#include "io/BkSocketHandle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Lib/System/BkFormat.h"
#include "io/BkIOExceptions.h"
#include "platform/rtl/CheckedMath.h"

namespace blinket {

namespace {

constexpr std::uint64_t kFdMask = 0xFFFFFFFFull;
constexpr std::uint64_t kReleased = 1ull << 32;
// The count sits above the other two fields, so adding or subtracting kOneUse leaves descriptor
// and mark alone. Descriptor 7 with two uses is 2 * 2^33 + 7.
constexpr std::uint64_t kOneUse = 1ull << 33;

// The cast to 32 bits keeps -1 from sign-extending: it becomes 0xFFFFFFFF, with the released bit
// and the count at zero, and FdOf turns it back into -1.
constexpr std::uint64_t StateOf(int fd) { return static_cast<std::uint32_t>(fd); }
constexpr int FdOf(std::uint64_t state) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state & kFdMask));
}
constexpr std::uint64_t UsesOf(std::uint64_t state) { return state >> 33; }

int FamilyOf(TBkIPVersion version) { return version == Bk_IPv6 ? AF_INET6 : AF_INET; }

// Builds the socket address for an IP text (empty: the any-address) and port.
bool MakeAddress(TBkIPVersion version, const std::string& ip, std::int32_t port,
                 sockaddr_storage& address, socklen_t& length) {
    // Checked before the cast to 16 bits, where 65536 would wrap to 0 and ask the OS for any free
    // port.
    if (port < 0 || port > 65535) return false;
    std::memset(&address, 0, sizeof address);
    if (version == Bk_IPv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<std::uint16_t>(port));
        if (ip.empty())
            a6->sin6_addr = in6addr_any;
        else if (inet_pton(AF_INET6, ip.c_str(), &a6->sin6_addr) != 1)
            return false;
        length = sizeof(sockaddr_in6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<std::uint16_t>(port));
        if (ip.empty())
            a4->sin_addr.s_addr = htonl(INADDR_ANY);
        else if (inet_pton(AF_INET, ip.c_str(), &a4->sin_addr) != 1)
            return false;
        length = sizeof(sockaddr_in);
    }
    return true;
}

// Dotted-quad text of an IPv4 address; the library's formatter goes through
// printf, which is most of the cost of an accept's bookkeeping.
void FormatIPv4(const in_addr& address, std::string& ip) {
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
    char text[16];
    char* out = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) *out++ = '.';
        const unsigned value = octets[i];
        if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
        // Tests the value, not the digit, so an inner zero is kept: 105 gives 1, then 10 % 10 = 0,
        // then 5, while 7 gives a single digit.
        if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
        *out++ = static_cast<char>('0' + value % 10);
    }
    ip.assign(text, static_cast<std::size_t>(out - text));
}

// The address text and port of a socket address.
void SplitAddress(const sockaddr_storage& address, std::string& ip, std::int32_t& port) {
    if (address.ss_family == AF_INET6) {
        char text[INET6_ADDRSTRLEN] = {};
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
        port = ntohs(a6->sin6_port);
        ip = text;
    } else {
        const auto* a4 = reinterpret_cast<const sockaddr_in*>(&address);
        FormatIPv4(a4->sin_addr, ip);
        port = ntohs(a4->sin_port);
    }
}

// True when a listening socket's name is one single address: then every
// socket accepted from it carries that same local name.
bool IsSingleAddress(const std::string& ip) { return !ip.empty() && ip != "0.0.0.0" && ip != "::"; }

bool SetReceiveTimeoutOf(int fd, std::int32_t milliseconds) {
    const timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

}  // namespace

// Takes a use by compare-and-swap instead of a plain add, so that the check for released and the
// change of the count are one step. A failed swap reloads state and the loop tests it again; it
// ends with a use taken, or with FFd at -1 when there is no descriptor or it was released.
TBkSocketHandle::TUse::TUse(const TBkSocketHandle& handle) : FHandle(handle), FFd(-1) {
    std::uint64_t state = handle.FState.load();
    while (FdOf(state) >= 0 && (state & kReleased) == 0) {
        if (handle.FState.compare_exchange_weak(state, state + kOneUse)) {
            FFd = FdOf(state);
            return;
        }
    }
}

TBkSocketHandle::TUse::~TUse() {
    if (FFd >= 0) FHandle.LeaveUse();
}

void TBkSocketHandle::LeaveUse() const {
    std::uint64_t state = FState.fetch_sub(kOneUse) - kOneUse;
    // The last use of a released descriptor closes it; nobody can start a new one.
    while (UsesOf(state) == 0 && (state & kReleased) != 0 && FdOf(state) >= 0) {
        // Only the thread whose swap succeeds closes the number, so two threads cannot both close
        // it. The word is emptied first; state still holds the old value for the close.
        if (FState.compare_exchange_weak(state, StateOf(Bk_INVALID_SOCKET))) {
            ::close(FdOf(state));
            return;
        }
    }
}

TBkSocketHandle::TBkSocketHandle(TCollection* collection)
    : TCollectionItem(collection), FState(StateOf(Bk_INVALID_SOCKET)) {}

TBkSocketHandle::~TBkSocketHandle() { ReleaseSocket(); }

void TBkSocketHandle::Assign(const TBkSocketHandle& source) {
    IP = source.IP;
    Port = source.Port;
    PeerIP = source.PeerIP;
    PeerPort = source.PeerPort;
    SetIPVersion(source.IPVersion());
}

void TBkSocketHandle::SetIPVersion(TBkIPVersion value) {
    if (value == FIPVersion) return;
    EBkCannotSetIPVersionWhenConnected::RaiseIf(HasSocket(), RSCannotSetIPVersionWhenConnected);
    FIPVersion = value;
}

bool TBkSocketHandle::HasSocket() const {
    const std::uint64_t state = FState.load();
    return FdOf(state) >= 0 && (state & kReleased) == 0;
}

TBkStackSocketHandle TBkSocketHandle::Socket() const {
    const std::uint64_t state = FState.load();
    return (state & kReleased) == 0 ? FdOf(state) : Bk_INVALID_SOCKET;
}

void TBkSocketHandle::OpenSocket(int type, int protocol) {
    ReleaseSocket();
    const int fd = ::socket(FamilyOf(FIPVersion), type | SOCK_CLOEXEC, protocol);
    if (fd < 0) EBkSocketError::RaiseSocketError(errno);
    AttachSocket(fd);
}

// Picks between two ways out: with no use, the word is emptied and the descriptor closed here;
// with a call inside, the word is marked and the socket shut down, and the last LeaveUse closes
// it. A second release, or one with no socket, returns without effect.
void TBkSocketHandle::ReleaseSocket() {
    std::uint64_t state = FState.load();
    for (;;) {
        if (FdOf(state) < 0 || (state & kReleased) != 0) return;
        if (UsesOf(state) == 0) {
            // No call is inside (none can start once this succeeds): nobody to
            // wake, so the close alone ends the connection, one system call less.
            if (FState.compare_exchange_weak(state, StateOf(Bk_INVALID_SOCKET))) {
                ::close(FdOf(state));
                return;
            }
            continue;
        }
        // With descriptor 7 and one receive inside, the count goes from 1 to 2 and the mark is
        // set; the LeaveUse below brings it to 1, and the receive's own LeaveUse closes 7. If the
        // receive leaves first, the LeaveUse below does the close.
        if (FState.compare_exchange_weak(state, (state | kReleased) + kOneUse)) break;
    }
    // This release counts as a use until the shutdown is done, so the
    // descriptor cannot be closed under it.
    ::shutdown(FdOf(state), SHUT_RDWR);
    LeaveUse();
}

void TBkSocketHandle::AttachSocket(TBkStackSocketHandle handle) {
    // A new descriptor has no time-out; a value kept from the former one could make
    // ReceiveBytesWithin skip a setting it needs.
    FReceiveTimeout = 0;
    FState.store(StateOf(handle < 0 ? Bk_INVALID_SOCKET : handle));
}

void TBkSocketHandle::BindLocal() {
    if (Port == 0 && ClientPortMin != 0 && ClientPortMax != 0) {
        const std::string range = BkFormat(
            RSInvalidPortRange, {std::to_string(ClientPortMin), std::to_string(ClientPortMax)});
        EBkInvalidPortRange::RaiseIf(ClientPortMax < ClientPortMin, range);
        // For 5000 to 5002 the order is 5002, 5001, 5000. TryBindOnce reads Port, so it is set
        // before each attempt.
        for (std::int32_t port = ClientPortMax; port >= ClientPortMin; --port) {
            Port = port;
            if (TryBindOnce()) return;
        }
        EBkCanNotBindPortInRange::Raise(BkFormat(
            RSCannotBindRange, {std::to_string(ClientPortMin), std::to_string(ClientPortMax)}));
    }
    EBkCouldNotBindSocket::RaiseIfFalse(TryBindOnce(), RSCouldNotBindSocket);
}

bool TBkSocketHandle::TryBindOnce() {
    TUse use(*this);
    if (!use) {
        LastBindError = ENOTSOCK;
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!MakeAddress(FIPVersion, IP, Port, address, length)) {
        LastBindError = EINVAL;
        return false;
    }
    if (::bind(use.Fd(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        LastBindError = errno;
        return false;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(use.Fd(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        LastBindError = errno;
        return false;
    }
    SplitAddress(local, IP, Port);
    LastBindError = 0;
    return true;
}

void TBkSocketHandle::BeginListening(int backlog) {
    TUse use(*this);
    if (!use) EBkSocketError::RaiseSocketError(ENOTSOCK);
    if (::listen(use.Fd(), backlog) != 0) EBkSocketError::RaiseSocketError(errno);
    const int flags = ::fcntl(use.Fd(), F_GETFL);
    if (flags < 0 || ::fcntl(use.Fd(), F_SETFL, flags | O_NONBLOCK) != 0) EBkSocketError::RaiseSocketError(errno);
}

int TBkSocketHandle::AcceptFrom(TBkSocketHandle& listening) {
    ReleaseSocket();
    IP.clear();
    Port = 0;
    PeerIP.clear();
    PeerPort = 0;
    FIPVersion = Bk_IPv4;
    // The use is on the listening handle, not this one: it keeps that descriptor open through the
    // accept while another thread may release it.
    TUse use(listening);
    if (!use) return ECONNABORTED;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    int fd;
    do {
        peerLength = sizeof peer;
        fd = ::accept4(use.Fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    AttachSocket(fd);
    FReceiveTimeout = listening.FReceiveTimeout;  // inherited with the socket
    if (peer.ss_family == AF_INET6) FIPVersion = Bk_IPv6;
    SplitAddress(peer, PeerIP, PeerPort);
    if (IsSingleAddress(listening.IP) && listening.Port > 0 && FIPVersion == listening.IPVersion()) {
        IP = listening.IP;
        Port = listening.Port;
    } else {
        ReadLocalName(fd);
    }
    return 0;
}

void TBkSocketHandle::ReadLocalName(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        EBkSocketError::RaiseSocketError(errno);
    SplitAddress(local, IP, Port);
}

bool TBkSocketHandle::SelectReadable(std::int32_t milliseconds) {
    TUse use(*this);
    // Released or never held: report readable; the receive that follows finds
    // the socket gone and says so.
    if (!use) return true;
    const std::uint32_t start = BkTickCount();
    for (;;) {
        // -1 makes poll wait without limit. Otherwise each round asks only for the rest: after an
        // interrupt 200 ms into a 500 ms wait, poll gets 300, so signals do not stretch the total.
        int wait = -1;
        if (milliseconds >= 0) {
            const std::uint32_t elapsed = BkTicksSince(start);
            wait = elapsed >= static_cast<std::uint32_t>(milliseconds)
                       ? 0
                       : milliseconds - static_cast<std::int32_t>(elapsed);
        }
        pollfd watch{use.Fd(), POLLIN, 0};
        const int result = ::poll(&watch, 1, wait);
        if (result > 0) return true;
        if (result == 0) return false;
        if (errno != EINTR) EBkSocketError::RaiseSocketError(errno);
    }
}

bool TBkSocketHandle::WaitForData(std::int32_t milliseconds) {
    if (!HasSocket()) throw EBkConnClosedGracefully();
    return SelectReadable(milliseconds);
}

void TBkSocketHandle::SetOption(int level, int option, int value) {
    TUse use(*this);
    if (!use) EBkSocketError::RaiseSocketError(ENOTSOCK);
    if (::setsockopt(use.Fd(), level, option, &value, sizeof value) != 0)
        EBkSocketError::RaiseSocketError(errno);
}

std::int32_t TBkSocketHandle::SendBytes(const std::uint8_t* data, std::int32_t count) {
    TUse use(*this);
    if (!use) throw EBkNotConnected(RSNotConnected);
    // Only an interrupted send is repeated. A short count is returned as it is, so the caller must
    // send the rest; MSG_NOSIGNAL makes a broken connection an error here instead of a SIGPIPE.
    for (;;) {
        const ssize_t sent =
            ::send(use.Fd(), data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::int32_t>(sent);
        if (errno != EINTR) EBkSocketError::RaiseSocketError(errno);
    }
}

std::int32_t TBkSocketHandle::SendBytes(const TBkBytes& bytes) {
    return SendBytes(bytes.data(), CheckedCast<std::int32_t>(bytes.size()));
}

std::int32_t TBkSocketHandle::ReceiveBytes(TBkBytes& buffer, std::int32_t start,
                                           std::int32_t count) {
    const auto size = CheckedCast<std::int32_t>(buffer.size());
    // With a buffer of 100, start 30 gives 70 and start 100 gives 0; start 120 gives -20, which
    // the next check rejects.
    if (count == -1) count = CheckedSub(size, start);
    if (start < 0 || count < 0 || CheckedAdd(start, count) > size)
        throw ERangeError("Receive range outside the buffer");
    return ReceiveBytes(buffer.data() + start, count);
}

std::int32_t TBkSocketHandle::ReceiveBytesWithin(std::uint8_t* data, std::int32_t count,
                                                 std::int32_t milliseconds) {
    if (count < 0) throw ERangeError("Negative receive count");
    TUse use(*this);
    if (!use) throw EBkClosedSocket();
    const std::uint32_t start = BkTickCount();
    for (;;) {
        int flags = 0;
        std::int32_t wait = 0;  // the socket's time-out: 0 is none
        // Below 0 leaves flags and wait at 0, a receive without limit. At 0 the elapsed test holds
        // at once, so the receive goes out with MSG_DONTWAIT.
        if (milliseconds >= 0) {
            const std::uint32_t elapsed = BkTicksSince(start);
            if (elapsed >= static_cast<std::uint32_t>(milliseconds))
                flags = MSG_DONTWAIT;  // time is up: only what has come
            else
                wait = milliseconds - static_cast<std::int32_t>(elapsed);
        }
        // A time-out a little longer than asked is kept: a deadline renewed per
        // request asks for nearly the same every time.
        const bool nearly = wait > 0 && FReceiveTimeout >= wait && FReceiveTimeout - wait <= wait / 64;
        // For a wait of 6400 ms a stored 6500 is kept (100 <= 6400 / 64) and 6501 is replaced; a
        // shorter stored value is replaced too, since it would end the wait early.
        if (flags == 0 && wait != FReceiveTimeout && !nearly) {
            if (!SetReceiveTimeoutOf(use.Fd(), wait)) return -errno;
            FReceiveTimeout = wait;
        }
        const ssize_t received = ::recv(use.Fd(), data, static_cast<std::size_t>(count), flags);
        if (received >= 0) return static_cast<std::int32_t>(received);
        // Read before ending the use, which may close the descriptor.
        const int error = errno;
        if (error == EINTR) continue;
        // An expired time-out and MSG_DONTWAIT with nothing there both end here; ReceiveTimedOut
        // is the lowest 32-bit value, so it cannot be taken for a negated errno.
        if (error == EAGAIN || error == EWOULDBLOCK) return ReceiveTimedOut;
        return -error;
    }
}

void TBkSocketHandle::SetReceiveTimeout(std::int32_t milliseconds) {
    if (milliseconds < 0) throw ERangeError("Negative receive time-out");
    TUse use(*this);
    if (!use) EBkSocketError::RaiseSocketError(ENOTSOCK);
    if (!SetReceiveTimeoutOf(use.Fd(), milliseconds)) EBkSocketError::RaiseSocketError(errno);
    FReceiveTimeout = milliseconds;
}

// Blocks as long as the socket's receive time-out allows; one set earlier by SetReceiveTimeout or
// ReceiveBytesWithin still applies, and its expiry comes back as -EAGAIN, not ReceiveTimedOut.
std::int32_t TBkSocketHandle::ReceiveBytes(std::uint8_t* data, std::int32_t count) {
    if (count < 0) throw ERangeError("Negative receive count");
    ssize_t received;
    int error;
    {
        TUse use(*this);
        if (!use) throw EBkClosedSocket();
        do {
            received = ::recv(use.Fd(), data, static_cast<std::size_t>(count), 0);
        } while (received < 0 && errno == EINTR);
        // Read before ending the use, which may close the descriptor.
        error = errno;
    }
    return received < 0 ? -error : static_cast<std::int32_t>(received);
}

}  // namespace blinket
