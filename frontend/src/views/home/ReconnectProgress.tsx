// The automatic reconnection after the game stopped: waiting for it to come back, attempts, and a way out.
import { useState } from 'preact/hooks';
import { useBridge, useEvent, useI18n } from '../../app/context';
import { describeError, errorCodeKey } from '../../logic/errorCodes';
import { Icon } from '../../components/Icon';
import { Spinner } from '../../components/ui';

interface Progress {
  remaining: number;
  total: number;
  error?: { text: string; attempt: number; maxAttempts: number };
}

export function ReconnectProgress() {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const [progress, setProgress] = useState<Progress | null>(null);
  const [ended, setEnded] = useState<string | null>(null);
  const [cancelling, setCancelling] = useState(false);

  useEvent('reconnect:started', (p) => {
    setEnded(null);
    setProgress({ remaining: p.timeout, total: p.timeout });
  });
  useEvent('reconnect:tick', (p) => setProgress((old) => ({ ...old, remaining: p.remaining, total: p.total })));
  useEvent('reconnect:error', (p) =>
    setProgress((old) => ({ remaining: old?.remaining ?? 0, total: old?.total ?? 0, error: { text: p.error, attempt: p.attempt, maxAttempts: p.maxAttempts } })),
  );
  const finish = (key: string | null) => () => {
    setProgress(null);
    setCancelling(false);
    setEnded(key);
  };
  useEvent('reconnect:success', finish(null));
  useEvent('reconnect:timeout', finish('quickConnect.reconnect.timeout'));
  useEvent('reconnect:cancelled', finish(null));

  if (!progress) {
    if (!ended) return null;
    return (
      <div class="qc-banner error" data-testid="reconnect-ended">
        <Icon name="warning" size={16} /> <span>{t(ended)}</span>
        <button type="button" class="icon-button" aria-label="×" onClick={() => setEnded(null)}>
          <Icon name="close" size={14} />
        </button>
      </div>
    );
  }
  const share = progress.total > 0 ? Math.max(0, Math.min(1, progress.remaining / progress.total)) : 0;
  const minutes = Math.floor(progress.remaining / 60);
  const seconds = String(progress.remaining % 60).padStart(2, '0');
  return (
    <div class="reconnect" data-testid="reconnect-progress">
      <div class="reconnect-head">
        <Spinner small />
        <div>
          <strong>{t('quickConnect.reconnect.title')}</strong>
          <span class="muted small">{t('quickConnect.reconnect.waiting', { time: `${minutes}:${seconds}` })}</span>
        </div>
        <button
          type="button"
          class="btn btn-small btn-ghost"
          data-testid="reconnect-cancel"
          disabled={cancelling}
          onClick={() => {
            setCancelling(true);
            bridge.call('CancelAutoReconnect').catch(() => setCancelling(false));
          }}
        >
          {t('common.cancel')}
        </button>
      </div>
      <div class="progress">
        <span style={{ width: `${share * 100}%` }} />
      </div>
      {progress.error && (
        <p class="field-hint warn" data-testid="reconnect-error">
          {t('quickConnect.reconnect.attemptFailed', { attempt: progress.error.attempt, max: progress.error.maxAttempts })}{' '}
          {describeError(progress.error.text, t, (c) => i18n.has(errorCodeKey(c))).message}
        </p>
      )}
    </div>
  );
}
