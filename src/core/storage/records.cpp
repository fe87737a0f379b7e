/*
 * Fills the derived settings values: the locale from the trimmed stored text or the system
 * default, the region through normalizeRegionPreference, and the values a reader gets with no
 * settings file.
 */
#include "core/storage/records.h"

#include "core/config/config.h"
#include "core/text.h"

namespace tarnwick {

std::string UpdateSettings::GetLocale(const LocaleRules& rules) const {
    std::string trimmed = text::trim(Locale);
    // A blank or all-space locale falls back to the system default.
    if (!trimmed.empty()) return rules.normalize(trimmed);
    return rules.systemDefault();
}

std::string UpdateSettings::GetRegion() const { return normalizeRegionPreference(Region); }

UpdateSettings defaultUpdateSettings(const LocaleRules& rules) {
    UpdateSettings settings;
    settings.AutoCheckEnabled = true;
    settings.AutoInstallEnabled = false;
    settings.MinimizeToTray = true;
    settings.AutoReconnectEnabled = true;
    settings.DisconnectSurveyEnabled = true;
    settings.Locale = rules.systemDefault();
    settings.Region = "auto";
    return settings;
}

}  // namespace tarnwick
