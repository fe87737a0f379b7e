#pragma once
// Opens web pages in the user's default browser.

#include "core/result.h"

#include <string>
#include <string_view>

namespace tarnwick {

// Only absolute http and https URLs with a host may be opened; anything else (file:, javascript:, a local path,
// an option-like text) is refused.
Status validateWebURL(std::string_view url);

// Starts the desktop's opener with the URL as its only argument (no shell involved) and does not wait for it.
Status openBrowser(const std::string& url);

}  // namespace tarnwick
