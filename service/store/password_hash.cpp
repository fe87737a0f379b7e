/*
 * Produces and checks stored password strings of four '$'-separated fields: scheme, iteration
 * count, base64 salt and base64 PBKDF2-HMAC-SHA256 hash. hashPassword draws a 16-byte salt,
 * derives a 32-byte hash and joins the fields. verifyPassword splits a stored string, re-derives
 * with its salt and count, and compares in constant time. randomPassword draws characters from
 * kPasswordAlphabet by rejection sampling.
 */
#include "store/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace tarnwickd {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;

std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The buffer gets 3 spare bytes over the three-quarters estimate. As in the token code, one byte
// per trailing '=' is cut. Bad input returns an empty vector, which verifyPassword treats as a
// failed check.
std::vector<unsigned char> unbase64(std::string_view text) {
    std::vector<unsigned char> out(3 * text.size() / 4 + 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t padding = (text.size() > 0 && text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations) {
    std::vector<unsigned char> hash(kHashSize);
    // Anything but 1 throws rather than returning an unfilled hash.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return hash;
}

}  // namespace

std::string hashPassword(std::string_view password, int iterations) {
    std::vector<unsigned char> salt(kSaltSize);
    RAND_bytes(salt.data(), static_cast<int>(salt.size()));
    auto hash = derive(password, salt, iterations);
    // Example: 100000 iterations give "pbkdf2-sha256$100000$", then a 24-character salt, a '$' and
    // a 44-character hash, both padded base64.
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + base64(salt.data(), salt.size()) + "$" +
           base64(hash.data(), hash.size());
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    // part returns the text from pos up to the next '$' and moves pos past it. At the end it
    // returns the rest and parks pos at the end, so later calls give empty pieces, which fail the
    // checks below.
    auto part = [&](std::size_t& pos) {
        auto end = stored.find('$', pos);
        auto piece = stored.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? stored.size() : end + 1;
        return piece;
    };
    std::size_t pos = 0;
    if (part(pos) != "pbkdf2-sha256") return false;
    int iterations = 0;
    try {
        // stoi throws on non-numeric or out-of-range counts, and such strings simply do not
        // verify.
        iterations = std::stoi(std::string(part(pos)));
    } catch (...) {
        return false;
    }
    auto salt = unbase64(part(pos));
    auto expected = unbase64(part(pos));
    // Any non-empty salt is accepted, but the hash must decode to exactly 32 bytes, so the
    // comparison below is over equal sizes.
    if (iterations <= 0 || salt.empty() || expected.size() != kHashSize) return false;
    auto actual = derive(password, salt, iterations);
    return CRYPTO_memcmp(actual.data(), expected.data(), kHashSize) == 0;
}

std::string randomPassword(std::size_t length) {
    constexpr std::string_view alphabet = kPasswordAlphabet;
    // Bytes from the largest multiple of the alphabet's size up are drawn again, so every character is as likely.
    constexpr unsigned kUniformBelow = 256 - 256 % alphabet.size();
    std::string out;
    unsigned char byte = 0;
    while (out.size() < length) {
        // A failed draw throws instead of reusing the previous byte.
        if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("no random bytes");
        // With 57 characters, 256 % 57 is 28, so bytes 228 to 255 are dropped and each character
        // maps from exactly 4 byte values.
        if (byte < kUniformBelow) out += alphabet[byte % alphabet.size()];
    }
    return out;
}

}  // namespace tarnwickd
