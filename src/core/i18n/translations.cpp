/*
 * Loads the embedded JSON catalogues into one table per lower-cased language code and looks up
 * texts with fallbacks. Translate tries the normalised locale, then the region's default language,
 * then uses the key itself. formatTranslation then fills the placeholders of whichever text was
 * found.
 */
#include "core/i18n/translations.h"

#include "core/json.h"
#include "core/text.h"

namespace tarnwick {

Result<Translations> Translations::load(std::span<const i18n::EmbeddedLocale> catalogues) {
    // Loading stops at the first bad catalogue and returns its error, so no partial set is
    // returned.
    if (catalogues.empty()) return makeError("read embedded locales: no catalogues");
    Translations translations;
    for (const auto& catalogue : catalogues) {
        std::string code = text::toLower(catalogue.code);
        auto parsed = parseJson(catalogue.json);
        if (!parsed) return wrapError("parse embedded locale " + text::quote(code), parsed.error());
        if (!parsed->is_object()) return errorf("parse embedded locale {}: expected a JSON object", text::quote(code));
        // Codes that are equal after lower-casing share one table.
        auto& table = translations.tables_[code];
        for (const auto& [key, value] : parsed->items()) {
            if (!value.is_string()) {
                return errorf("parse embedded locale {}: value of {} is not a string", text::quote(code),
                              text::quote(key));
            }
            // emplace does not overwrite, so for a duplicate key in a shared table the first value
            // stays.
            table.emplace(key, value.get<std::string>());
        }
    }
    return translations;
}

Result<Translations> Translations::loadEmbedded() { return load(i18n::embeddedLocales()); }

std::vector<std::string> Translations::languages() const {
    std::vector<std::string> codes;
    for (const auto& [code, table] : tables_) codes.push_back(code);
    return codes;
}

const std::map<std::string, std::string, std::less<>>* Translations::table(std::string_view language) const {
    auto it = tables_.find(language);
    return it == tables_.end() ? nullptr : &it->second;
}

std::string Translations::Translate(const Config& config, std::string_view locale, std::string_view key,
                                    const TranslationParams& params) const {
    auto lookup = [&](std::string_view language) -> const std::string* {
        const auto* entries = table(language);
        if (!entries) return nullptr;
        auto it = entries->find(key);
        // An empty text counts as missing, so an untranslated entry falls back to the default
        // language.
        return it == entries->end() || it->second.empty() ? nullptr : &it->second;
    };
    const std::string* found = lookup(NormalizeLocale(config, locale));
    // The default locale is lower-cased to match the table keys.
    if (!found) found = lookup(text::toLower(config.DefaultLocale));
    return formatTranslation(found ? std::string_view(*found) : key, params);
}

std::string NormalizeLocale(const Config& config, std::string_view locale) {
    return config.NormalizeLocale(text::toLower(text::trim(locale)));
}

// Example: "Hi {{name}}, {{x}}" with name=Ann gives "Hi Ann, {{x}}". Values are appended and never
// scanned again.
std::string formatTranslation(std::string_view text, const TranslationParams& params) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find("}}", open + 2);
        // A "{{" with no "}}" after it ends the scan, and the rest of the text is copied as
        // written.
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        auto param = params.find(text.substr(open + 2, close - open - 2));
        if (param != params.end()) {
            out.append(param->second);
        } else {
            out.append(text.substr(open, close + 2 - open));
        }
        pos = close + 2;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace tarnwick
