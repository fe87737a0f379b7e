#pragma once
// The back end's own texts (tray, browser sign-in pages, health messages, error explanations) in the user's
// language. The tables are the interface's catalogues, loaded once and read-only afterwards.

#include "core/config/config.h"
#include "core/i18n/embedded_locales.h"
#include "core/result.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Named values for "{{name}}" placeholders; callers pass numbers in decimal.
using TranslationParams = std::map<std::string, std::string, std::less<>>;

class Translations {
public:
    // Each catalogue must be a JSON object whose values are all strings.
    static Result<Translations> load(std::span<const i18n::EmbeddedLocale> catalogues);
    // The catalogues built into the program.
    static Result<Translations> loadEmbedded();

    // The text of `key` in the language `locale` normalises to; missing or empty there, the region's default
    // language's text; missing there too, the key itself. Placeholders are filled from `params`.
    std::string Translate(const Config& config, std::string_view locale, std::string_view key,
                          const TranslationParams& params = {}) const;

    std::vector<std::string> languages() const;
    // The table of one language, or nullptr.
    const std::map<std::string, std::string, std::less<>>* table(std::string_view language) const;

private:
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> tables_;
};

// Trimmed and lower-cased, then a language the region offers, else the region's default language.
std::string NormalizeLocale(const Config& config, std::string_view locale);

// Replaces every "{{name}}" that has a parameter by its value, in one pass (values are never expanded again);
// placeholders without a parameter stay as written.
std::string formatTranslation(std::string_view text, const TranslationParams& params);

}  // namespace tarnwick
