// Text lookup over flat catalogues (key → text) with "{{name}}" placeholders. A key missing or empty in the active
// language falls back to English, then to the key itself.

export type Catalogue = Record<string, string>;
export type Params = Record<string, string | number>;

export const DEFAULT_LOCALE = 'en';

export function formatText(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(/\{\{\s*([A-Za-z0-9_]+)\s*\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export function translate(
  catalogues: Record<string, Catalogue>,
  locale: string,
  key: string,
  params?: Params,
): string {
  const own = catalogues[locale]?.[key];
  const text = own ? own : catalogues[DEFAULT_LOCALE]?.[key] || key;
  return formatText(text, params);
}

// The language to show: the user's saved locale when the page has it, else the region's default, else English.
export function activeLocale(saved: string | undefined, regionDefault: string | undefined, available: string[]): string {
  for (const candidate of [saved, regionDefault]) {
    const code = (candidate ?? '').trim().toLowerCase();
    if (code && available.includes(code)) return code;
  }
  return DEFAULT_LOCALE;
}

export type Translator = (key: string, params?: Params) => string;
