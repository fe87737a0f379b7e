// Region, language, theme, window and tray behaviour, automatic reconnection, updates and the servers folder.
import { useEffect, useState } from 'preact/hooks';
import type { CustomThemesResponse, UpdateSettings } from '../../bridge/records';
import { useBridge, useEvent, useI18n, useShell } from '../../app/context';
import { explain } from '../../app/errors';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { usePreferences } from '../../app/preferences';
import { BUILT_IN_THEMES, CUSTOM_PREFIX } from '../../logic/themes';
import { Card, Field, Spinner, Toggle } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { LANGUAGE_NAMES } from '../LanguageQuickSwitch';
import { ServersFolderCard } from './ServersFolderCard';

const REGIONS = ['auto', 'eu', 'ru'];

export function SettingsView() {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const shell = useShell();
  const prefs = usePreferences();
  const [settings, setSettings] = useState<UpdateSettings | null>(null);
  const [autoReconnect, setAutoReconnect] = useState<boolean | null>(null);
  const [runtimeRegion, setRuntimeRegion] = useState('');
  const [regionBusy, setRegionBusy] = useState(false);
  const [themeInfo, setThemeInfo] = useState<CustomThemesResponse | null>(null);
  const [error, setError] = useState<ExplainedError | null>(null);
  const [saved, setSaved] = useState(false);

  useEffect(() => {
    bridge.call('GetUpdateSettings').then(setSettings, (e) => setError(explain(e, i18n, t('dashboard.settings.errors.failed'))));
    bridge.call('GetConnectionSettings').then((s) => setAutoReconnect(s.autoReconnectEnabled), () => {});
    bridge.call('GetAppRegion').then(setRuntimeRegion, () => {});
    void prefs.reloadThemes().then(setThemeInfo);
  }, [bridge]);

  useEvent('app:region-changed', (change) => {
    setRuntimeRegion(change.region);
    setSettings((s) => (s ? { ...s, region: change.preference } : s));
  });

  const flash = () => {
    setSaved(true);
    setTimeout(() => setSaved(false), 1600);
  };

  // The whole record is saved: the client keeps what it does not know from the stored file.
  const save = async (change: Partial<UpdateSettings>) => {
    setError(null);
    try {
      const current = await bridge.call('GetUpdateSettings');
      const next = { ...current, ...change };
      await bridge.call('SaveUpdateSettings', next);
      setSettings(next);
      flash();
    } catch (e) {
      setError(explain(e, i18n, t('dashboard.settings.errors.failed')));
    }
  };

  const saveReconnect = async (value: boolean) => {
    setError(null);
    setAutoReconnect(value);
    try {
      const current = await bridge.call('GetConnectionSettings');
      await bridge.call('SaveConnectionSettings', { ...current, autoReconnectEnabled: value });
      flash();
    } catch (e) {
      setAutoReconnect(!value);
      setError(explain(e, i18n, t('dashboard.settings.errors.failed')));
    }
  };

  const setRegion = async (preference: string) => {
    setRegionBusy(true);
    setError(null);
    try {
      const change = await bridge.call('SetAppRegion', preference);
      setRuntimeRegion(change.region);
      setSettings((s) => (s ? { ...s, region: change.preference } : s));
      flash();
    } catch (e) {
      setError(explain(e, i18n, t('dashboard.settings.errors.failed')));
    } finally {
      setRegionBusy(false);
    }
  };

  const openThemes = async () => {
    try {
      await bridge.call('OpenThemesDirectory');
    } catch (e) {
      setError(explain(e, i18n, t('dashboard.settings.errors.failed')));
    }
  };

  return (
    <div class="page" data-testid="settings-view">
      <div class="page-head">
        <div>
          <h1>{t('dashboard.settings.title')}</h1>
          <p class="muted">{t('dashboard.settings.subtitle')}</p>
        </div>
        {saved && (
          <span class="saved" data-testid="settings-saved">
            <Icon name="check" size={14} /> {t('dashboard.settings.saved')}
          </span>
        )}
      </div>
      <ErrorNotice error={error} testId="settings-error" />
      <div class="settings-grid">
        <Card title={<><Icon name="palette" /> {t('dashboard.settings.appearance')}</>}>
          <Field label={t('dashboard.settings.language.title')}>
            <select
              value={prefs.locale}
              data-testid="language-select"
              onChange={(e) => prefs.setLocale(e.currentTarget.value).then(flash, (err) => setError(explain(err, i18n, t('dashboard.settings.errors.failed'))))}
            >
              {prefs.locales.map((code) => (
                <option value={code}>{LANGUAGE_NAMES[code] ?? code}</option>
              ))}
            </select>
          </Field>
          <Field label={t('dashboard.settings.theme.title')} hint={t('dashboard.settings.theme.hint')}>
            <select value={prefs.theme} data-testid="theme-select" onChange={(e) => prefs.setTheme(e.currentTarget.value)}>
              <optgroup label={t('dashboard.settings.theme.builtIn')}>
                {BUILT_IN_THEMES.map((id) => (
                  <option value={id}>{t(`dashboard.settings.theme.${id}`)}</option>
                ))}
              </optgroup>
              {prefs.themes.length > 0 && (
                <optgroup label={t('dashboard.settings.theme.custom')}>
                  {prefs.themes.map((theme) => (
                    <option value={`${CUSTOM_PREFIX}${theme.id}`}>{theme.name}</option>
                  ))}
                </optgroup>
              )}
            </select>
          </Field>
          <div class="theme-swatches" aria-hidden="true">
            {BUILT_IN_THEMES.map((id) => (
              <button type="button" class={prefs.theme === id ? 'swatch active' : 'swatch'} data-swatch={id} title={t(`dashboard.settings.theme.${id}`)} onClick={() => prefs.setTheme(id)} />
            ))}
          </div>
          <div class="row wrap">
            <button type="button" class="btn btn-small btn-ghost" data-testid="open-themes" onClick={openThemes}>
              <Icon name="folder" size={14} /> {t('dashboard.settings.theme.openFolder')}
            </button>
            <button type="button" class="btn btn-small btn-ghost" data-testid="reload-themes" onClick={() => prefs.reloadThemes().then(setThemeInfo)}>
              <Icon name="refresh" size={14} /> {t('dashboard.settings.theme.reload')}
            </button>
          </div>
          {themeInfo && themeInfo.errors.length > 0 && (
            <div class="theme-errors" data-testid="theme-errors">
              <span class="field-hint warn">{t('dashboard.settings.theme.errors', { count: themeInfo.errors.length })}</span>
              <ul>
                {themeInfo.errors.map((e) => (
                  <li class="mono small">{e}</li>
                ))}
              </ul>
            </div>
          )}
        </Card>

        <Card title={<><Icon name="globe" /> {t('dashboard.settings.region.title')}</>}>
          <Field label={t('dashboard.settings.region.label')} hint={runtimeRegion ? t('dashboard.settings.region.current', { region: t(`dashboard.settings.region.${runtimeRegion}`) }) : undefined}>
            <div class="row">
              <select value={settings?.region ?? 'auto'} disabled={!settings || regionBusy} data-testid="region-select" onChange={(e) => setRegion(e.currentTarget.value)}>
                {REGIONS.map((r) => (
                  <option value={r}>{t(`dashboard.settings.region.${r}`)}</option>
                ))}
              </select>
              {regionBusy && <Spinner small />}
            </div>
          </Field>
          <p class="field-hint">{t('dashboard.settings.region.hint')}</p>
        </Card>

        <Card title={<><Icon name="tunnel" /> {t('connectionSettings.title')}</>}>
          {autoReconnect === null ? <Spinner small /> : (
            <Toggle checked={autoReconnect} onChange={saveReconnect} testId="auto-reconnect" label={t('connectionSettings.autoReconnect')} hint={t('connectionSettings.autoReconnectHint')} />
          )}
          {settings && (
            <Toggle
              checked={settings.minimizeToTray !== false}
              onChange={(v) => save({ minimizeToTray: v })}
              testId="minimize-to-tray"
              label={t('dashboard.settings.tray.minimize')}
              hint={t('dashboard.settings.tray.hint')}
            />
          )}
        </Card>

        <Card title={<><Icon name="download" /> {t('updateSettings.title')}</>}>
          {settings ? (
            <>
              <Toggle checked={settings.autoCheckEnabled} onChange={(v) => save({ autoCheckEnabled: v })} testId="auto-check" label={t('updateSettings.autoCheck')} hint={t('updateSettings.autoCheckHint')} />
              <Toggle checked={settings.autoInstallEnabled} onChange={(v) => save({ autoInstallEnabled: v })} testId="auto-install" label={t('updateSettings.autoInstall')} hint={t('updateSettings.autoInstallHint')} />
              <p class="muted small">
                {t('updateSettings.version', { version: shell.version })}
                {settings.lastCheckAt ? ` · ${t('updateSettings.lastCheck', { date: new Date(settings.lastCheckAt).toLocaleString(i18n.locale) })}` : ''}
              </p>
            </>
          ) : (
            <Spinner small />
          )}
        </Card>

        <ServersFolderCard />
      </div>
    </div>
  );
}
