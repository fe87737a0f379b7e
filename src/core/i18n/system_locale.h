#pragma once
// The interface language derived from the system's language.

#include "core/config/config.h"

#include <string>
#include <string_view>

namespace tarnwick {

// "ru", "de" or "pl" for those languages and their regional forms ("de-AT", "pl_PL"); "en" for anything else.
std::string localeFromSystemLanguage(std::string_view tag);

// The system language, normalised against the region's offer.
std::string defaultAppLocale(const Config& config, std::string_view systemLanguageTag);

}  // namespace tarnwick
