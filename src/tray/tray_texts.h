#pragma once
// The tray's texts: asked from the translation function by key, with built-in English texts for keys it does not
// know, so the menu never shows a bare key.

#include "core/i18n/translations.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::tray {

// The application's translation: a key and its parameters to the text in the user's language; the key itself (or
// nothing) when it has no text.
using Localizer = std::function<std::string(std::string_view key, const TranslationParams& params)>;

// The English text of a tray key with its "{name}" placeholders, or nothing for a key that is not the tray's.
std::optional<std::string_view> builtInTrayText(std::string_view key);

// The translated text; when the translation is empty or just the key, the built-in text with every "{name}"
// replaced by its parameter.
std::string trayText(const Localizer& localize, std::string_view key, const TranslationParams& params = {});

}  // namespace tarnwick::tray
