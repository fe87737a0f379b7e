/*
 * Issues and checks HS256 tokens shaped as header.payload.signature, each part base64url without
 * padding. The constructor loads the signing key from a file in the data folder, or makes and
 * stores a new one, so sign and verify share one key_ for the object's life. sign encodes a fixed
 * header and a JSON payload and appends the HMAC-SHA256 of the first two parts. verify recomputes
 * that HMAC before decoding anything, then reads the claims and drops expired ones.
 */
#include "store/jwt.h"

#include "store/password_hash.h"
#include "store/tokens.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <sstream>

namespace tarnwickd {

namespace {

// EVP_EncodeBlock writes padded standard base64, 4 characters per 3 input bytes rounded up. The
// buffer is sized for that, trimmed to the returned length, mapped to the URL alphabet and
// stripped of '='. Example: 4 bytes give 8 characters, two of them '=', so 6 remain.
std::string base64url(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    for (auto& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// Restores '+' and '/', pads to a multiple of 4, then decodes. EVP_DecodeBlock counts padded bytes
// in its result, so one byte per trailing '=' is dropped. Example: "YQ" becomes "YQ==", which
// decodes to 3 bytes, and 2 are cut, leaving 1.
std::optional<std::string> unbase64url(std::string text) {
    for (auto& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4) text += '=';
    std::string out(3 * text.size() / 4, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // A negative result means the text is not valid base64; nullopt makes verify refuse the token.
    if (n < 0) return std::nullopt;
    std::size_t padding = (text.size() && text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

// Returns the raw digest; OpenSSL sets length to the SHA-256 size, 32 bytes.
std::string hmac(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
}

}  // namespace

// A key shorter than 32 characters, including a missing file or an empty first line, is replaced
// by 48 random characters of kPasswordAlphabet. The new key goes to a ".tmp" file that is then
// renamed over the old one, so the key file is swapped whole rather than rewritten in place.
JwtSigner::JwtSigner(const std::filesystem::path& dataDir) {
    auto file = dataDir / "jwt-signing-key";
    if (std::filesystem::exists(file)) {
        std::ifstream in(file);
        std::getline(in, key_);
    }
    if (key_.size() < 32) {
        key_ = randomPassword(48);
        auto temp = file;
        temp += ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            // Permissions are narrowed to the owner before the key is written into the file.
            std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            out << key_ << "\n";
        }
        std::filesystem::rename(temp, file);
    }
}

// iat is the signing time, while exp is copied from the claims, so the caller picks the lifetime.
std::string JwtSigner::sign(const AccessClaims& claims) const {
    std::string header = base64url(R"({"alg":"HS256","typ":"JWT"})");
    // The id travels as a string, as the service's tokens carry it.
    std::string payload = base64url(nlohmann::json{{"id", std::to_string(claims.userId)},
                                                   {"email", claims.email},
                                                   {"exp", claims.expiresAt},
                                                   {"iat", unixNow()}}
                                        .dump());
    std::string unsigned_ = header + "." + payload;
    // The signature covers the encoded header and payload joined by the dot, exactly as they
    // appear in the token.
    return unsigned_ + "." + base64url(hmac(key_, unsigned_));
}

std::optional<AccessClaims> JwtSigner::verify(const std::string& token) const {
    auto first = token.find('.');
    // When there is no dot, first stays npos, this search also yields npos, and the next check
    // rejects the token.
    auto second = token.find('.', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    // Everything before the second dot is re-signed and compared in constant time, so the header
    // is never parsed and any token must carry this key's HMAC.
    std::string expected = base64url(hmac(key_, token.substr(0, second)));
    std::string given = token.substr(second + 1);
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0) {
        return std::nullopt;
    }
    auto payload = unbase64url(token.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    // Parsing with exceptions off yields a discarded value on bad JSON, which is_object rejects.
    auto json = nlohmann::json::parse(*payload, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    AccessClaims claims;
    try {
        // The id arrives as a decimal string and a missing one becomes 0; a non-numeric id or a
        // field of the wrong JSON type throws into the catch.
        claims.userId = std::stoll(json.value("id", "0"));
        claims.email = json.value("email", "");
        claims.expiresAt = json.value("exp", std::int64_t{0});
    } catch (...) {
        return std::nullopt;
    }
    // A token whose exp equals the current second already counts as expired; a missing exp reads
    // as 0 and is refused.
    if (claims.expiresAt <= unixNow()) return std::nullopt;
    return claims;
}

}  // namespace tarnwickd
