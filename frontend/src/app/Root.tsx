// Start-up: read the state and the build's capabilities, pick the language and theme, then show sign-in or the
// main view.
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import type { Bridge } from '../bridge/client';
import { errorText } from '../bridge/client';
import type { AppState, BuildCapabilities, CustomTheme, UpdateSettings } from '../bridge/records';
import { catalogues, LOCALES } from '../i18n/catalogues';
import { activeLocale, translate, type Params } from '../i18n/translate';
import { applyTheme } from '../logic/themeDom';
import { readThemeChoice, resolveThemeChoice, THEME_STORAGE_KEY } from '../logic/themes';
import { BridgeContext, I18nContext, type I18n } from './context';
import { ErrorBoundary, ErrorScreen } from './ErrorBoundary';
import { LoadingScreen } from './Loading';
import { PreferencesContext, type Preferences } from './preferences';
import { SignIn } from '../views/SignIn';
import { MainShell } from './MainShell';
import { LinkBanner, LinkWatch } from './LinkBanner';

interface Boot {
  state: AppState;
  capabilities: BuildCapabilities;
  version: string;
  available: string[];
  defaultLocale: string;
  settings: UpdateSettings | null;
}

function storedTheme(): string | null {
  try {
    return localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function Root({ bridge, link }: { bridge: Bridge; link?: LinkWatch }) {
  const [boot, setBoot] = useState<Boot | null>(null);
  const [bootError, setBootError] = useState<string | null>(null);
  const [locale, setLocaleState] = useState('en');
  const [themeChoice, setThemeChoice] = useState(() => readThemeChoice(storedTheme()));
  const [themes, setThemes] = useState<CustomTheme[]>([]);
  const [themesLoaded, setThemesLoaded] = useState(false);

  const i18n = useMemo<I18n>(
    () => ({
      locale,
      t: (key: string, params?: Params) => translate(catalogues, locale, key, params),
      has: (key: string) => Boolean(catalogues[locale]?.[key] || catalogues.en[key]),
    }),
    [locale],
  );

  const start = useCallback(async () => {
    setBootError(null);
    try {
      const [state, capabilities, version, available, defaultLocale, settings] = await Promise.all([
        bridge.call('GetState'),
        bridge.call('GetBuildCapabilities'),
        bridge.call('GetAppVersion'),
        bridge.call('GetAvailableLocales'),
        bridge.call('GetDefaultLocale'),
        bridge.call('GetUpdateSettings').catch(() => null),
      ]);
      setLocaleState(activeLocale(settings?.locale, defaultLocale, offered(available)));
      setBoot({ state, capabilities, version, available, defaultLocale, settings });
    } catch (error) {
      setBootError(errorText(error));
    }
  }, [bridge]);

  useEffect(() => {
    void start();
  }, [start]);

  const reloadThemes = useCallback(async () => {
    try {
      const response = await bridge.call('GetCustomThemes');
      setThemes(response.themes ?? []);
      return response;
    } catch (error) {
      return { themes: [], errors: [errorText(error)], directory: '' };
    } finally {
      setThemesLoaded(true);
    }
  }, [bridge]);

  useEffect(() => {
    void reloadThemes();
  }, [reloadThemes]);

  // The stored choice is shown at once; a user theme that did not load falls back once the list is known.
  const effectiveTheme = themesLoaded ? resolveThemeChoice(themeChoice, themes) : themeChoice;
  useEffect(() => {
    applyTheme(document.documentElement, effectiveTheme, themes);
  }, [effectiveTheme, themes]);

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  // A region switch may change which languages are offered and the default.
  const regionChanged = useCallback(async () => {
    const [available, defaultLocale, settings] = await Promise.all([
      bridge.call('GetAvailableLocales'),
      bridge.call('GetDefaultLocale'),
      bridge.call('GetUpdateSettings').catch(() => null),
    ]);
    setBoot((b) => (b ? { ...b, available, defaultLocale, settings } : b));
    setLocaleState(activeLocale(settings?.locale, defaultLocale, offered(available)));
  }, [bridge]);
  useEffect(() => bridge.subscribe('app:region-changed', () => void regionChanged().catch(() => {})), [bridge, regionChanged]);

  const preferences = useMemo<Preferences>(
    () => ({
      locale,
      locales: boot ? offered(boot.available) : ['en'],
      async setLocale(next: string) {
        const settings = await bridge.call('GetUpdateSettings');
        await bridge.call('SaveUpdateSettings', { ...settings, locale: next });
        setLocaleState(next);
      },
      theme: effectiveTheme,
      themes,
      setTheme(choice: string) {
        try {
          localStorage.setItem(THEME_STORAGE_KEY, choice);
        } catch {
          // A page without storage keeps the theme for this run.
        }
        setThemeChoice(choice);
      },
      reloadThemes,
    }),
    [bridge, boot, locale, effectiveTheme, themes, reloadThemes],
  );

  const signedIn = useCallback(async () => {
    const state = await bridge.call('GetState').catch(() => null);
    setBoot((b) => (b ? { ...b, state: state ?? { ...b.state, loggedIn: true } } : b));
  }, [bridge]);

  const signedOut = useCallback(() => {
    setBoot((b) => (b ? { ...b, state: { loggedIn: false, connected: false, email: '' } } : b));
  }, []);

  let content;
  if (bootError) content = <ErrorScreen t={i18n.t} details={bootError} />;
  else if (!boot) content = <LoadingScreen label={i18n.t('app.loading')} />;
  else if (!boot.state.loggedIn) content = <SignIn capabilities={boot.capabilities} version={boot.version} onSignedIn={signedIn} />;
  else
    content = (
      <MainShell
        state={boot.state}
        capabilities={boot.capabilities}
        version={boot.version}
        onSignedOut={signedOut}
      />
    );

  return (
    <BridgeContext.Provider value={bridge}>
      <I18nContext.Provider value={i18n}>
        <PreferencesContext.Provider value={preferences}>
          <ErrorBoundary t={i18n.t}>{content}</ErrorBoundary>
          {link && <LinkBanner link={link} />}
        </PreferencesContext.Provider>
      </I18nContext.Provider>
    </BridgeContext.Provider>
  );
}

// The region's languages that the page has texts for.
function offered(available: string[]): string[] {
  const list = (available ?? []).map((l) => l.toLowerCase()).filter((l) => (LOCALES as readonly string[]).includes(l));
  return list.length ? list : ['en'];
}
