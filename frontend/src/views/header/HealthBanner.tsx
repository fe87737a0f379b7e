// Tells the user when the service cannot be reached, and lets them check again.
import { useEffect, useState } from 'preact/hooks';
import type { APIHealthEvent } from '../../bridge/records';
import { useBridge, useEvent, useT } from '../../app/context';
import { Icon } from '../../components/Icon';
import { Spinner } from '../../components/ui';
import { healthBannerText } from '../../logic/connectionState';

export function HealthBanner() {
  const bridge = useBridge();
  const t = useT();
  const [health, setHealth] = useState<APIHealthEvent | null>(null);
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    bridge.call('GetAPIHealthStatus').then(setHealth, () => {});
  }, [bridge]);
  useEvent('api:health', (event) => {
    setHealth(event);
    setChecking(false);
  });

  const text = healthBannerText(health);
  if (!health || !text) return null;
  const offline = health.status === 'offline';

  const check = async () => {
    setChecking(true);
    await bridge.call('ManualCheckAPIHealth').catch(() => null);
    // The answer comes as "api:health" only when the status changes; refresh it either way.
    setTimeout(() => {
      bridge.call('GetAPIHealthStatus').then(setHealth, () => {}).finally(() => setChecking(false));
    }, 1500);
  };

  return (
    <div class={offline ? 'health-banner offline' : 'health-banner'} role="status" data-testid="api-health-banner" data-status={health.status}>
      <Icon name={offline ? 'plug' : 'warning'} />
      <div class="health-text">
        <strong data-testid="api-health-title">{t(text.titleKey)}</strong>
        <span>{t(text.hintKey)}</span>
        {text.detail && <span class="muted small">{text.detail}</span>}
      </div>
      <button type="button" class="btn btn-small btn-ghost" disabled={checking} data-testid="api-health-check" onClick={check}>
        {checking ? <Spinner small /> : <Icon name="refresh" size={14} />}
        {t('apiHealth.checkNow')}
      </button>
    </div>
  );
}
