#include "io/BkTLSAuthority.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/ReplaceFile.h"

namespace blinket {

namespace {

constexpr long kDay = 24L * 60 * 60;
constexpr long kAuthorityDays = 2 * 365;
// Browsers refuse leaves valid for more than 398 days.
constexpr long kLeafDays = 397;
// Clocks differ a little between machines and containers.
constexpr long kBackdate = 60L * 60;

// The last OpenSSL error as text, for messages.
std::string OpenSSLReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

[[noreturn]] void Fail(const std::string& message) { throw EBkTLSAuthorityError(message); }

// A file of the authority, opened for reading: a regular file only, and no
// wait on a FIFO planted in its place.
int OpenForLoad(const std::string& path, int flags) {
    try {
        return OpenRegularFile(path, flags);
    } catch (const EOSError& e) {
        Fail("Cannot read " + path + ": " + SysErrorMessage(e.ErrorCode));
    } catch (const EInOutError& e) {
        Fail(e.what());
    }
}

void Require(bool ok, const char* what) {
    if (!ok) Fail(std::string("Cannot make the certificate authority (") + what + "): " + OpenSSLReason());
}

EVP_PKEY* NewP256Key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Require(key != nullptr, "P-256 key");
    return key;
}

// A random positive 128-bit serial number.
void SetRandomSerial(X509* certificate) {
    BIGNUM* serial = BN_new();
    Require(serial != nullptr && BN_rand(serial, 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    Require(BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate)) != nullptr, "serial");
    BN_free(serial);
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// A certificate for key with subject CN=commonName, valid from an hour ago for days.
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, long days) {
    X509* certificate = X509_new();
    Require(certificate != nullptr && X509_set_version(certificate, 2) == 1, "certificate");
    SetRandomSerial(certificate);
    Require(X509_gmtime_adj(X509_getm_notBefore(certificate), -kBackdate) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(certificate), days * kDay - kBackdate) != nullptr,
            "validity");
    X509_NAME* name = X509_get_subject_name(certificate);
    Require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
            "name");
    Require(X509_set_pubkey(certificate, key) == 1, "public key");
    return certificate;
}

