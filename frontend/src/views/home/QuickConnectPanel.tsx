// Exposing the selected game: relay choice, the connect action, the public addresses, the reachability check,
// disconnecting, the progress of automatic reconnection, and the player's own Minecraft servers.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { APIProxyInfo, GameOption, GameStatusEvent, QuickConnectProxyPing, QuickConnectResult } from '../../bridge/records';
import { useBridge, useI18n, useShell } from '../../app/context';
import { useConnection } from '../../app/connection';
import { errorMessage } from '../../app/errors';
import { serviceOffline, useHealth } from '../../app/useHealth';
import { isPaidPlan } from '../../logic/planBadge';
import { QuickConnectAction, RANDOM_RELAY, type PanelMessage } from '../../logic/quickConnect';
import { describeError, errorCodeKey } from '../../logic/errorCodes';
import { Card, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { RelayPicker } from './RelayPicker';
import { AddressList } from './AddressList';
import { ProbeSection } from './ProbeSection';
import { ReconnectProgress } from './ReconnectProgress';
import { useLongReconnectOffer } from './useLongReconnectOffer';
import { LocalServersShortcut } from './LocalServersShortcut';

export function QuickConnectPanel({ game, gameId, status }: { game?: GameOption; gameId: string; status: GameStatusEvent | null }) {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const shell = useShell();
  const connection = useConnection();
  const health = useHealth();
  const [choice, setChoice] = useState(RANDOM_RELAY);
  const [pings, setPings] = useState<QuickConnectProxyPing[] | null>(null);
  const [pingsLoading, setPingsLoading] = useState(false);
  const [catalogue, setCatalogue] = useState<APIProxyInfo[]>([]);
  const [message, setMessage] = useState<PanelMessage | null>(null);
  const [busy, setBusy] = useState(false);
  const [disconnecting, setDisconnecting] = useState(false);
  // Whether the service already lists a live session on the bound ports of the last connect.
  const [registered, setRegistered] = useState(false);

  // The action reads the latest panel state through these, so one instance serves the panel's whole life.
  const live = useRef({ choice, catalogue, game, status });
  live.current = { choice, catalogue, game, status };

  const loadCatalogue = useCallback(async () => {
    try {
      const relays = await bridge.call('GetProxies');
      setCatalogue(relays);
      return relays;
    } catch {
      return live.current.catalogue;
    }
  }, [bridge]);

  const measure = useCallback(async () => {
    setPingsLoading(true);
    try {
      const [measured] = await Promise.all([bridge.call('GetQuickConnectProxyPings'), loadCatalogue()]);
      setPings(measured);
      return measured;
    } catch {
      setPings((old) => old ?? []);
      return [] as QuickConnectProxyPing[];
    } finally {
      setPingsLoading(false);
    }
  }, [bridge, loadCatalogue]);

  useEffect(() => {
    void loadCatalogue();
  }, [loadCatalogue]);

  const action = useMemo(
    () =>
      new QuickConnectAction({
        call: bridge.call.bind(bridge),
        confirm: (key, params) => shell.confirm(t(key, params)),
        show: setMessage,
        choice: () => live.current.choice,
        choose: setChoice,
        catalogue: () => live.current.catalogue,
        game: () => {
          const s = live.current.status;
          return { name: live.current.game?.name ?? s?.gameName ?? gameId, running: Boolean(s?.isRunning), port: s?.detectedPort ?? 0 };
        },
        connected: (result: QuickConnectResult, sessions) => {
          const bound = new Set((result.externalAddresses ?? []).map((a) => `${a.protocol}:${a.port}`));
          if (bound.size === 0) bound.add(`tcp:${result.serverPort}`);
          setRegistered(
            (sessions?.sessions ?? []).some(
              (s) => s.status === 'active' && s.proxyId === result.proxyId && bound.has(`${s.protocol.toLowerCase()}:${s.port}`),
            ),
          );
          connection.setResult(result);
          void connection.refreshSession();
          shell.notify('success', t('quickConnect.connectedNotice', { address: result.externalAddress }));
        },
      }),
    [bridge, shell, t, connection.setResult, connection.refreshSession],
  );

  const run = async (fn: () => Promise<void>) => {
    setBusy(true);
    try {
      await fn();
    } finally {
      setBusy(false);
    }
  };

  const recreateOn = (relay: string, tokenId: number | undefined) => run(() => action.recreateOn(relay, tokenId));

  useLongReconnectOffer({ status: connection.status, health, recreateOn });

  const disconnect = async () => {
    setDisconnecting(true);
    try {
      await bridge.call('DisconnectFromProxy');
      connection.setResult(null);
      setMessage(null);
    } catch (error) {
      setMessage({ kind: 'error', text: errorMessage(error, i18n) });
    } finally {
      setDisconnecting(false);
    }
  };

  const { status: link, result, session } = connection;
  // While the tunnel is being re-established the addresses stay on screen: they come back unchanged.
  const connected = (link.connected || link.reconnecting) && Boolean(result || session);
  const paid = isPaidPlan(shell.plan);
  const offline = serviceOffline(health);
  const currentRelay = result?.proxyId || session?.proxyId;
  const currentTokenId = result?.tokenId || session?.tokenId;
  const addresses = result?.externalAddresses?.length
    ? result.externalAddresses
    : result
      ? [{ label: '', protocol: '', address: result.externalAddress, host: result.proxyIp, port: result.serverPort, clientPort: result.minecraftPort }]
      : (session?.ports ?? []).map((p) => ({ label: p.protocol.toUpperCase(), protocol: p.protocol, address: `${session!.proxyIp}:${p.port}`, host: session!.proxyIp, port: p.port, clientPort: 0 }));
  const relayName = result?.proxyName || session?.proxyName || currentRelay || '';
  const gameName = game?.name ?? status?.gameName ?? '';

  return (
    <Card class={connected ? 'qc-card connected' : 'qc-card'} testId="quick-connect-panel">
      <div class="qc-head">
        <div class="qc-title">
          <span class="qc-icon">
            <Icon name="bolt" size={22} />
          </span>
          <div>
            <h2>{t('quickConnect.title')}</h2>
            <p class="muted">{connected ? t('quickConnect.subtitleConnected', { game: gameName }) : t('quickConnect.subtitle', { game: gameName })}</p>
          </div>
        </div>
        {!connected && (
          <RelayPicker
            value={choice}
            onChange={setChoice}
            pings={pings}
            loading={pingsLoading}
            onMeasure={measure}
            paid={paid}
            offline={offline}
          />
        )}
      </div>

      {link.reconnecting && !link.connected && (
        <div class="qc-banner warn" data-testid="tunnel-reconnecting">
          <Spinner small />
          <span>
            {t('quickConnect.status.tunnelReconnecting')}
            {link.retryInSeconds ? ` ${t('quickConnect.status.retryIn', { seconds: link.retryInSeconds })}` : ''}
          </span>
          {link.error && <span class="muted small">{describeError(link.error, t, (c) => i18n.has(errorCodeKey(c))).message}</span>}
        </div>
      )}

      <ReconnectProgress />

      {connected ? (
        <div class="qc-connected">
          <AddressList
            addresses={addresses}
            relayName={relayName}
            country={result?.proxyCountry || session?.proxyCountry}
            expiresAt={result?.expiresAt || session?.expiresAt}
            registered={registered || Boolean(session?.sessionId)}
          />
          {result?.voiceChatRestartRequired && <p class="field-hint warn">{t('quickConnect.voiceChatRestart')}</p>}
          {result?.voiceChatConfigError && <p class="field-hint warn">{t('quickConnect.voiceChatError', { error: result.voiceChatConfigError })}</p>}
          <div class="qc-actions">
            <ProbeSection
              gameId={gameId}
              protocol={status?.protocol}
              relayId={currentRelay}
              forwards={addresses.length}
              disabled={!link.connected}
              onRecreate={(relay) => recreateOn(relay, currentTokenId)}
              onMeasure={measure}
              catalogue={loadCatalogue}
            />
            <button type="button" class="btn btn-danger-ghost" data-testid="disconnect-button" disabled={disconnecting || busy} onClick={disconnect}>
              {disconnecting ? <Spinner small /> : <Icon name="stop" size={16} />} {t('quickConnect.disconnect')}
            </button>
          </div>
        </div>
      ) : (
        <div class="qc-idle">
          <button
            type="button"
            class="btn btn-primary btn-hero"
            data-testid="quick-connect-button"
            disabled={busy}
            onClick={() => run(() => action.connect())}
          >
            {busy ? <Spinner small /> : <Icon name="bolt" size={20} />}
            {busy ? t('quickConnect.connecting') : t('quickConnect.connect')}
          </button>
          <p class="muted small qc-hint">{t('quickConnect.hint')}</p>
        </div>
      )}

      {message && (
        <div class={message.kind === 'error' ? 'qc-message error' : 'qc-message'} role={message.kind === 'error' ? 'alert' : 'status'} data-testid={message.kind === 'error' ? 'quick-connect-error' : 'quick-connect-progress'}>
          {message.kind === 'progress' ? <Spinner small /> : <Icon name="warning" size={16} />}
          <span>
            {message.key
              ? t(message.key, message.params)
              : describeError(('text' in message && message.text) || '', t, (c) => i18n.has(errorCodeKey(c))).message}
          </span>
        </div>
      )}

      {gameId.startsWith('minecraft') && <LocalServersShortcut />}
    </Card>
  );
}
