#pragma once
// Lines of a tunnel's text phase as they arrive: the bytes read so far may hold a part of a line, one line, or a
// line and the first frames after it.

#include <optional>
#include <string>

namespace tarnwickd {

// The first line of `input` without its line feed (and a carriage return before it), removed from `input` with
// its line feed; nothing while no line feed has arrived.
std::optional<std::string> takeFirstLine(std::string& input);

}  // namespace tarnwickd
