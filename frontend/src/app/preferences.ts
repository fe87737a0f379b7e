import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { CustomTheme, CustomThemesResponse } from '../bridge/records';

// The language and colour theme, which the settings view changes and the root applies.
export interface Preferences {
  locale: string;
  locales: string[];
  setLocale(locale: string): Promise<void>;
  theme: string;
  themes: CustomTheme[];
  setTheme(choice: string): void;
  reloadThemes(): Promise<CustomThemesResponse>;
}

export const PreferencesContext = createContext<Preferences | null>(null);

export function usePreferences(): Preferences {
  const value = useContext(PreferencesContext);
  if (!value) throw new Error('no preferences');
  return value;
}
