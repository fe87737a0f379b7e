import { useState } from 'preact/hooks';
import { usePreferences } from '../app/preferences';
import { useT } from '../app/context';
import { Icon } from '../components/Icon';

// The language names are written in their own language, so a user lost in a foreign one still finds theirs.
export const LANGUAGE_NAMES: Record<string, string> = { en: 'English', ru: 'Русский', de: 'Deutsch', pl: 'Polski' };

export function LanguageQuickSwitch() {
  const prefs = usePreferences();
  const t = useT();
  const [error, setError] = useState(false);
  return (
    <label class="lang-switch" title={t('dashboard.settings.language.title')}>
      <Icon name="globe" size={16} />
      <select
        value={prefs.locale}
        data-testid="language-select"
        class={error ? 'invalid' : ''}
        onChange={(e) => {
          setError(false);
          prefs.setLocale(e.currentTarget.value).catch(() => setError(true));
        }}
      >
        {prefs.locales.map((code) => (
          <option value={code}>{LANGUAGE_NAMES[code] ?? code}</option>
        ))}
      </select>
    </label>
  );
}
