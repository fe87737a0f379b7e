// Putting a theme on the document.
import type { CustomTheme } from '../bridge/records';
import { colorSchemeOf, customThemeOf, DEFAULT_THEME, OVERRIDABLE_VARIABLES, themeVariables } from './themes';

export function applyTheme(root: HTMLElement, choice: string, themes: CustomTheme[]): void {
  for (const name of OVERRIDABLE_VARIABLES) root.style.removeProperty(name);
  const custom = customThemeOf(choice, themes);
  if (!custom) {
    const id = choice.startsWith('custom:') ? DEFAULT_THEME : choice;
    root.dataset.theme = id;
    delete root.dataset.customTheme;
    root.style.colorScheme = colorSchemeOf(id);
    return;
  }
  root.dataset.theme = custom.base;
  root.dataset.customTheme = custom.id;
  for (const [name, value] of Object.entries(themeVariables(custom))) root.style.setProperty(name, value);
  root.style.colorScheme = colorSchemeOf(custom.base);
}
