// Port forwards (access tokens): what the user holds, how long each lives, revoking and creating.
import { useState } from 'preact/hooks';
import type { APIProxyInfo, Token } from '../../bridge/records';
import { useBridge, useI18n, useShell } from '../../app/context';
import { useConnection, currentTokenId } from '../../app/connection';
import { explain } from '../../app/errors';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { useLoad } from '../../app/useLoad';
import { isPaidPlan, planSlug } from '../../logic/planBadge';
import { checkRevocation, formatTokenPorts, relayName, tokenPortViews, tokensOfTab, type TokenPortView, type TokenTab } from '../../logic/tokens';
import { copyText } from '../../components/clipboard';
import { tokenRemainingTime } from '../../logic/tokenTime';
import { Badge, Card, Empty, Spinner, Tabs } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { CreateTokenDialog } from './CreateTokenDialog';

const STATUS_TONE: Record<string, string> = { active: 'green', expired: 'muted', revoked: 'red' };

export function TokensView() {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t, locale } = i18n;
  const shell = useShell();
  const connection = useConnection();
  const [tab, setTab] = useState<TokenTab>('active');
  const [creating, setCreating] = useState(false);
  const [actionError, setActionError] = useState<ExplainedError | null>(null);
  const [revoking, setRevoking] = useState<number | null>(null);
  const tokens = useLoad(() => bridge.call('GetTokens'), [bridge]);
  const relays = useLoad(() => bridge.call('GetProxies'), [bridge]);
  const list = tokens.data ?? [];
  const catalogue: APIProxyInfo[] = relays.data ?? [];
  const now = Date.now();
  // The live connection's forwards tell where the ports of its token lead.
  const live = {
    tokenId: currentTokenId(connection),
    addresses: connection.result?.externalAddresses ?? [],
  };
  const copy = async (text: string) => {
    if (await copyText(text)) shell.toast(t('common.copied'));
  };

  const revoke = async (token: Token) => {
    setActionError(null);
    const check = checkRevocation(token, {
      planSlug: shell.plan ? planSlug(shell.plan) : undefined,
      connected: connection.status.connected,
      currentTokenId: currentTokenId(connection),
      now: Date.now(),
    });
    if (!check.allowed) {
      if (check.reason === 'inUse') {
        setActionError({ message: t('dashboard.revoke.unavailableMessage') });
      } else {
        const left = tokenRemainingTime(token.expiresAt, Date.now());
        setActionError({
          message: [t('dashboard.revoke.freePlanRule'), t('dashboard.revoke.paidPlanRule'), t('dashboard.revoke.remaining', { time: t(left.key, { count: left.count ?? 0 }) })].join(' '),
        });
      }
      return;
    }
    const message = t('dashboard.revoke.confirm', {
      id: token.id,
      relay: relayName(token.proxyId, catalogue, token.proxyName),
      ports: formatTokenPorts(token) || '—',
    });
    if (!(await shell.confirm(message, { title: t('dashboard.revoke.title'), danger: true, confirmLabel: t('dashboard.revoke.action') }))) return;
    setRevoking(token.id);
    try {
      await bridge.call('DeleteToken', token.id);
      tokens.reload();
    } catch (error) {
      setActionError(explain(error, i18n, t('dashboard.revoke.failed')));
    } finally {
      setRevoking(null);
    }
  };

  const counts = { active: tokensOfTab(list, 'active').length, completed: tokensOfTab(list, 'completed').length };
  const shown = tokensOfTab(list, tab);

  return (
    <div class="page">
      <div class="page-head">
        <div>
          <h1>{t('dashboard.tokens.title')}</h1>
          <p class="muted">{t('dashboard.tokens.subtitle')}</p>
        </div>
        <button type="button" class="btn btn-primary" data-testid="token-create" onClick={() => setCreating(true)}>
          <Icon name="plus" size={16} /> {t('dashboard.tokens.create')}
        </button>
      </div>
      <Card>
        {shell.planLoaded && !isPaidPlan(shell.plan) && (
          <p class="field-hint" data-testid="tokens-free-rule">
            <Icon name="info" size={14} /> {t('dashboard.revoke.freePlanRule')} {t('dashboard.revoke.paidPlanRule')}
          </p>
        )}
        <div class="card-toolbar">
          <Tabs<TokenTab>
            value={tab}
            onChange={setTab}
            testId="token-tabs"
            tabs={[
              { id: 'active', label: <>{t('dashboard.tokens.tabs.active')} <span class="count" data-testid="count-active">{counts.active}</span></> },
              { id: 'completed', label: <>{t('dashboard.tokens.tabs.completed')} <span class="count" data-testid="count-completed">{counts.completed}</span></> },
              { id: 'all', label: t('dashboard.tokens.tabs.all') },
            ]}
          />
          <button type="button" class="icon-button" aria-label={t('common.refresh')} onClick={tokens.reload}>
            {tokens.loading ? <Spinner small /> : <Icon name="refresh" size={16} />}
          </button>
        </div>
        <ErrorNotice
          error={tokens.error ? explain(tokens.error, i18n, t('dashboard.tokens.errors.loadFailed')) : actionError}
          testId="tokens-error"
        />
        {tokens.loading && !tokens.data ? (
          <div class="center pad"><Spinner /></div>
        ) : shown.length === 0 ? (
          <Empty icon="tunnel">{t('dashboard.tokens.empty')}</Empty>
        ) : (
          <div class="table-wrap">
            <table class="table" data-testid="token-table">
              <thead>
                <tr>
                  <th>{t('dashboard.tokens.columns.id')}</th>
                  <th>{t('dashboard.tokens.columns.relay')}</th>
                  <th>{t('dashboard.tokens.columns.ports')}</th>
                  <th>{t('dashboard.tokens.columns.status')}</th>
                  <th>{t('dashboard.tokens.columns.remaining')}</th>
                  <th>{t('dashboard.tokens.columns.created')}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {shown.map((token) => {
                  const left = tokenRemainingTime(token.expiresAt, now);
                  const inUse = connection.status.connected && currentTokenId(connection) === token.id;
                  return (
                    <tr data-testid={`token-${token.id}`}>
                      <td class="mono">#{token.id}</td>
                      <td>
                        {relayName(token.proxyId, catalogue, token.proxyName)}
                        {token.reservedByCloudServer && <Badge tone="purple">{t('dashboard.tokens.cloudReserved')}</Badge>}
                      </td>
                      <td>
                        {token.ports?.length ? (
                          <ul class="token-ports">
                            {tokenPortViews(token, catalogue, live).map((view, i) => (
                              <TokenPortRow view={view} testId={`token-port-${token.id}-${i}`} onCopy={copy} />
                            ))}
                          </ul>
                        ) : '—'}
                      </td>
                      <td>
                        <Badge tone={STATUS_TONE[token.status] ?? 'neutral'}>{i18n.has(`dashboard.tokens.status.${token.status}`) ? t(`dashboard.tokens.status.${token.status}`) : token.status}</Badge>
                        {inUse && <Badge tone="blue">{t('dashboard.tokens.inUse')}</Badge>}
                      </td>
                      <td>{t(left.key, { count: left.count ?? 0 })}</td>
                      <td class="muted">{token.createdAt ? new Date(token.createdAt).toLocaleDateString(locale) : ''}</td>
                      <td class="right">
                        {token.status === 'active' && (
                          <button type="button" class="btn btn-small btn-danger-ghost" data-testid={`revoke-${token.id}`} disabled={revoking === token.id} onClick={() => revoke(token)}>
                            {revoking === token.id ? <Spinner small /> : <Icon name="trash" size={14} />} {t('dashboard.revoke.action')}
                          </button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
      </Card>
      {creating && (
        <CreateTokenDialog
          relays={catalogue}
          relaysLoading={relays.loading}
          onReloadRelays={relays.reload}
          onClose={() => setCreating(false)}
          onCreated={() => {
            setCreating(false);
            setTab('active');
            tokens.reload();
          }}
        />
      )}
    </div>
  );
}

function TokenPortRow({ view, testId, onCopy }: { view: TokenPortView; testId: string; onCopy(text: string): void }) {
  const { t } = useI18n();
  return (
    <li class="token-port" data-testid={testId}>
      <span class="chip">{view.protocol.toUpperCase()}</span>
      <code class="token-address" data-testid={`${testId}-address`}>{view.address}</code>
      <button type="button" class="icon-button" aria-label={t('common.copy')} title={t('common.copy')} data-testid={`${testId}-copy`} onClick={() => onCopy(view.address)}>
        <Icon name="copy" size={14} />
      </button>
      {(view.localAddress || view.localPort) && (
        <span class="muted small nowrap" data-testid={`${testId}-local`}>
          → {view.localAddress ?? t('dashboard.tokens.localPort', { port: view.localPort ?? 0 })}
        </span>
      )}
    </li>
  );
}
