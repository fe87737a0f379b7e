// Exposing the selected game: relay choice, the connect action, the public addresses, the reachability check,
// disconnecting, the progress of automatic reconnection, and the player's own Minecraft servers.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { APIProxyInfo, GameOption, GameStatusEvent, QuickConnectProxyPing, QuickConnectResult, SessionData } from '../../bridge/records';
import { useBridge, useI18n, useShell, type I18n } from '../../app/context';
import { errorText } from '../../bridge/client';
import { useConnection } from '../../app/connection';
import { explain } from '../../app/errors';
import { serviceOffline, useHealth } from '../../app/useHealth';
import { isPaidPlan } from '../../logic/planBadge';
import { QuickConnectAction, RANDOM_RELAY, type PanelMessage } from '../../logic/quickConnect';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Card, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { RelayPicker } from './RelayPicker';
import { AddressList } from './AddressList';
import { ProbeSection } from './ProbeSection';
import { ReconnectProgress } from './ReconnectProgress';
import { useLongReconnectOffer } from './useLongReconnectOffer';
import { LocalServersShortcut } from './LocalServersShortcut';

// A failure of the panel: its own sentence (with the client's text as details), else the text explained.
function panelError(message: Extract<PanelMessage, { kind: 'error' }>, i18n: I18n): ExplainedError {
  if (message.key) return { message: i18n.t(message.key, message.params), raw: message.text || undefined };
  return explain(message.text ?? '', i18n, i18n.t('quickConnect.errors.failed'));
}

// Which game the live addresses were opened for, as the connect result or the stored session names it.
function exposedGame(result: QuickConnectResult | null, session: SessionData | null): { id: string; name: string } {
  if (result) return { id: result.gameId ?? '', name: result.gameName ?? '' };
  return { id: session?.gameId ?? '', name: session?.gameName ?? '' };
}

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

  // A message about the game selected before (its server not running, its failure) does not carry over.
  useEffect(() => {
    setMessage((shown) => (shown?.kind === 'error' ? null : shown));
  }, [gameId]);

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

  const disconnect = async (): Promise<boolean> => {
    setDisconnecting(true);
    try {
      await bridge.call('DisconnectFromProxy');
      connection.setResult(null);
      setMessage(null);
      return true;
    } catch (error) {
      setMessage({ kind: 'error', key: 'quickConnect.errors.disconnectFailed', text: errorText(error) });
      return false;
    } finally {
      setDisconnecting(false);
    }
  };

  const { status: link, held } = connection;
  // While the tunnel is being re-established the addresses stay on screen: they come back unchanged.
  const connected = (link.connected || link.reconnecting) && Boolean(connection.result || connection.session);
  // While automatic reconnection waits for the game, the addresses it had stay on screen as paused.
  const waiting = !connected && held !== null;
  const result = connected ? connection.result : waiting ? held.result : null;
  const session = connected ? connection.session : waiting ? held.session : null;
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
  // The addresses belong to the game they were opened for, which need not be the one selected now.
  const exposed = exposedGame(result, session);
  const otherGameShown = connected && exposed.id !== '' && exposed.id !== gameId;

  return (
    <Card class={connected ? 'qc-card connected' : 'qc-card'} testId="quick-connect-panel">
      <div class="qc-head">
        <div class="qc-title">
          <span class="qc-icon">
            <Icon name="bolt" size={22} />
          </span>
          <div>
            <h2>{t('quickConnect.title')}</h2>
            <p class="muted" data-testid="quick-connect-subtitle">
              {connected
                ? exposed.name
                  ? t('quickConnect.subtitleConnected', { game: exposed.name })
                  : t('quickConnect.subtitleConnectedUnnamed')
                : t('quickConnect.subtitle', { game: gameName })}
            </p>
          </div>
        </div>
        {!connected && !waiting && (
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
          {link.error && <ErrorNotice inline testId="tunnel-error" error={explain(link.error, i18n, t('quickConnect.errors.relayLost'))} />}
        </div>
      )}

      <ReconnectProgress />

      {waiting ? (
        <div class="qc-connected qc-paused" data-testid="qc-waiting">
          <p class="field-hint warn">
            <Icon name="info" size={14} /> {t('quickConnect.reconnect.addressPaused', { game: gameName || exposed.name })}
          </p>
          <AddressList
            gameName={exposed.name}
            addresses={addresses}
            relayName={relayName}
            country={result?.proxyCountry || session?.proxyCountry}
            paused
          />
        </div>
      ) : connected ? (
        <div class="qc-connected">
          {otherGameShown && (
            <div class="qc-banner info" data-testid="qc-other-game">
              <Icon name="info" size={16} />
              <span>{t('quickConnect.otherGame', { exposed: exposed.name || exposed.id, selected: gameName })}</span>
              <button
                type="button"
                class="btn btn-small btn-secondary"
                data-testid="qc-switch-game"
                disabled={busy || disconnecting}
                onClick={() => run(async () => {
                  if (await disconnect()) await action.connect();
                })}
              >
                {t('quickConnect.openInstead', { game: gameName })}
              </button>
            </div>
          )}
          <AddressList
            gameName={exposed.name}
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
              gameId={exposed.id || gameId}
              protocol={otherGameShown ? undefined : status?.protocol}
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
            disabled={busy || offline}
            onClick={() => run(() => action.connect())}
          >
            {busy ? <Spinner small /> : <Icon name="bolt" size={20} />}
            {busy ? t('quickConnect.connecting') : t('quickConnect.connect')}
          </button>
          {offline ? (
            <p class="field-hint warn qc-hint" data-testid="qc-offline">{t('quickConnect.offline')}</p>
          ) : (
            <p class="muted small qc-hint">{t('quickConnect.hint')}</p>
          )}
        </div>
      )}

      {message?.kind === 'progress' && (
        <div class="qc-message" role="status" data-testid="quick-connect-progress">
          <Spinner small />
          <span>{t(message.key, message.params)}</span>
        </div>
      )}
      {message?.kind === 'error' && <ErrorNotice testId="quick-connect-error" error={panelError(message, i18n)} />}

      {gameId.startsWith('minecraft') && <LocalServersShortcut />}
    </Card>
  );
}
