// A failure as the user reads it: one sentence in their language, and the client's own text one click away.
import type { ExplainedError } from '../logic/errorCodes';
import { useT } from '../app/context';
import { Icon } from './Icon';

export function ErrorNotice({ error, testId, onDismiss, inline }: {
  error: ExplainedError | null | undefined;
  testId?: string;
  onDismiss?(): void;
  // Inside a line of other text: no box around it.
  inline?: boolean;
}) {
  const t = useT();
  if (!error) return null;
  const id = testId ?? 'error-message';
  return (
    <div class={inline ? 'error-inline error-notice' : 'error-text error-notice'} role="alert" data-testid={id} data-code={error.code}>
      <Icon name="warning" size={16} />
      <div class="error-notice-body">
        <span data-testid={`${id}-text`}>{error.message}</span>
        {error.raw && (
          <details class="error-details">
            <summary data-testid={`${id}-details-toggle`}>{t('common.errors.details')}</summary>
            <pre data-testid={`${id}-details`}>{error.raw}</pre>
          </details>
        )}
      </div>
      {onDismiss && (
        <button type="button" class="icon-button" aria-label={t('common.close')} onClick={onDismiss}>
          <Icon name="close" size={14} />
        </button>
      )}
    </div>
  );
}
