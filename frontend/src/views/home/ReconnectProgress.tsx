// The automatic reconnection after the game stopped: waiting for it to come back, attempts, and a way out.
import { useEffect, useState } from 'preact/hooks';
import { useBridge, useEvent, useI18n } from '../../app/context';
import { explain } from '../../app/errors';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Icon } from '../../components/Icon';
import { Spinner } from '../../components/ui';
import { formatMinutesSeconds, secondsLeft } from '../../logic/countdown';

interface Progress {
  remaining: number;
  // When `remaining` was reported, for counting down between reports.
  at: number;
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
  const [now, setNow] = useState(Date.now());
  const active = progress !== null;
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);

  useEvent('reconnect:started', (p) => {
    setEnded(null);
    setProgress({ remaining: p.timeout, at: Date.now(), total: p.timeout });
  });
  useEvent('reconnect:tick', (p) => setProgress((old) => ({ ...old, remaining: p.remaining, at: Date.now(), total: p.total })));
  useEvent('reconnect:error', (p) =>
    setProgress((old) => ({ remaining: old?.remaining ?? 0, at: old?.at ?? Date.now(), total: old?.total ?? 0, error: { text: p.error, attempt: p.attempt, maxAttempts: p.maxAttempts } })),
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
  const left = secondsLeft(progress.remaining, progress.at, now);
  const share = progress.total > 0 ? Math.max(0, Math.min(1, left / progress.total)) : 0;
  return (
    <div class="reconnect" data-testid="reconnect-progress">
      <div class="reconnect-head">
        <Spinner small />
        <div>
          <strong>{t('quickConnect.reconnect.title')}</strong>
          <span class="muted small">{t('quickConnect.reconnect.waiting', { time: formatMinutesSeconds(left) })}</span>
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
          <ErrorNotice inline testId="reconnect-error-text" error={explain(progress.error.text, i18n, t('quickConnect.errors.failed'))} />
        </p>
      )}
    </div>
  );
}
