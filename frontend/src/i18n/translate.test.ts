import { describe, expect, it } from 'vitest';
import { activeLocale, formatText, translate } from './translate';
import { catalogues } from './catalogues';

describe('translate', () => {
  const cats = {
    en: { 'tray.ping.milliseconds': '{{value}} ms', 'only.english': 'English only', 'empty.in.de': 'Fallback' },
    de: { 'tray.ping.milliseconds': '{{value}} ms (de)', 'empty.in.de': '' },
  };

  it.each([
    ['de', 'tray.ping.milliseconds', { value: 42 }, '42 ms (de)'],
    ['de', 'only.english', undefined, 'English only'],
    ['de', 'empty.in.de', undefined, 'Fallback'],
    ['pl', 'tray.ping.milliseconds', { value: 7 }, '7 ms'],
    ['en', 'no.such.key', undefined, 'no.such.key'],
    ['en', 'tray.ping.milliseconds', undefined, '{{value}} ms'],
    ['en', 'tray.ping.milliseconds', { other: 1 }, '{{value}} ms'],
  ])('%s %s', (locale, key, params, expected) => {
    expect(translate(cats, locale, key, params)).toBe(expected);
  });

  it('fills every occurrence', () => {
    expect(formatText('{{a}} and {{a}} and {{b}}', { a: 'x', b: 0 })).toBe('x and x and 0');
  });

  it('chooses the saved locale, else the region default, else English', () => {
    const all = ['en', 'ru', 'de', 'pl'];
    expect(activeLocale('DE', 'ru', all)).toBe('de');
    expect(activeLocale('', 'ru', all)).toBe('ru');
    expect(activeLocale('fr', undefined, all)).toBe('en');
  });
});

describe('catalogues', () => {
  const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

  it('have the same keys and the same placeholders in every language', () => {
    const english = catalogues.en;
    for (const [locale, catalogue] of Object.entries(catalogues)) {
      expect(Object.keys(catalogue).sort(), locale).toEqual(Object.keys(english).sort());
      for (const key of Object.keys(english)) {
        expect(placeholders(catalogue[key]), `${locale} ${key}`).toEqual(placeholders(english[key]));
        expect(catalogue[key].trim(), `${locale} ${key} is empty`).not.toBe('');
      }
    }
  });
});
