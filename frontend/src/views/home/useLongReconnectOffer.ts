// Wires the long re-establishment offer to the panel: the tunnel state in, a confirmation and a move out.
import { useEffect, useRef } from 'preact/hooks';
import type { APIHealthEvent, ConnectionStatus, QuickConnectProxyPing } from '../../bridge/records';
import { useBridge, useShell, useT } from '../../app/context';
import { useConnection } from '../../app/connection';
import { LongReconnectOffer } from '../../logic/longReconnect';
import { alternativeRelay } from '../../logic/relayRanking';

interface Found {
  alt: QuickConnectProxyPing;
  tokenId: number;
}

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
  const watcher = useRef<LongReconnectOffer<Found> | null>(null);

  useEffect(() => {
    const offer = new LongReconnectOffer<Found>({
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      find: async () => {
        const { connection: conn } = latest.current;
        const session = conn.session ?? (await bridge.call('LoadSession').catch(() => null));
        const relay = conn.result?.proxyId || session?.proxyId;
        const tokenId = conn.result?.tokenId || session?.tokenId;
        if (!relay || !tokenId) return null;
        const [pings, catalogue] = await Promise.all([
          bridge.call('GetQuickConnectProxyPings').catch(() => [] as QuickConnectProxyPing[]),
          bridge.call('GetProxies').catch(() => undefined),
        ]);
        const alt = alternativeRelay(pings, relay, catalogue);
        return alt ? { alt, tokenId } : null;
      },
      offer: ({ alt, tokenId }) => {
        const { shell: sh, t: tr } = latest.current;
        void sh
          .confirm(tr('quickConnect.confirm.reconnectFailed', { name: alt.name || alt.proxyId, ping: alt.pingMs ?? '?' }))
          .then((ok) => ok && latest.current.recreateOn(alt.proxyId, tokenId));
      },
    });
    watcher.current = offer;
    return () => offer.dispose();
  }, [bridge]);

  const reconnecting = status.reconnecting && !status.connected;
  const internet = health?.hasInternet !== false;
  useEffect(() => {
    watcher.current?.update(reconnecting, internet);
  }, [reconnecting, internet]);
}
