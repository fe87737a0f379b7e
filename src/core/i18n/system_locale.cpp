/*
 * Maps a system language tag to one of the interface languages, then lets the region's
 * configuration normalise it.
 */
#include "core/i18n/system_locale.h"

#include "core/text.h"

#include <algorithm>

namespace tarnwick {

std::string localeFromSystemLanguage(std::string_view tag) {
    std::string normalized = text::toLower(text::trim(tag));
    // "pl_PL" becomes "pl-pl" and matches "pl". "rus" matches nothing, because only an exact code
    // or the code followed by "-" counts.
    std::replace(normalized.begin(), normalized.end(), '_', '-');
    for (const char* language : {"ru", "de", "pl"}) {
        if (normalized == language || text::startsWith(normalized, std::string(language) + "-")) return language;
    }
    return "en";
}

std::string defaultAppLocale(const Config& config, std::string_view systemLanguageTag) {
    return config.NormalizeLocale(localeFromSystemLanguage(systemLanguageTag));
}

}  // namespace tarnwick
