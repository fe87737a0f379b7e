/*
 * Wraps a PNG in a single-entry ICO container. The width and height come from the PNG's IHDR
 * header, a 22-byte ICO header and directory entry are written in little-endian order, and the PNG
 * bytes follow unchanged as the image. Input that is not recognised as a PNG is returned as it was
 * given.
 */
#include "tray/ico_container.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tarnwick::tray {

namespace {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::uint32_t readBigEndian32(std::span<const std::uint8_t> bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// The signature, then the first chunk, which must be a 13-byte IHDR starting with width and height.
std::optional<PngSize> readPngSize(std::span<const std::uint8_t> png) {
    constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    constexpr std::array<std::uint8_t, 4> kHeaderType{'I', 'H', 'D', 'R'};
    // Signature (8 bytes), chunk length and type (8) and the 13-byte IHDR body: anything shorter
    // than 29 bytes is not taken as a PNG.
    if (png.size() < 8 + 8 + 13) return std::nullopt;
    if (!std::equal(kSignature.begin(), kSignature.end(), png.begin())) return std::nullopt;
    // The first chunk's length field sits at offset 8 and must read 13.
    if (readBigEndian32(png.subspan(8, 4)) != 13) return std::nullopt;
    if (!std::equal(kHeaderType.begin(), kHeaderType.end(), png.begin() + 12)) return std::nullopt;
    // Width sits at offset 16 and height at 20, both big-endian.
    PngSize size{readBigEndian32(png.subspan(16, 4)), readBigEndian32(png.subspan(20, 4))};
    if (size.width == 0 || size.height == 0) return std::nullopt;
    return size;
}

void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> convertPNGtoICO(std::span<const std::uint8_t> png) {
    auto size = readPngSize(png);
    // Unreadable input comes back as a copy, not as an error.
    if (!size) return {png.begin(), png.end()};
    // 6 bytes of header plus a 16-byte directory entry; 22 is also the offset of the image data
    // that follows.
    constexpr std::uint32_t kHeaderSize = 22;
    std::vector<std::uint8_t> ico;
    ico.reserve(kHeaderSize + png.size());
    appendLittleEndian(ico, 0, 2);                                 // reserved
    appendLittleEndian(ico, 1, 2);                                 // type: icon
    appendLittleEndian(ico, 1, 2);                                 // one image
    ico.push_back(static_cast<std::uint8_t>(size->width & 0xff));  // 0 stands for 256
    ico.push_back(static_cast<std::uint8_t>(size->height & 0xff));
    ico.push_back(0);                // no palette
    ico.push_back(0);                // reserved
    appendLittleEndian(ico, 1, 2);   // colour planes
    appendLittleEndian(ico, 32, 2);  // bits per pixel
    // The image's length, then its offset from the start of the file.
    appendLittleEndian(ico, static_cast<std::uint32_t>(png.size()), 4);
    appendLittleEndian(ico, kHeaderSize, 4);
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

}  // namespace tarnwick::tray
