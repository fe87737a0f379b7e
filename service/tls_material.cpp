/*
 * Makes or loads a local certificate authority and issues server certificates from it with
 * OpenSSL. ensureCertificateAuthority loads ca.pem and ca-key.pem when both exist. Otherwise it
 * makes a self-signed P-256 authority and writes both files through writeFile.
 * issueServerCertificate parses the authority back from its PEM text, makes a fresh key and signs
 * a certificate for the given names. OpenSSL handles live in unique_ptrs with their free
 * functions, and checked steps report failure through fail, which throws TlsError.
 */
#include "tls_material.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace tarnwickd {

namespace fs = std::filesystem;

namespace {

// Binds an OpenSSL free function as the deleter, so each handle is released on every exit,
// including a throw from fail.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

[[noreturn]] void fail(const std::string& what) {
    // The earliest queued OpenSSL error is appended. With none queued, only the step name is
    // thrown.
    unsigned long code = ERR_get_error();
    char buffer[256] = {};
    if (code) ERR_error_string_n(code, buffer, sizeof buffer);
    throw TlsError(what + (code ? std::string(": ") + buffer : std::string()));
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("generate key");
    return key;
}

std::string toPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(bio.get(), cert)) fail("write certificate");
    char* data = nullptr;
    // The memory BIO is not null-terminated, so the returned size bounds the copy.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string toPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The key is written unencrypted, so the file mode is what protects it.
    if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) fail("write key");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

CertPtr certFromPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) fail("read certificate");
    return cert;
}

KeyPtr keyFromPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) fail("read key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    // The context names issuer and subject, so values such as "hash" can be derived from their
    // keys.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("certificate extension " + value);
    // X509_add_ext stores its own copy, so the local extension is freed afterwards.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName, long validDays) {
    CertPtr cert(X509_new());
    // The version field counts from 0, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial positive, since a DER integer with its high
    // bit set reads as negative.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // notBefore lies one hour back, so a client whose clock is up to an hour behind still accepts
    // the certificate. Example: validDays 397 puts notAfter 397 × 86400 = 34,300,800 seconds
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tarnwick"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return cert;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& content, fs::perms mode) {
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // Permissions are set on the still-empty file, before any content is written.
        fs::permissions(temp, mode, fs::perm_options::replace);
        out << content;
        // A failed write throws here, before the rename, so the existing file is left as it was.
        if (!out.flush()) throw TlsError("write " + temp.string());
    }
    fs::rename(temp, path);
}

}  // namespace

CertificateAuthority ensureCertificateAuthority(const fs::path& dataDir) {
    CertificateAuthority ca;
    ca.certificateFile = dataDir / "ca.pem";
    fs::path keyFile = dataDir / "ca-key.pem";
    // Both files must exist. With only one present, a new pair is made and both are overwritten.
    if (fs::exists(ca.certificateFile) && fs::exists(keyFile)) {
        ca.pem = {readFile(ca.certificateFile), readFile(keyFile)};
        // These parses only check readability, so a damaged file throws TlsError instead of being
        // replaced.
        certFromPem(ca.pem.certificate);
        keyFromPem(ca.pem.privateKey);
        return ca;
    }
    KeyPtr key = makeKey();
    // A name of its own: a client that trusts two of these authorities (a tarnwickd and another local service)
    // finds each issuer by its name, and two alike would hide one of them.
    unsigned char tag[4];
    if (RAND_bytes(tag, sizeof tag) != 1) fail("random CA name");
    char suffix[9];
    // Four random bytes give eight hex digits, and nine chars leave room for the terminator.
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3]);
    CertPtr cert = newCertificate(key.get(), std::string("Tarnwick local CA ") + suffix, 3650);
    // Self-signed, so the issuer name is its own subject name.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) fail("sign CA certificate");
    ca.pem = {toPem(cert.get()), toPem(key.get())};
    // The key file is written first and is owner-only, while the certificate is readable by all.
    writeFile(keyFile, ca.pem.privateKey, fs::perms::owner_read | fs::perms::owner_write);
    writeFile(ca.certificateFile, ca.pem.certificate,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return ca;
}

PemPair issueServerCertificate(const CertificateAuthority& ca, const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses) {
    CertPtr caCert = certFromPem(ca.pem.certificate);
    KeyPtr caKey = keyFromPem(ca.pem.privateKey);
    KeyPtr key = makeKey();
    // A fresh key is made per call. The common name is the first DNS name, or "tarnwickd" when
    // none is given.
    CertPtr cert = newCertificate(key.get(), dnsNames.empty() ? "tarnwickd" : dnsNames.front(), 397);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    std::string san;
    for (const auto& name : dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + name;
    for (const auto& ip : ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    if (!san.empty()) addExtension(cert.get(), caCert.get(), NID_subject_alt_name, san);
    if (!X509_sign(cert.get(), caKey.get(), EVP_sha256())) fail("sign server certificate");
    return {toPem(cert.get()), toPem(key.get())};
}

std::string certificateSha256(const std::string& pem) {
    CertPtr cert = certFromPem(pem);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest covers the DER encoding, and SHA-256 gives 32 bytes, so 64 hex characters.
    if (X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) fail("certificate digest");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so byte 0x3a becomes "3a".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace tarnwickd
