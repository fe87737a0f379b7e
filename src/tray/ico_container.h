#pragma once
// Windows tray icons take icon-container data, not PNG files: the PNG is wrapped, unchanged, into a one-image
// ICO container.

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::tray {

// The ICO container around `png` (size read from the PNG header; 256 and more is written as 0, meaning 256).
// Bytes that are not a PNG with a readable header come back unchanged.
std::vector<std::uint8_t> convertPNGtoICO(std::span<const std::uint8_t> png);

}  // namespace tarnwick::tray
