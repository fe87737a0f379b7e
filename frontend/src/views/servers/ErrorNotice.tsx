// An operation's failure: the sentence for its code first, the client's own text (and, for a failed start, the
// reason and the last console lines) one click away.
import { useI18n } from '../../app/context';
import { errorText } from '../../bridge/client';
import { describeError, errorCodeKey, UNEXPECTED_ERROR_KEY } from '../../logic/errorCodes';
import { parsePluginIncompatible, parseStartupFailure } from '../../logic/minecraftServers';
import { Icon } from '../../components/Icon';

// `fallback` is the sentence for a failure that carries no known code (the client's text then goes to the details).
export function ErrorNotice({ error, testId, onDismiss, fallback }: { error: unknown; testId?: string; onDismiss?(): void; fallback?: string }) {
  const i18n = useI18n();
  const { t } = i18n;
  if (error === null || error === undefined || error === '') return null;
  const raw = errorText(error);
  const shown = describeError(raw, t, (code) => i18n.has(errorCodeKey(code)));
  const failure = parseStartupFailure(raw);
  const plugin = parsePluginIncompatible(raw);
  let message = shown.code ? shown.message : fallback || t(UNEXPECTED_ERROR_KEY);
  if (plugin) message = t('minecraftServers.plugins.incompatible', plugin);
  const reason = failure?.reason;
  // For a failed start the console's last lines say more than the record they came in.
  const details = failure?.console.length ? failure.console.map((entry) => entry.line).join('\n') : raw;
  return (
    <div class="error-text mc-error" role="alert" data-testid={testId ?? 'mc-error'}>
      <Icon name="warning" size={16} />
      <div class="mc-error-body">
        <span data-testid={testId ? `${testId}-message` : 'mc-error-message'}>{message}</span>
        {reason && <span class="small">{t('minecraftServers.errors.reason', { reason })}</span>}
        {failure?.rolledBack && <span class="small muted">{t('minecraftServers.errors.rolledBack')}</span>}
        {details !== message && (
          <details class="error-details">
            <summary>{t('common.errors.details')}</summary>
            <pre data-testid={testId ? `${testId}-details` : 'mc-error-details'}>{details}</pre>
          </details>
        )}
      </div>
      {onDismiss && (
        <button type="button" class="icon-button" aria-label="×" onClick={onDismiss}>
          <Icon name="close" size={14} />
        </button>
      )}
    </div>
  );
}
