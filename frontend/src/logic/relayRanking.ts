// Which relay to offer when the current one does not serve: the measured relays ranked by ping plus a load penalty.
import type { APIProxyInfo, QuickConnectProxyPing } from '../bridge/records';

const PENALTY_PER_CLIENT_MS = 8;
const PENALTY_CAP_MS = 80;

// The client leaves out a ping of 0 ms (a relay next door), so a reachable relay without one measured 0 ms.
function hasPing(p: QuickConnectProxyPing): boolean {
  return p.reachable;
}

function score(p: QuickConnectProxyPing): number {
  return (p.pingMs ?? 0) + Math.min(PENALTY_PER_CLIENT_MS * (p.connectedClients ?? 0), PENALTY_CAP_MS);
}

// Reachable relays (and, with a catalogue, only those it lists "online"), best first; a missing ping ranks last.
export function rankRelays(pings: QuickConnectProxyPing[], catalogue?: APIProxyInfo[]): QuickConnectProxyPing[] {
  const online = catalogue ? new Set(catalogue.filter((r) => r.status === 'online').map((r) => r.proxyId)) : null;
  return pings
    .filter((p) => p.reachable && (!online || online.has(p.proxyId)))
    .sort((a, b) => {
      const pa = hasPing(a);
      const pb = hasPing(b);
      if (pa !== pb) return pa ? -1 : 1;
      if (pa && pb) {
        if (score(a) !== score(b)) return score(a) - score(b);
        if ((a.pingMs ?? 0) !== (b.pingMs ?? 0)) return (a.pingMs ?? 0) - (b.pingMs ?? 0);
      }
      return a.proxyId < b.proxyId ? -1 : a.proxyId > b.proxyId ? 1 : 0;
    });
}

// The second-ranked relay when it is not the current one, else the best relay other than the current one. The
// second rather than the first: the first is usually where quick connect already went.
export function alternativeRelay(
  pings: QuickConnectProxyPing[],
  currentProxyId: string | undefined,
  catalogue?: APIProxyInfo[],
): QuickConnectProxyPing | null {
  const ranked = rankRelays(pings, catalogue);
  if (ranked.length > 1 && ranked[1].proxyId !== currentProxyId) return ranked[1];
  return ranked.find((p) => p.proxyId !== currentProxyId) ?? null;
}
