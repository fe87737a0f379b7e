/*
 * Wraps OpenSSL for random bytes, Base64, lower-case hex, AES-256-GCM sealing and random UUIDs. A
 * sealed value is self-contained: a fresh 12-byte nonce, then the ciphertext, then the 16-byte
 * tag. aesGcmOpen therefore needs only the key to split the value and check it.
 */
#include "core/crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace tarnwick::crypto {

namespace {
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
}  // namespace

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    // Throws rather than returning unfilled bytes, so aesGcmSeal and randomUuid can also throw.
    if (RAND_bytes(bytes(out), static_cast<int>(count)) != 1) throw std::runtime_error("RAND_bytes failed");
    return out;
}

std::string base64Encode(std::string_view input) {
    // The buffer holds four characters per started group of three input bytes; for example, 5
    // bytes need 8 characters.
    std::string out(4 * ((input.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(bytes(out), bytes(input), static_cast<int>(input.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Result<std::string> base64Decode(std::string_view input) {
    // Only padded input is accepted, because the length must be a multiple of four.
    if (input.size() % 4 != 0) return makeError("invalid base64 length");
    std::string out(3 * input.size() / 4, '\0');
    int n = EVP_DecodeBlock(bytes(out), bytes(input), static_cast<int>(input.size()));
    if (n < 0) return makeError("invalid base64");
    std::size_t padding = 0;
    // EVP_DecodeBlock counts padding as zero bytes, so one byte is dropped per trailing '=';
    // "QQ==" decodes to 3 bytes and is cut to 1.
    if (!input.empty() && input.back() == '=') ++padding;
    if (input.size() > 1 && input[input.size() - 2] == '=') ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::string hexEncode(std::string_view input) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(input.size() * 2);
    for (unsigned char c : input) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Result<std::string> aesGcmSeal(std::string_view key, std::string_view plaintext) {
    if (key.size() != kAesKeySize) return makeError("invalid key size");
    std::string nonce = randomBytes(kNonceSize);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    std::string out = nonce;
    // Example: a 5-byte plaintext gives 12 + 5 + 16 = 33 bytes, with the nonce already in front.
    out.resize(kNonceSize + plaintext.size() + kTagSize);
    int len = 0;
    // In GCM the ciphertext has the plaintext's length and the final step adds no bytes, so the
    // tag goes right after the ciphertext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out) + kNonceSize, &len, bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(out) + kNonceSize + plaintext.size()) != 1) {
        return makeError("encryption failed");
    }
    return out;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view sealed) {
    if (key.size() != kAesKeySize) return makeError("invalid key size");
    if (sealed.size() < kNonceSize + kTagSize) return makeError("sealed value too short");
    std::string_view nonce = sealed.substr(0, kNonceSize);
    std::string_view ciphertext = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    std::string tag(sealed.substr(sealed.size() - kTagSize));
    std::string out(ciphertext.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The tag is set before the final step, which fails on a wrong key or any altered byte, so no
    // unverified plaintext is returned.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &len) != 1) {
        return makeError("value does not decrypt with this user's key");
    }
    return out;
}

std::string randomUuid() {
    std::string bytes = randomBytes(16);
    // Forces the version nibble to 4 and the top two variant bits to 10, the layout of a random
    // UUID.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    std::string hex = hexEncode(bytes);
    // Splits the 32 hex digits into groups of 8, 4, 4, 4 and 12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace tarnwick::crypto
