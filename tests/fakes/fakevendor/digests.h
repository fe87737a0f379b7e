#pragma once
// Lower-case hex digests, as the vendors publish them.

#include <string>
#include <string_view>

namespace fakevendor {

std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string sha512Hex(std::string_view bytes);

}  // namespace fakevendor
