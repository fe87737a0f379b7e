#pragma once
// The icon a program file carries, as a PNG data URL ("data:image/png;base64,..."), or empty where the platform
// keeps no icon in the file (Linux programs have none) or it cannot be read.

#include <string>

namespace tarnwick {

std::string executableIconDataURL(const std::string& path);

}  // namespace tarnwick
