/*
 * Exercises a certificate authority that lives in a folder as a key file and a certificate file,
 * together with the cache that holds the leaf certificates made for single host names. Opening an
 * empty folder creates both files, and opening it again uses them. The tests inspect the results
 * through OpenSSL and the file system, and not through the class itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "io/BkTLSAuthority.h"

using namespace blinket;

namespace {

// Gives each test an empty folder of its own and deletes it afterwards with everything in it.
// Folder ends in a slash because file names are simply appended to it.
class TLSAuthority : public ::testing::Test {
protected:
    TLSAuthority() {
        char pattern[] = "/tmp/blinket-ca-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        Folder = std::string(pattern) + "/";
    }
    ~TLSAuthority() override { std::filesystem::remove_all(Folder); }

    mode_t Mode(const char* file) const {
        struct stat info {};
        EXPECT_EQ(0, ::stat((Folder + file).c_str(), &info));
        // Keeps the permission bits and drops the file type that st_mode also carries.
        return info.st_mode & 0777;
    }

    std::string Folder;
};

// Returns null if the file cannot be opened or parsed. The caller owns the certificate and has to
// free it.
X509* ReadCertificate(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    return certificate;
}

int DaysValid(const X509* certificate) {
    int days = 0, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate), X509_get0_notAfter(certificate));
    return days;
}

int SerialBits(const X509* certificate) {
    // The conversion allocates a new number, which is why it is freed before returning.
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    const int bits = BN_num_bits(serial);
    BN_free(serial);
    return bits;
}

// The certificate's one subjectAltName entry as "DNS:name" or "IP:" and its byte count.
std::string AltName(X509* certificate) {
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr) return "none";
    std::string result;
    // With several entries the result stays empty and matches no expected value, so an extra name
    // makes the comparison fail.
    if (sk_GENERAL_NAME_num(names) == 1) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
        if (name->type == GEN_DNS)
            result = "DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)));
        if (name->type == GEN_IPADD) result = "IP:" + std::to_string(ASN1_STRING_length(name->d.iPAddress));
    }
    GENERAL_NAMES_free(names);
    return result;
}

}  // namespace

TEST_F(TLSAuthority, FirstUseMakesAnOwnerOnlyKeyAndACertificateThatSignsEveryLeaf) {
    std::unique_ptr<TBkTLSAuthority> authority = TBkTLSAuthority::Open(Folder);
    EXPECT_EQ(0600u, Mode(TBkTLSAuthority::KeyFileName));
    // The certificate may be read by others, but neither group nor others may write to it.
    EXPECT_EQ(0u, Mode(TBkTLSAuthority::CertificateFileName) & 022);

    X509* ca = ReadCertificate(Folder + TBkTLSAuthority::CertificateFileName);
    ASSERT_NE(ca, nullptr);
    char subject[256];
    X509_NAME_get_text_by_NID(X509_get_subject_name(ca), NID_commonName, subject, sizeof subject);
    EXPECT_STREQ("Blinket local placeholder CA", subject);
    EXPECT_EQ(1, X509_check_ca(ca));
    EXPECT_NEAR(730, DaysValid(ca), 1);
    // A serial number that merely counted up would need just a few bits, so this demands a long
    // one.
    EXPECT_GT(SerialBits(ca), 100);

    const struct {
        const char* name;
        // An address has to appear as an IP entry with its raw bytes, 4 for IPv4 and 16 for IPv6,
        // because clients do not match addresses against DNS entries.
        const char* altName;
    } cases[] = {{"ads.tracker.example", "DNS:ads.tracker.example"}, {"127.0.0.1", "IP:4"}, {"::1", "IP:16"}};
    for (const auto& c : cases) {
        TBkTLSLeafCache::TCertificate leaf = authority->LeafFor(c.name);
        EXPECT_EQ(c.altName, AltName(leaf.get())) << c.name;
        // Checks the signature with the public key of the certificate on disk, the one a client
        // would be told to trust.
        EXPECT_EQ(1, X509_verify(leaf.get(), X509_get0_pubkey(ca))) << c.name;
        EXPECT_LE(DaysValid(leaf.get()), 397) << c.name;
        EXPECT_GT(SerialBits(leaf.get()), 100) << c.name;
        // A leaf must not count as an authority, or its key could be used to sign further
        // certificates.
        EXPECT_EQ(0, X509_check_ca(leaf.get())) << c.name;
    }
    X509_free(ca);

    // A second start uses the same authority.
    std::unique_ptr<TBkTLSAuthority> again = TBkTLSAuthority::Open(Folder);
    X509* reread = ReadCertificate(Folder + TBkTLSAuthority::CertificateFileName);
    EXPECT_EQ(1, X509_verify(again->LeafFor("b.example").get(), X509_get0_pubkey(reread)));
    X509_free(reread);
}

TEST_F(TLSAuthority, UnsafeOrIncompleteFilesAreRefusedWithTheirReason) {
    TBkTLSAuthority::Open(Folder);
    const std::string key = Folder + TBkTLSAuthority::KeyFileName;
    const std::string certificate = Folder + TBkTLSAuthority::CertificateFileName;
    // Returns an empty string if Open failed for the expected reason. Otherwise it returns the
    // message that did come, so that a failing comparison prints it.
    const auto refused = [&](const std::string& reason) {
        try {
            TBkTLSAuthority::Open(Folder);
        } catch (const EBkTLSAuthorityError& e) {
            return std::string(e.what()).find(reason) != std::string::npos ? std::string() : std::string(e.what());
        }
        return std::string("not refused");
    };
    ::chmod(key.c_str(), 0604);
    EXPECT_EQ("", refused("may be read by other users (mode 604)"));
    ::chmod(key.c_str(), 0600);
    // The key's mode has been put back to 0600 first, and the certificate returns before the key
    // is removed. Each step thus has one thing wrong, and the reason can be matched to it.
    std::filesystem::rename(certificate, certificate + ".away");
    EXPECT_EQ("", refused("Cannot read " + certificate));
    std::filesystem::rename(certificate + ".away", certificate);
    std::filesystem::remove(key);
    EXPECT_EQ("", refused("Cannot read " + key));
}

TEST(TLSLeafCache, KeepsTheMostRecentlyUsedNamesUpToItsCapacity) {
    TBkTLSLeafCache cache(3);
    int minted = 0;
    // The callback runs when the name is not in the cache, so minted counts the misses.
    const auto find = [&](const std::string& name) {
        return cache.Find(name, [&] {
            ++minted;
            return TBkTLSLeafCache::TCertificate(X509_new());
        });
    };
    find("a");
    find("b");
    find("c");
    find("a");  // a is now the most recent; b the least
    find("d");  // b goes
    EXPECT_EQ(4, minted);
    EXPECT_EQ(3u, cache.Count());
    // These three finds are all hits, so the count stays at 4. They also make "a" the least
    // recently used again.
    find("a");
    find("c");
    find("d");
    EXPECT_EQ(4, minted);
    // "b" was pushed out by "d" and has to be made anew, which raises minted to 5. Another name
    // makes room for it, so the count stays at 3.
    find("b");
    EXPECT_EQ(5, minted);
    EXPECT_EQ(3u, cache.Count());
}
