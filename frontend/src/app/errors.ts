import { errorText } from '../bridge/client';
import { describeError, errorCodeKey, explainError, type ExplainedError, type ShownError } from '../logic/errorCodes';
import type { I18n } from './context';

// A sentence for any failure (the code's, else `fallback`, else the general one) with the client's text kept for
// the details.
export function explain(error: unknown, i18n: I18n, fallback?: string): ExplainedError {
  return explainError(errorText(error), i18n.t, (code) => i18n.has(errorCodeKey(code)), fallback);
}

// An operation's failure as the user reads it.
export function showError(error: unknown, i18n: I18n): ShownError {
  const text = errorText(error);
  return describeError(text, i18n.t, (code) => i18n.has(errorCodeKey(code)));
}

export function errorMessage(error: unknown, i18n: I18n): string {
  const shown = showError(error, i18n);
  return shown.details ? `${shown.message} (${shown.details})` : shown.message;
}
