import { errorText } from '../bridge/client';
import { errorCodeKey, explainError, type ExplainedError } from '../logic/errorCodes';
import type { I18n } from './context';

// A sentence for any failure (the code's, else `fallback`, else the general one) with the client's text kept for
// the details.
export function explain(error: unknown, i18n: I18n, fallback?: string): ExplainedError {
  return explainError(errorText(error), i18n.t, (code) => i18n.has(errorCodeKey(code)), fallback);
}
