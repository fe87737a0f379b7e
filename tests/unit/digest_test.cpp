// Digests against the published vectors, whole and fed in pieces.

#include "core/crypto/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarnwick::crypto {
namespace {

// One case: an algorithm, the bytes to digest and the expected digest as text, which is compared
// character for character with digestHex, so the expected lowercase text also fixes the case of
// the output.
struct Vector {
    DigestAlgorithm algorithm;
    std::string input;
    std::string hex;
};

// Entry 2, the SHA-256 digest of "abc", is reused by the move test, so the order of entries
// matters.
const Vector kVectors[] = {
    {DigestAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {DigestAlgorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {DigestAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {DigestAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {DigestAlgorithm::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {DigestAlgorithm::Sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {DigestAlgorithm::Sha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
};

TEST(Digest, WholeInputMatchesTheKnownVectors) {
    for (const Vector& v : kVectors) EXPECT_EQ(digestHex(v.algorithm, v.input), v.hex) << v.input;
}

TEST(Digest, InputFedInPiecesGivesTheSameDigest) {
    for (const Vector& v : kVectors) {
        // With pieces of 7, substr clamps at the end, so "abc" goes in as one call. For the empty
        // inputs the loop never runs.
        for (std::size_t piece : {1u, 2u, 7u}) {
            StreamingDigest digest(v.algorithm);
            for (std::size_t at = 0; at < v.input.size(); at += piece) {
                digest.update(std::string_view(v.input).substr(at, piece));
            }
            // An empty update after the last piece must not change the result. For the empty
            // inputs it is the only update.
            digest.update("");
            EXPECT_EQ(digest.finishHex(), v.hex) << v.input << " in pieces of " << piece;
        }
    }
}

TEST(Digest, AMovedDigestKeepsWhatWasFed) {
    StreamingDigest first(DigestAlgorithm::Sha256);
    first.update("a");
    StreamingDigest moved(std::move(first));
    moved.update("bc");
    // "a" before the move and "bc" after it must digest as "abc", so the moved-to object carries
    // the state fed so far.
    EXPECT_EQ(moved.finishHex(), kVectors[2].hex);
}

}  // namespace
}  // namespace tarnwick::crypto
