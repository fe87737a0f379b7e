#pragma once
// The counterpart's own certificate authority, made at first start in its data folder, and the server
// certificate it issues itself at every start for the addresses it serves.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwickd {

struct PemPair {
    std::string certificate;
    std::string privateKey;
};

struct CertificateAuthority {
    std::filesystem::path certificateFile;  // what clients trust (TARNWICK_CA_FILE)
    PemPair pem;
};

// Loads "ca.pem" and "ca-key.pem" from the folder, making them on first use (the key file 0600).
CertificateAuthority ensureCertificateAuthority(const std::filesystem::path& dataDir);

// A server certificate for the DNS names and IP addresses given, signed by the authority.
PemPair issueServerCertificate(const CertificateAuthority& ca, const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses);

// The SHA-256 digest (lower-case hex) of a PEM certificate's DER form, as relay catalogues publish it.
std::string certificateSha256(const std::string& pem);

struct TlsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tarnwickd
