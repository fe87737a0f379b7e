#pragma once
// Message digests over OpenSSL, whole or fed piece by piece (a download is hashed while it is written).

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::crypto {

enum class DigestAlgorithm { Sha1, Sha256, Sha512 };

class StreamingDigest {
public:
    explicit StreamingDigest(DigestAlgorithm algorithm);
    ~StreamingDigest();
    StreamingDigest(StreamingDigest&&) noexcept;
    StreamingDigest& operator=(StreamingDigest&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything fed so far, in lower-case hex; the digest cannot be fed after this.
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The lower-case hex digest of `bytes`.
std::string digestHex(DigestAlgorithm algorithm, std::string_view bytes);

}  // namespace tarnwick::crypto
