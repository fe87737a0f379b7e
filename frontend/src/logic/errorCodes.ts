// Turning an operation's error text into what the user reads: the localized message of the first known upper-case
// code in the text, with the code's details filled in, else the text as it came.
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