bool IsIPAddress(const std::string& name) {
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// Offers http/1.1 only: a client that wants nothing else goes on without ALPN.
int SelectHTTP11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                 unsigned int inLength, void*) {
    static const unsigned char offer[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, offer, sizeof offer, in, inLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

bool TBkTLSAuthority::ExistsIn(const std::string& folder) {
    struct stat info {};
    return ::lstat((folder + KeyFileName).c_str(), &info) == 0 ||
           ::lstat((folder + CertificateFileName).c_str(), &info) == 0;
}

std::unique_ptr<TBkTLSAuthority> TBkTLSAuthority::Open(const std::string& folder) {
    std::unique_ptr<TBkTLSAuthority> authority(new TBkTLSAuthority());
    const std::string keyPath = folder + KeyFileName;
    const std::string certificatePath = folder + CertificateFileName;
    if (ExistsIn(folder))
        authority->Load(keyPath, certificatePath);
    else
        authority->Create(keyPath, certificatePath);
    authority->FLeafKey = NewP256Key();
    authority->MakeContext();
    return authority;
}

TBkTLSAuthority::~TBkTLSAuthority() {
    SSL_CTX_free(FContext);
    EVP_PKEY_free(FLeafKey);
    X509_free(FCertificate);
    EVP_PKEY_free(FKey);
}

void TBkTLSAuthority::Create(const std::string& keyPath, const std::string& certificatePath) {
    FKey = NewP256Key();
    FCertificate = NewCertificate(FKey, CommonName, kAuthorityDays);
    Require(X509_set_issuer_name(FCertificate, X509_get_subject_name(FCertificate)) == 1, "issuer");
    AddExtension(FCertificate, FCertificate, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(FCertificate, FCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(FCertificate, FCertificate, NID_subject_key_identifier, "hash");
    Require(X509_sign(FCertificate, FKey, EVP_sha256()) > 0, "signature");

    // The key: created exclusively and owner-only from the first byte on.
    const int fd = ::open(keyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Fail("Cannot create " + keyPath + ": " + std::strerror(errno));
    FILE* keyFile = ::fdopen(fd, "w");
    const bool keyWritten = keyFile != nullptr && PEM_write_PrivateKey(keyFile, FKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    const bool keyClosed = keyFile != nullptr ? std::fclose(keyFile) == 0 : ::close(fd) == 0;
    if (!keyWritten || !keyClosed) {
        ::unlink(keyPath.c_str());
        Fail("Cannot write " + keyPath);
    }
    // The certificate is public but must be the owner's own: written to a
    // fresh file (nothing planted is followed), writable by the owner alone,
    // and under its name only once whole.
    BIO* pem = BIO_new(BIO_s_mem());
    char* data = nullptr;
    const bool made = pem != nullptr && PEM_write_bio_X509(pem, FCertificate) == 1;
    const long length = made ? BIO_get_mem_data(pem, &data) : 0;
    std::string failure = made && length > 0 ? std::string() : OpenSSLReason();
    if (failure.empty()) {
        try {
            ReplaceFile(certificatePath, std::string_view(data, static_cast<std::size_t>(length)), {.Mode = 0644});
        } catch (const EOSError& e) {
            failure = SysErrorMessage(e.ErrorCode);
        }
    }
    BIO_free(pem);
    if (!failure.empty()) {
        ::unlink(keyPath.c_str());
        Fail("Cannot write " + certificatePath + ": " + failure);
    }
}

void TBkTLSAuthority::Load(const std::string& keyPath, const std::string& certificatePath) {
    const int fd = OpenForLoad(keyPath, O_NOFOLLOW);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        Fail("Cannot read " + keyPath + ": " + std::strerror(errno));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        Fail(keyPath + " belongs to another user (uid " + std::to_string(info.st_uid) +
             "); only a key of your own is used. Delete both files to make a new authority");
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        Fail(keyPath + " may be read by other users (mode " + mode + "); whoever reads it can impersonate any site. Allow only its owner (chmod 600) or delete both files");
    }
    FILE* keyFile = ::fdopen(fd, "r");
    if (keyFile == nullptr) {
        ::close(fd);
        Fail("Cannot read " + keyPath);
    }
    FKey = PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    std::fclose(keyFile);
    if (FKey == nullptr) Fail(keyPath + " holds no readable key: " + OpenSSLReason());
    const int certificateFd = OpenForLoad(certificatePath, 0);
    FILE* certificateFile = ::fdopen(certificateFd, "r");
    if (certificateFile == nullptr) {
        ::close(certificateFd);
        Fail("Cannot read " + certificatePath);
    }
    FCertificate = PEM_read_X509(certificateFile, nullptr, nullptr, nullptr);
    std::fclose(certificateFile);
    if (FCertificate == nullptr) Fail(certificatePath + " holds no readable certificate: " + OpenSSLReason());
    if (X509_check_private_key(FCertificate, FKey) != 1) {
        ERR_clear_error();
        Fail(keyPath + " does not belong to " + certificatePath);
    }
}

void TBkTLSAuthority::MakeContext() {
    FContext = SSL_CTX_new(TLS_server_method());
    Require(FContext != nullptr, "TLS context");
    Require(SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION) == 1 &&
                SSL_CTX_set_max_proto_version(FContext, TLS1_3_VERSION) == 1,
            "TLS versions");
    SSL_CTX_set_alpn_select_cb(FContext, SelectHTTP11, nullptr);
    // One request per connection: resumption would only keep state around.
    SSL_CTX_set_session_cache_mode(FContext, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(FContext, 0);
}

TBkTLSLeafCache::TCertificate TBkTLSAuthority::LeafFor(const std::string& name) {
    return FLeaves.Find(name, [this, &name] { return MintLeaf(name); });
}

TBkTLSLeafCache::TCertificate TBkTLSAuthority::MintLeaf(const std::string& name) const {
    // Browsers read the name from subjectAltName; a common name holds 64 bytes at most.
    TBkTLSLeafCache::TCertificate leaf(
        NewCertificate(FLeafKey, name.size() <= 64 ? name : "Blinket placeholder", kLeafDays));
    Require(X509_set_issuer_name(leaf.get(), X509_get_subject_name(FCertificate)) == 1, "issuer");
    AddExtension(leaf.get(), FCertificate, NID_subject_alt_name, (IsIPAddress(name) ? "IP:" : "DNS:") + name);
    AddExtension(leaf.get(), FCertificate, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(leaf.get(), FCertificate, NID_key_usage, "critical,digitalSignature");
    AddExtension(leaf.get(), FCertificate, NID_ext_key_usage, "serverAuth");
    AddExtension(leaf.get(), FCertificate, NID_authority_key_identifier, "keyid");
    Require(X509_sign(leaf.get(), FKey, EVP_sha256()) > 0, "signature");
    return leaf;
}

}  // namespace blinket
