/*
 * Translates keys against the current region config, in the locale from the saved update settings,
 * or in the region's default locale when those settings fail to load.
 */
#include "app/app.h"
#include "core/log.h"

namespace tarnwick {

std::string App::currentLocale() const {
    auto config = env_.region->CurrentConfig();
    auto settings = storage_->LoadUpdateSettings();
    if (!settings) return config->DefaultLocale;
    return settings->GetLocale(storage_->localeRules());
}

std::string App::localize(std::string_view key, const TranslationParams& params) const {
    return translations_->Translate(*env_.region->CurrentConfig(), currentLocale(), key, params);
}

}  // namespace tarnwick
