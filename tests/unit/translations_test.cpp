/*
 * Tests the Translations catalogues: the embedded ones, loaded once and shared, lookups by region
 * config and locale, placeholder filling, reporting of malformed catalogues, and how the app picks
 * its locale. Translate takes the region's Config. A locale the region does not offer, or a key
 * missing or empty in the chosen catalogue, falls back to the region's default language, and a key
 * found nowhere comes back as itself.
 */
#include "core/config/config.h"
#include "core/i18n/translations.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

const Translations& builtIn() {
    // Loaded once for all tests. A load failure is recorded as a test failure, and an empty
    // Translations is returned so later tests fail on lookups instead of crashing.
    static const Translations translations = [] {
        auto loaded = Translations::loadEmbedded();
        EXPECT_TRUE(loaded) << loaded.errorText();
        return loaded ? std::move(*loaded) : Translations{};
    }();
    return translations;
}

TEST(Translations, FourBuiltInCataloguesWithTheSameKeysInSortedFlatFiles) {
    EXPECT_EQ(builtIn().languages(), (std::vector<std::string>{"de", "en", "pl", "ru"}));
    const auto* english = builtIn().table("en");
    ASSERT_NE(english, nullptr);
    for (const auto& language : {"de", "pl", "ru"}) {
        const auto* table = builtIn().table(language);
        ASSERT_NE(table, nullptr);
        std::set<std::string> keys, englishKeys;
        for (const auto& [key, value] : *table) {
            keys.insert(key);
            // An empty text would count as missing and fall back, so each catalogue must fill
            // every key.
            EXPECT_FALSE(value.empty()) << language << " " << key;
        }
        for (const auto& [key, value] : *english) englishKeys.insert(key);
        // Every other catalogue must have exactly the English key set, nothing more and nothing
        // less.
        EXPECT_EQ(keys, englishKeys) << language;
    }
    // The files keep their keys sorted, so that additions merge cleanly; the embedded text shows the file order.
    for (const auto& catalogue : i18n::embeddedLocales()) {
        // ordered_json keeps keys in file order, so strictly rising keys show the file itself is
        // sorted.
        auto parsed = nlohmann::ordered_json::parse(catalogue.json);
        std::string previous;
        for (const auto& [key, value] : parsed.items()) {
            // previous starts empty, so the first key only has to be non-empty.
            EXPECT_LT(previous, key) << catalogue.code;
            previous = key;
        }
    }
}

TEST(Translations, BackEndTextsInEveryLanguage) {
    Config ru = getRegionConfig("ru");
    struct Case {
        std::string locale, key;
        TranslationParams params;
        std::string expected;
    };
    // Every case uses the ru region's config. Locales are trimmed and lowercased ("PL", " De "),
    // and "fr" or an empty locale falls back to ru's default language.
    for (const auto& c : std::vector<Case>{
             {"en", "tray.ping.milliseconds", {{"value", "42"}}, "42 ms"},
             {"ru", "tray.ping.milliseconds", {{"value", "42"}}, "42 мс"},
             {"de", "tray.menu.game.running", {{"game", "Minecraft"}}, "🎮 Minecraft läuft"},
             {"pl", "tray.menu.game.not_running", {{"game", "Rust"}}, "⏹ Rust nie jest uruchomiona"},
             {"PL", "api.health.offline", {}, "Brak połączenia z internetem"},
             {" De ", "oauth.error.provider", {{"error", "denied"}}, "OAuth-Fehler: denied"},
             {"ru", "common.errors.PORT_IN_USE", {{"port", "25565"}}, "Порт 25565 уже занят."},
             {"en", "api.health.maintenance", {},
              "The service is under maintenance. Your internet connection works; please try again later."},
             // A language the region does not offer falls back to the region's default language.
             {"fr", "tray.menu.quit", {}, "🚪 Выход"},
             {"", "tray.menu.quit", {}, "🚪 Выход"},
             // An unknown key is shown as itself.
             {"en", "no.such.key", {{"value", "1"}}, "no.such.key"},
         }) {
        EXPECT_EQ(builtIn().Translate(ru, c.locale, c.key, c.params), c.expected) << c.locale << " " << c.key;
    }
}

