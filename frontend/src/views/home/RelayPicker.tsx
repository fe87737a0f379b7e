// "Auto" or one measured relay; choosing one is a paid-plan feature and needs the service.
import { useEffect } from 'preact/hooks';
import { useI18n } from '../../app/context';
import type { QuickConnectProxyPing } from '../../bridge/records';
import { RANDOM_RELAY } from '../../logic/quickConnect';
import { rankRelays } from '../../logic/relayRanking';
import { Icon } from '../../components/Icon';
import { Spinner } from '../../components/ui';

export function RelayPicker({ value, onChange, pings, loading, onMeasure, paid, offline }: {
  value: string;
  onChange(relay: string): void;
  pings: QuickConnectProxyPing[] | null;
  loading: boolean;
  onMeasure(): void;
  paid: boolean;
  offline: boolean;
}) {
  const { t } = useI18n();
  const disabled = offline || !paid;
  const reason = offline ? t('quickConnect.proxy.disabled.offline') : !paid ? t('quickConnect.proxy.disabled.paidOnly') : undefined;
  const ranked = pings ? [...rankRelays(pings), ...pings.filter((p) => !p.reachable)] : [];
  // The list is measured as soon as it can be used, not first when the user asks for a refresh.
  useEffect(() => {
    if (!disabled && pings === null && !loading) onMeasure();
  }, [disabled]);
  return (
    <div class="relay-picker">
      <label class="relay-select" title={reason}>
        <span class="field-label">{t('quickConnect.proxy.label')}</span>
        <div class="relay-select-row">
          <select
            value={value}
            disabled={disabled}
            data-testid="relay-select"
            onFocus={() => pings === null && !loading && onMeasure()}
            onChange={(e) => onChange(e.currentTarget.value)}
          >
            <option value={RANDOM_RELAY}>{t('quickConnect.proxy.auto')}</option>
            {value !== RANDOM_RELAY && !ranked.some((p) => p.proxyId === value) && <option value={value}>{value}</option>}
            {ranked.map((p) => (
              <option value={p.proxyId} disabled={!p.reachable}>
                {p.name || p.proxyId}
                {p.countryCode ? ` (${p.countryCode})` : ''} — {p.reachable ? t('quickConnect.proxy.ping', { ms: p.pingMs ?? 0 }) : t('quickConnect.proxy.unreachable')}
              </option>
            ))}
          </select>
          <button type="button" class="icon-button" disabled={disabled || loading} aria-label={t('quickConnect.proxy.measure')} title={t('quickConnect.proxy.measure')} data-testid="relay-measure" onClick={onMeasure}>
            {loading ? <Spinner small /> : <Icon name="refresh" size={16} />}
          </button>
        </div>
      </label>
      {reason && (
        <span class="field-hint" data-testid="relay-disabled-reason">
          {reason}
        </span>
      )}
    </div>
  );
}
