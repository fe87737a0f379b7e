#include "platform/executable_icon.h"

namespace tarnwick {

// ELF programs carry no icon; desktop entries name icons by theme, not by program file.
std::string executableIconDataURL(const std::string&) { return {}; }

}  // namespace tarnwick