TEST(Translations, MissingOrEmptyTextsFallBackToTheDefaultLanguage) {
    const i18n::EmbeddedLocale catalogues[] = {
        {"EN", R"({"only.default": "From English", "empty": "English text", "greet": "Hi {{name}}"})"},
        {"ru", R"({"only.default": "По-русски", "empty": "Русский текст", "greet": "Привет, {{name}}"})"},
        {"de", R"({"empty": "", "greet": "Hallo {{name}}"})"},
        {"pl", R"({"greet": "Cześć {{name}}"})"},
    };
    // The default catalogue is listed under "EN" in capitals and is still found as "en".
    auto translations = Translations::load(catalogues);
    ASSERT_TRUE(translations) << translations.errorText();
    Config eu = getRegionConfig("eu");
    // Asserted because every fallback below depends on eu's default being English.
    ASSERT_EQ(eu.DefaultLocale, "en");
    for (const auto& language : {"en", "de", "pl"}) {
        // de and pl lack the key, so English is used; en has it directly.
        EXPECT_EQ(translations->Translate(eu, language, "only.default"), "From English") << language;
    }
    EXPECT_EQ(translations->Translate(eu, "ru", "only.default"), "По-русски");
    // An empty text counts as missing and falls back to English.
    EXPECT_EQ(translations->Translate(eu, "de", "empty"), "English text");
    EXPECT_EQ(translations->Translate(eu, "pl", "greet", {{"name", "Ola"}}), "Cześć Ola");
    // Without params, the placeholder stays as written.
    EXPECT_EQ(translations->Translate(eu, "de", "greet"), "Hallo {{name}}");
}

TEST(Translations, PlaceholderFilling) {
    struct Case {
        std::string text;
        TranslationParams params;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"{{value}} ms", {{"value", "42"}}, "42 ms"},
             {"{{value}} ms", {}, "{{value}} ms"},
             {"{{a}}+{{a}}={{b}}", {{"a", "1"}, {"b", "2"}, {"unused", "x"}}, "1+1=2"},
             // Values are not expanded again.
             {"{{a}}", {{"a", "{{b}}"}, {"b", "no"}}, "{{b}}"},
             {"unclosed {{a", {{"a", "1"}}, "unclosed {{a"},
             {"", {{"a", "1"}}, ""},
         }) {
        EXPECT_EQ(formatTranslation(c.text, c.params), c.expected) << c.text;
    }
}

TEST(Translations, BrokenCataloguesAreReported) {
    const i18n::EmbeddedLocale notJson[] = {{"en", "{"}};
    EXPECT_NE(Translations::load(notJson).errorText().find("parse embedded locale \"en\""), std::string::npos);
    const i18n::EmbeddedLocale notFlat[] = {{"en", R"({"group": {"key": "text"}})"}};
    // Catalogues must be flat; a nested object is rejected, and the error names its key.
    EXPECT_EQ(Translations::load(notFlat).errorText(),
              "parse embedded locale \"en\": value of \"group\" is not a string");
    // An empty list of catalogues is an error, not an empty Translations.
    EXPECT_EQ(Translations::load({}).errorText(), "read embedded locales: no catalogues");
}

TEST(Translations, AppUsesTheStoredLocaleElseTheSystemLanguage) {
    testing::AppFixture fixture;
    fixture.system->language = "de_AT";
    auto app = fixture.newApp();
    // The system language "de_AT" is reduced to "de" when no locale is stored.
    EXPECT_EQ(app->currentLocale(), "de");
    EXPECT_EQ(app->localize("tray.menu.quit"), "🚪 Beenden");

    // Changing only the stored locale is enough for the running app to switch; " PL " is
    // normalised to "pl".
    ASSERT_TRUE(fixture.storage->UpdateSettingsWith([](UpdateSettings& s) { s.Locale = " PL "; }));
    EXPECT_EQ(app->currentLocale(), "pl");
    EXPECT_EQ(app->localize("tray.ping.milliseconds", {{"value", "7"}}), "7 ms");
}

}  // namespace
}  // namespace tarnwick
