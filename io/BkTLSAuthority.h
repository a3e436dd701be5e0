// TBkTLSAuthority: the opt-in local certificate authority of the TLS listener.
// It keeps an ECDSA P-256 key and a self-signed CA certificate in a folder
// (blinket-ca.key, owner-only, and blinket-ca.crt), makes a leaf certificate
// per server name (kept in a TBkTLSLeafCache) and holds the TLS server context
// the connections use: TLS 1.2 and 1.3, ALPN http/1.1 only. Public.
//
// Whoever reads the key can impersonate any site to a user who trusts the
// certificate: the key is created owner-only and exclusively, and a key others
// may read is refused.
//
// Thread use: Open on the UI thread; LeafFor and Context from connection
// worker threads, many at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "io/BkTLSLeafCache.h"
#include "Lib/System/BkException.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_ctx_st SSL_CTX;

namespace blinket {

// The authority cannot be used: its files are unsafe, do not match, or cannot
// be read or made. The message says which file and why.
class EBkTLSAuthorityError : public EBkClass<EBkTLSAuthorityError, EBkException> {
public:
    using EBkClass::EBkClass;
};

class TBkTLSAuthority {
public:
    static constexpr const char* KeyFileName = "blinket-ca.key";
    static constexpr const char* CertificateFileName = "blinket-ca.crt";
    static constexpr const char* CommonName = "Blinket local placeholder CA";
    static constexpr std::size_t LeafCacheCapacity = 1000;

    // The authority of folder (with a trailing "/"), created there when neither
    // file exists yet. EBkTLSAuthorityError when it cannot be used.
    static std::unique_ptr<TBkTLSAuthority> Open(const std::string& folder);
    // Whether folder already holds either file of an authority.
    static bool ExistsIn(const std::string& folder);

    ~TBkTLSAuthority();
    TBkTLSAuthority(const TBkTLSAuthority&) = delete;
    TBkTLSAuthority& operator=(const TBkTLSAuthority&) = delete;

    // The server context for new connections; lives as long as the authority.
    SSL_CTX* Context() const { return FContext; }
    // The key of every leaf certificate (made at Open, never written anywhere).
    EVP_PKEY* LeafKey() const { return FLeafKey; }
    // The leaf for a host name or an IP address, from the cache or made now.
    TBkTLSLeafCache::TCertificate LeafFor(const std::string& name);
    // A new leaf for name, bypassing the cache.
    TBkTLSLeafCache::TCertificate MintLeaf(const std::string& name) const;
    std::size_t CachedLeaves() const { return FLeaves.Count(); }

private:
    TBkTLSAuthority() : FLeaves(LeafCacheCapacity) {}
    void Create(const std::string& keyPath, const std::string& certificatePath);
    void Load(const std::string& keyPath, const std::string& certificatePath);
    void MakeContext();

    EVP_PKEY* FKey = nullptr;
    X509* FCertificate = nullptr;
    EVP_PKEY* FLeafKey = nullptr;
    SSL_CTX* FContext = nullptr;
    TBkTLSLeafCache FLeaves;
};

}  // namespace blinket
