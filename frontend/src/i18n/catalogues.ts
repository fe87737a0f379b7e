// The four catalogues the client compiles in as well; the page carries its own copy.
import en from '../locales/en.json';
import ru from '../locales/ru.json';
import de from '../locales/de.json';
import pl from '../locales/pl.json';
import type { Catalogue } from './translate';

export const catalogues: Record<string, Catalogue> = { en, ru, de, pl };
export const LOCALES = ['en', 'ru', 'de', 'pl'] as const;
