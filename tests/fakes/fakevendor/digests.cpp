/*
 * Hashes a byte string with OpenSSL's one-shot EVP_Digest and writes the digest in lower-case hex,
 * two characters per byte, high nibble first. SHA-1 gives 40 characters, SHA-256 64 and SHA-512
 * 128.
 */
#include "digests.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace fakevendor {

namespace {

std::string digestHex(std::string_view bytes, const EVP_MD* type) {
    // EVP_MAX_MD_SIZE is large enough for any of the three digests; length receives the actual
    // size.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr) != 1)
        throw std::runtime_error("digest failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // For example the byte 0xa7 becomes "a" then "7".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

}  // namespace

std::string sha1Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha1()); }
std::string sha256Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha256()); }
std::string sha512Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha512()); }

}  // namespace fakevendor
