/*
 * Computes OpenSSL message digests as lower-case hex, either all at once or fed in pieces.
 * StreamingDigest keeps its EVP context in a private State that the constructor creates and
 * initialises for the chosen algorithm. update adds bytes, and finishHex finalises the context
 * once and hex-encodes the result. digestHex is the one-shot form of the same three steps.
 */
#include "core/crypto/digest.h"

#include "core/crypto/crypto.h"

#include <openssl/evp.h>

#include <string>

namespace tarnwick::crypto {

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Maps the enum to OpenSSL's digest; a value outside the three cases falls back to SHA-256.
const EVP_MD* digestFor(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::Sha1: return EVP_sha1();
        case DigestAlgorithm::Sha256: return EVP_sha256();
        case DigestAlgorithm::Sha512: return EVP_sha512();
    }
    return EVP_sha256();
}

}  // namespace

struct StreamingDigest::State {
    DigestContext context{EVP_MD_CTX_new()};
    // Set by the first finishHex: later update calls are ignored and later finishHex calls return
    // an empty string.
    bool finished = false;
};

StreamingDigest::StreamingDigest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->context.get(), digestFor(algorithm), nullptr);
}

StreamingDigest::~StreamingDigest() = default;
StreamingDigest::StreamingDigest(StreamingDigest&&) noexcept = default;
StreamingDigest& StreamingDigest::operator=(StreamingDigest&&) noexcept = default;

void StreamingDigest::update(std::string_view bytes) {
    // state_ is null after a move-from; empty input is skipped.
    if (!state_ || state_->finished || bytes.empty()) return;
    EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

std::string StreamingDigest::finishHex() {
    if (!state_ || state_->finished) return {};
    state_->finished = true;
    // EVP_MAX_MD_SIZE fits any digest; length is set by the final call, for example 32 for
    // SHA-256, giving 64 hex characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context.get(), digest, &length);
    return hexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string digestHex(DigestAlgorithm algorithm, std::string_view bytes) {
    StreamingDigest digest(algorithm);
    digest.update(bytes);
    return digest.finishHex();
}

}  // namespace tarnwick::crypto
