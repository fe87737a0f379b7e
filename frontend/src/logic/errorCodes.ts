// Turning an operation's error text into what the user reads: the localized message of the first known upper-case
// code in the text, with the code's details filled in. `explainError` adds a sentence for texts without a known
// code and keeps the client's own text for a "Details" disclosure.
import type { Translator } from '../i18n/translate';

export interface ShownError {
  code?: string;
  message: string;
  // What followed "CODE:" in the text, when there was anything.
  details?: string;
  // For "PORT_IN_USE: <port>": the port, so a form can propose the next one.
  port?: number;
}

const CODE_PATTERN = /\b[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+\b/g;

// Codes whose details fill a placeholder of their message.
const DETAIL_PARAMS: Record<string, (details: string) => Record<string, string | number> | undefined> = {
  PORT_IN_USE: (d) => firstNumber(d, 'port'),
  MEMORY_LIMIT_EXCEEDED: (d) => firstNumber(d, 'max'),
  WORLD_VERSION_TOO_NEW: (d) => (d ? { version: d } : undefined),
};

function firstNumber(text: string, name: string): Record<string, number> | undefined {
  const match = /\d+/.exec(text);
  return match ? { [name]: Number(match[0]) } : undefined;
}

export function errorCodeKey(code: string): string {
  return `common.errors.${code}`;
}

// `known` decides whether a code has a message (a catalogue lookup in the application).
export function describeError(text: string, t: Translator, known: (code: string) => boolean): ShownError {
  const raw = text.trim();
  for (const match of raw.matchAll(CODE_PATTERN)) {
    const code = match[0];
    if (!known(code)) continue;
    const after = raw.slice((match.index ?? 0) + code.length);
    const details = after.startsWith(':') ? after.slice(1).trim() : '';
    const params = details ? DETAIL_PARAMS[code]?.(details) : undefined;
    const shown: ShownError = { code, message: t(errorCodeKey(code), { details, ...params }) };
    if (details && !params) shown.details = details;
    if (code === 'PORT_IN_USE' && params && typeof params.port === 'number') shown.port = params.port;
    return shown;
  }
  return { message: raw };
}

export interface ExplainedError {
  code?: string;
  // Always a sentence in the user's language.
  message: string;
  // The client's own text, when it says more than the sentence.
  raw?: string;
  port?: number;
}

export const UNEXPECTED_ERROR_KEY = 'common.errors.unexpected';

// The sentence for the text's first known code, else `fallback` (a sentence already in the user's language), else
// the general one; the text itself goes to `raw`.
export function explainError(text: string, t: Translator, known: (code: string) => boolean, fallback?: string): ExplainedError {
  const raw = text.trim();
  const shown = describeError(raw, t, known);
  const message = shown.code ? shown.message : fallback || t(UNEXPECTED_ERROR_KEY);
  const explained: ExplainedError = { message };
  if (shown.code) explained.code = shown.code;
  if (shown.port !== undefined) explained.port = shown.port;
  if (raw && raw !== message) explained.raw = raw;
  return explained;
}
