#pragma once
// A text of the interface's catalogue in the user's language.

#include "core/i18n/translations.h"

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

using Localize = std::function<std::string(std::string_view key, const TranslationParams& params)>;

}  // namespace tarnwick
