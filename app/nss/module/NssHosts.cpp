#include "app/nss/module/NssHosts.h"

#include <errno.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

#include "app/nss/module/IndexLease.h"

namespace blinket {

namespace {

// The decision for one lookup, with what an answer needs copied out of the
// index before its lease ends.
struct TDecision {
    TIndexAnswer Answer = TIndexAnswer::Pass;
    TIndexName Name;
    unsigned char Address[4] = {};
};

void Decide(const char* name, TDecision& decision) {
    if (name == nullptr) return;
    // One byte over the longest name with its dot is enough to refuse longer ones.
    if (!decision.Name.Parse(name, ::strnlen(name, kMaxIndexName + 2))) return;
    // Known before the index is looked at: no stat for these.
    if (decision.Name.IsLocalhost()) return;
    const TIndexLease lease;
    const TBlockIndex* index = lease.Index();
    if (index == nullptr) return;
    decision.Answer = index->Judge(decision.Name).Answer;
    if (decision.Answer == TIndexAnswer::Block) std::memcpy(decision.Address, index->Address(), 4);
}

enum nss_status Refuse(TIndexAnswer answer, int* errnop, int* herrnop) {
    *errnop = ENOENT;
    *herrnop = HOST_NOT_FOUND;
    return answer == TIndexAnswer::NoSuchName ? NSS_STATUS_NOTFOUND : NSS_STATUS_UNAVAIL;
}

enum nss_status TooSmall(int* errnop, int* herrnop) {
    *errnop = ERANGE;
    *herrnop = NETDB_INTERNAL;
    return NSS_STATUS_TRYAGAIN;
}

// Moves the cursor of the caller's buffer to the alignment of T and takes
// bytes there; null when the buffer is too short.
template <typename T>
T* Take(char*& buffer, std::size_t& left, std::size_t count) {
    const std::size_t pad = (alignof(T) - reinterpret_cast<std::uintptr_t>(buffer) % alignof(T)) % alignof(T);
    const std::size_t bytes = sizeof(T) * count;
    if (left < pad || left - pad < bytes) return nullptr;
    T* taken = reinterpret_cast<T*>(buffer + pad);
    buffer += pad + bytes;
    left -= pad + bytes;
    return taken;
}

char* CopyName(const TDecision& decision, char*& buffer, std::size_t& left) {
    char* copy = Take<char>(buffer, left, decision.Name.Length() + 1);
    if (copy != nullptr) std::memcpy(copy, decision.Name.Forward(), decision.Name.Length() + 1);
    return copy;
}

// The answer as a hostent of family af in the caller's buffer.
enum nss_status HostEntry(const char* name, int af, struct hostent* result, char* buffer, std::size_t left,
                          int* errnop, int* herrnop, int32_t* ttlp, char** canonp) {
    if (af != AF_INET && af != AF_INET6) {
        *errnop = EAFNOSUPPORT;
        *herrnop = NO_RECOVERY;
        return NSS_STATUS_UNAVAIL;
    }
    TDecision decision;
    Decide(name, decision);
    if (decision.Answer != TIndexAnswer::Block) return Refuse(decision.Answer, errnop, herrnop);
    char** aliases = Take<char*>(buffer, left, 1);
    char** addresses = Take<char*>(buffer, left, 2);
    const std::size_t length = af == AF_INET ? 4 : 16;
    char* address = Take<char>(buffer, left, length);
    char* copy = CopyName(decision, buffer, left);
    if (aliases == nullptr || addresses == nullptr || address == nullptr || copy == nullptr)
        return TooSmall(errnop, herrnop);
    if (af == AF_INET) {
        std::memcpy(address, decision.Address, 4);
    } else {
        // ::ffff:a.b.c.d, the IPv4 address as an IPv6 one.
        std::memset(address, 0, 10);
        address[10] = address[11] = static_cast<char>(0xff);
        std::memcpy(address + 12, decision.Address, 4);
    }
    aliases[0] = nullptr;
    addresses[0] = address;
    addresses[1] = nullptr;
    result->h_name = copy;
    result->h_aliases = aliases;
    result->h_addrtype = af;
    result->h_length = int(length);
    result->h_addr_list = addresses;
    // Caches (nscd) ask again at once, so that a new index counts at once.
    if (ttlp != nullptr) *ttlp = 0;
    if (canonp != nullptr) *canonp = copy;
    return NSS_STATUS_SUCCESS;
}

}  // namespace

}  // namespace blinket

using blinket::TDecision;
using blinket::TIndexAnswer;

extern "C" {

enum nss_status _nss_blinket_gethostbyname4_r(const char* name, struct gaih_addrtuple** pat, char* buffer,
                                              size_t buflen, int* errnop, int* herrnop, int32_t* ttlp) {
    TDecision decision;
    blinket::Decide(name, decision);
    if (decision.Answer != TIndexAnswer::Block) return blinket::Refuse(decision.Answer, errnop, herrnop);
    // glibc may hand in the first tuple; else it comes from the buffer.
    gaih_addrtuple* tuple = *pat != nullptr ? *pat : blinket::Take<gaih_addrtuple>(buffer, buflen, 1);
    char* copy = blinket::CopyName(decision, buffer, buflen);
    if (tuple == nullptr || copy == nullptr) return blinket::TooSmall(errnop, herrnop);
    tuple->next = nullptr;
    tuple->name = copy;
    tuple->family = AF_INET;
    std::memset(tuple->addr, 0, sizeof tuple->addr);
    std::memcpy(tuple->addr, decision.Address, 4);
    tuple->scopeid = 0;
    *pat = tuple;
    if (ttlp != nullptr) *ttlp = 0;
    return NSS_STATUS_SUCCESS;
}

enum nss_status _nss_blinket_gethostbyname3_r(const char* name, int af, struct hostent* result, char* buffer,
                                              size_t buflen, int* errnop, int* herrnop, int32_t* ttlp,
                                              char** canonp) {
    return blinket::HostEntry(name, af, result, buffer, buflen, errnop, herrnop, ttlp, canonp);
}

enum nss_status _nss_blinket_gethostbyname2_r(const char* name, int af, struct hostent* result, char* buffer,
                                              size_t buflen, int* errnop, int* herrnop) {
    return blinket::HostEntry(name, af, result, buffer, buflen, errnop, herrnop, nullptr, nullptr);
}

enum nss_status _nss_blinket_gethostbyname_r(const char* name, struct hostent* result, char* buffer, size_t buflen,
                                             int* errnop, int* herrnop) {
    return blinket::HostEntry(name, AF_INET, result, buffer, buflen, errnop, herrnop, nullptr, nullptr);
}
}
