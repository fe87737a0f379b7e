// Colour themes: the stored choice, and the style variables a user theme sets over its base theme.
import type { CustomTheme } from '../bridge/records';

export const THEME_STORAGE_KEY = 'tarnwick:theme';
export const BUILT_IN_THEMES = ['dark', 'dark-midnight', 'dark-graphite', 'light-classic', 'light-sky', 'light-gemini'] as const;
export type BuiltInTheme = (typeof BUILT_IN_THEMES)[number];
export const DEFAULT_THEME: BuiltInTheme = 'dark';
export const CUSTOM_PREFIX = 'custom:';

const CUSTOM_ID = /^[a-z0-9][a-z0-9_-]{0,31}$/;

export function isBuiltInTheme(value: string): value is BuiltInTheme {
  return (BUILT_IN_THEMES as readonly string[]).includes(value);
}

// What the stored value means before the user themes are known.
export function readThemeChoice(stored: string | null | undefined): string {
  const value = (stored ?? '').trim();
  if (value === 'light') return 'light-sky';
  if (isBuiltInTheme(value)) return value;
  if (value.startsWith(CUSTOM_PREFIX) && CUSTOM_ID.test(value.slice(CUSTOM_PREFIX.length))) return value;
  return DEFAULT_THEME;
}

// Once the user themes are loaded, a chosen user theme that is gone falls back to the default.
export function resolveThemeChoice(choice: string, themes: CustomTheme[]): string {
  if (!choice.startsWith(CUSTOM_PREFIX)) return choice;
  const id = choice.slice(CUSTOM_PREFIX.length);
  return themes.some((t) => t.id === id) ? choice : DEFAULT_THEME;
}

export function customThemeOf(choice: string, themes: CustomTheme[]): CustomTheme | undefined {
  if (!choice.startsWith(CUSTOM_PREFIX)) return undefined;
  const id = choice.slice(CUSTOM_PREFIX.length);
  return themes.find((t) => t.id === id);
}

// Colour name → the variable it sets; every one of these but the action colours also gets an "-rgb" twin.
const COLOR_VARIABLES: Record<string, { name: string; rgb: boolean }> = {
  backgroundPrimary: { name: '--bg-primary', rgb: true },
  backgroundSecondary: { name: '--bg-secondary', rgb: true },
  backgroundTertiary: { name: '--bg-tertiary', rgb: true },
  backgroundHover: { name: '--bg-hover', rgb: true },
  textPrimary: { name: '--text-primary', rgb: true },
  textSecondary: { name: '--text-secondary', rgb: true },
  textMuted: { name: '--text-muted', rgb: true },
  green: { name: '--neon-green', rgb: true },
  blue: { name: '--neon-blue', rgb: true },
  purple: { name: '--neon-purple', rgb: true },
  pink: { name: '--neon-pink', rgb: true },
  orange: { name: '--neon-orange', rgb: true },
  red: { name: '--neon-red', rgb: true },
  actionPrimary: { name: '--action-primary', rgb: false },
  actionPrimaryHover: { name: '--action-primary-hover', rgb: false },
  actionText: { name: '--action-primary-text', rgb: false },
};

const DERIVED_VARIABLES = [
  '--header-bg',
  '--surface-border',
  '--surface-border-strong',
  '--action-primary-background',
  '--action-primary-hover-background',
  '--action-contrast-background',
  '--action-contrast-hover-background',
  '--action-primary-shadow',
  '--action-primary-hover-shadow',
  '--gradient-neon',
  '--gradient-neon-purple',
  '--card-background',
];

// Every variable a user theme may set: applying any theme removes all of them first.
export const OVERRIDABLE_VARIABLES: string[] = [
  ...Object.values(COLOR_VARIABLES).flatMap((v) => (v.rgb ? [v.name, `${v.name}-rgb`] : [v.name])),
  ...DERIVED_VARIABLES,
];

// "#1A2B3C" → [26, 43, 60]
export function hexToRgb(hex: string): [number, number, number] | null {
  const match = /^#([0-9a-fA-F]{6})$/.exec(hex.trim());
  if (!match) return null;
  const n = parseInt(match[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function rgba(hex: string, alpha: number): string {
  const [r, g, b] = hexToRgb(hex)!;
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

function gradient(from: string, to: string): string {
  return `linear-gradient(135deg, ${from}, ${to})`;
}

export function colorSchemeOf(base: string): 'dark' | 'light' {
  return base.startsWith('dark') ? 'dark' : 'light';
}

// The style variables of a user theme, to be set on the document over its base theme.
export function themeVariables(theme: Pick<CustomTheme, 'base' | 'colors'>): Record<string, string> {
  const vars: Record<string, string> = {};
  const colors: Record<string, string> = {};
  for (const [name, value] of Object.entries(theme.colors ?? {})) {
    const rgb = hexToRgb(value);
    if (rgb) colors[name] = value.trim().toUpperCase();
  }
  for (const [name, value] of Object.entries(colors)) {
    const target = COLOR_VARIABLES[name];
    if (!target) continue;
    vars[target.name] = value;
    if (target.rgb) vars[`${target.name}-rgb`] = hexToRgb(value)!.join(' ');
  }

  if (colors.backgroundPrimary) vars['--header-bg'] = rgba(colors.backgroundPrimary, 0.86);
  if (colors.textPrimary) {
    vars['--surface-border'] = rgba(colors.textPrimary, 0.14);
    vars['--surface-border-strong'] = rgba(colors.textPrimary, 0.22);
  }
  if (colors.actionPrimary) {
    const main = colors.actionPrimary;
    const hover = colors.actionPrimaryHover ?? main;
    vars['--action-primary-background'] = gradient(main, hover);
    vars['--action-primary-hover-background'] = gradient(hover, main);
    vars['--action-contrast-background'] = main;
    vars['--action-contrast-hover-background'] = hover;
    vars['--action-primary-shadow'] = rgba(main, 0.26);
    vars['--action-primary-hover-shadow'] = rgba(main, 0.4);
  }
  const pair = (a?: string, b?: string) => (a || b ? gradient(a ?? b!, b ?? a!) : undefined);
  const neon = pair(colors.gradientStart, colors.gradientEnd);
  if (neon) vars['--gradient-neon'] = neon;
  const premium = pair(colors.premiumGradientStart, colors.premiumGradientEnd);
  if (premium) vars['--gradient-neon-purple'] = premium;

  if (colors.backgroundSecondary || colors.backgroundTertiary) {
    const secondary = colors.backgroundSecondary ?? 'var(--bg-secondary)';
    const tertiary = colors.backgroundTertiary ?? 'var(--bg-tertiary)';
    vars['--card-background'] = theme.base.startsWith('light-') ? secondary : gradient(tertiary, secondary);
  }
  return vars;
}
