// When re-establishing the tunnel takes long although the internet works, offer another relay: 30 seconds after
// reconnecting began, then every 15 seconds until there is something to offer, once per reconnecting period.
import { useEffect, useRef } from 'preact/hooks';
import type { APIHealthEvent, ConnectionStatus } from '../../bridge/records';
import { useBridge, useShell, useT } from '../../app/context';
import { useConnection } from '../../app/connection';
import { alternativeRelay } from '../../logic/relayRanking';

export const LONG_RECONNECT_MS = 30_000;
export const LONG_RECONNECT_RETRY_MS = 15_000;

export function useLongReconnectOffer({ status, health, recreateOn }: {
  status: ConnectionStatus;
  health: APIHealthEvent | null;
  recreateOn(relay: string, tokenId: number | undefined): void;
}) {
  const bridge = useBridge();
  const shell = useShell();
  const t = useT();
  const connection = useConnection();
  const latest = useRef({ connection, recreateOn, t, shell });
  latest.current = { connection, recreateOn, t, shell };

  const reconnecting = status.reconnecting && !status.connected;
  const internet = health?.hasInternet !== false;
  const active = reconnecting && internet;
  // One offer per reconnecting period: the flag is cleared when the period ends.
  const offered = useRef(false);
  const since = useRef(0);

  useEffect(() => {
    if (reconnecting) since.current = Date.now();
    else offered.current = false;
  }, [reconnecting]);

  useEffect(() => {
    if (!active || offered.current) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout>;

    const attempt = async () => {
      if (stopped || offered.current) return;
      const { connection: conn } = latest.current;
      const session = conn.session ?? (await bridge.call('LoadSession').catch(() => null));
      const relay = conn.result?.proxyId || session?.proxyId;
      const tokenId = conn.result?.tokenId || session?.tokenId;
      let alt = null;
      if (relay && tokenId) {
        const [pings, catalogue] = await Promise.all([
          bridge.call('GetQuickConnectProxyPings').catch(() => []),
          bridge.call('GetProxies').catch(() => undefined),
        ]);
        alt = alternativeRelay(pings, relay, catalogue);
      }
      if (stopped) return;
      if (!alt) {
        timer = setTimeout(attempt, LONG_RECONNECT_RETRY_MS);
        return;
      }
      offered.current = true;
      const { shell: sh, t: tr } = latest.current;
      const ok = await sh.confirm(tr('quickConnect.confirm.reconnectFailed', { name: alt.name || alt.proxyId, ping: alt.pingMs ?? '?' }));
      if (ok) latest.current.recreateOn(alt.proxyId, tokenId);
    };

    timer = setTimeout(attempt, Math.max(0, since.current + LONG_RECONNECT_MS - Date.now()));
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [active, bridge]);
}
