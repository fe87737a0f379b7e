// Traffic used, per relay, and the sessions the service sees live.
import { useBridge, useI18n } from '../app/context';
import { explain } from '../app/errors';
import { ErrorNotice } from '../components/ErrorNotice';
import { useLoad } from '../app/useLoad';
import { Card, Empty, formatBytes, Spinner } from '../components/ui';
import { Icon } from '../components/Icon';

export function StatsView() {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t, locale } = i18n;
  const stats = useLoad(() => bridge.call('GetUserStats'), [bridge]);
  const sessions = useLoad(() => bridge.call('GetActiveSessions'), [bridge]);
  const err = (e: string | null) => (e ? explain(e, i18n, t('dashboard.stats.loadFailed')) : null);
  const proxies = stats.data?.proxies ?? [];
  const live = (sessions.data?.sessions ?? []).filter((s) => s.status === 'active');
  const maxRelay = Math.max(1, ...proxies.map((p) => p.trafficStats.totalBytes));

  return (
    <div class="page" data-testid="stats-view">
      <div class="page-head">
        <div>
          <h1>{t('dashboard.stats.title')}</h1>
          <p class="muted">{t('dashboard.stats.subtitle')}</p>
        </div>
        <button type="button" class="btn btn-ghost" onClick={() => { stats.reload(); sessions.reload(); }}>
          <Icon name="refresh" size={16} /> {t('common.refresh')}
        </button>
      </div>
      <ErrorNotice testId="stats-error" error={err(stats.error)} />
      <div class="stat-grid">
        <StatTile label={t('dashboard.stats.monthly')} value={stats.data ? formatBytes(stats.data.stats.monthlyBytesUsed, locale) : null}
          hint={stats.data?.stats.lastMonthlyResetAt ? t('dashboard.stats.since', { date: new Date(stats.data.stats.lastMonthlyResetAt).toLocaleDateString(locale) }) : undefined} />
        <StatTile label={t('dashboard.stats.total')} value={stats.data ? formatBytes(stats.data.stats.totalBytesUsed, locale) : null} />
        <StatTile label={t('dashboard.stats.activeSessions')} value={sessions.data ? String(live.length) : null} testId="stat-active-sessions" />
        <StatTile label={t('dashboard.stats.relaysUsed')} value={stats.data ? String(proxies.length) : null} />
      </div>
      <Card title={t('dashboard.stats.byRelay')}>
        {stats.loading && !stats.data ? <div class="center pad"><Spinner /></div> : proxies.length === 0 ? (
          <Empty icon="chart">{t('dashboard.stats.noTraffic')}</Empty>
        ) : (
          <ul class="bar-list">
            {proxies.map((p) => (
              <li>
                <div class="bar-label">
                  <span class={p.isOnline ? 'status-dot on' : 'status-dot off'} />
                  <span>{p.name || p.proxyId}</span>
                  <span class="muted small">
                    ↑ {formatBytes(p.trafficStats.totalBytesSent, locale)} · ↓ {formatBytes(p.trafficStats.totalBytesReceived, locale)}
                  </span>
                  <strong>{formatBytes(p.trafficStats.totalBytes, locale)}</strong>
                </div>
                <div class="bar"><span style={{ width: `${(p.trafficStats.totalBytes / maxRelay) * 100}%` }} /></div>
              </li>
            ))}
          </ul>
        )}
      </Card>
      <Card title={t('dashboard.stats.sessionsTitle')} testId="active-sessions">
        <ErrorNotice testId="sessions-error" error={err(sessions.error)} />
        {sessions.loading && !sessions.data ? <div class="center pad"><Spinner /></div> : live.length === 0 ? (
          <Empty icon="plug">{t('dashboard.stats.noSessions')}</Empty>
        ) : (
          <div class="table-wrap">
            <table class="table">
              <thead>
                <tr>
                  <th>{t('dashboard.stats.columns.relay')}</th>
                  <th>{t('dashboard.stats.columns.port')}</th>
                  <th>{t('dashboard.stats.columns.client')}</th>
                  <th>{t('dashboard.stats.columns.since')}</th>
                  <th class="right">{t('dashboard.stats.columns.traffic')}</th>
                </tr>
              </thead>
              <tbody>
                {live.map((s) => (
                  <tr>
                    <td>{s.proxy?.name || s.proxyId}{s.proxy?.countryCode ? ` (${s.proxy.countryCode})` : ''}</td>
                    <td class="mono">{s.protocol.toUpperCase()}:{s.port}</td>
                    <td>{s.clientName || s.clientAddress}{s.clientPurpose ? <span class="muted small"> · {s.clientPurpose}</span> : null}</td>
                    <td class="muted">{s.connectedAt ? new Date(s.connectedAt).toLocaleString(locale) : ''}</td>
                    <td class="right">{formatBytes(s.totalBytes, locale)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>
    </div>
  );
}

function StatTile({ label, value, hint, testId }: { label: string; value: string | null; hint?: string; testId?: string }) {
  return (
    <div class="stat-tile" data-testid={testId}>
      <span class="stat-label">{label}</span>
      <span class="stat-value">{value ?? <Spinner small />}</span>
      {hint && <span class="muted small">{hint}</span>}
    </div>
  );
}
