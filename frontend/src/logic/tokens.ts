// Rules of the port forward list: tabs, and whether a token may be revoked.
import type { APIProxyInfo, GameOption, QuickConnectAddress, Token } from '../bridge/records';
import { parseTime } from './tokenTime';

export type TokenTab = 'active' | 'completed' | 'all';

export function tokensOfTab(tokens: Token[], tab: TokenTab): Token[] {
  if (tab === 'active') return tokens.filter((t) => t.status === 'active');
  if (tab === 'completed') return tokens.filter((t) => t.status === 'expired' || t.status === 'revoked');
  return tokens;
}

export type RevokeCheck =
  | { allowed: true }
  | { allowed: false; reason: 'inUse' }
  | { allowed: false; reason: 'freePlan'; minutesLeft: number };

const FREE_PLAN_REVOKE_LIMIT_MIN = 60;

// The connection's own token cannot go while connected. On the free plan (also when the plan is unknown) a token
// with more than an hour ahead of it stays, so revoking cannot be used to get fresh ports over and over.
export function checkRevocation(
  token: Token,
  opts: { planSlug: string | undefined; connected: boolean; currentTokenId?: number; now: number },
): RevokeCheck {
  if (opts.connected && opts.currentTokenId !== undefined && opts.currentTokenId === token.id) {
    return { allowed: false, reason: 'inUse' };
  }
  const slug = (opts.planSlug || 'free').toLowerCase();
  if (slug !== 'free') return { allowed: true };
  const expiry = parseTime(token.expiresAt);
  if (expiry === null) return { allowed: true };
  const minutesLeft = Math.floor((expiry - opts.now) / 60_000);
  if (minutesLeft > FREE_PLAN_REVOKE_LIMIT_MIN) return { allowed: false, reason: 'freePlan', minutesLeft };
  return { allowed: true };
}

// "TCP:25565, UDP:19132"
export function formatTokenPorts(token: Pick<Token, 'ports'>): string {
  return (token.ports ?? []).map((p) => `${p.protocol.toUpperCase()}:${p.port}`).join(', ');
}

export function relayName(proxyId: string, relays: APIProxyInfo[], fallbackName?: string): string {
  return relays.find((r) => r.proxyId === proxyId)?.name || fallbackName || proxyId;
}

// One public port of a token as the list shows it: the whole address friends use, and where it leads locally.
export interface TokenPortView {
  protocol: string;
  port: number;
  // "relay address:port"; the port alone when the relay's address is unknown.
  address: string;
  // The local address the port was made for, or that the live connection forwards it to.
  localAddress?: string;
  localPort?: number;
}

// The relay's address comes from the catalogue (as quick connect's addresses do), else from the token itself. For
// the token the connection uses, `live` gives the local ports its forwards lead to.
export function tokenPortViews(
  token: Pick<Token, 'id' | 'proxyId' | 'proxyAddress' | 'ports'>,
  relays: APIProxyInfo[],
  live?: { tokenId?: number; addresses: QuickConnectAddress[] },
): TokenPortView[] {
  const host = relays.find((r) => r.proxyId === token.proxyId)?.ipAddress || token.proxyAddress || '';
  const forwards = live && live.tokenId === token.id ? live.addresses : [];
  return (token.ports ?? []).map((p) => {
    const view: TokenPortView = { protocol: p.protocol.toLowerCase(), port: p.port, address: host ? `${host}:${p.port}` : String(p.port) };
    if (p.clientAddress) view.localAddress = p.clientAddress;
    else {
      const forward = forwards.find((a) => a.port === p.port && (!a.protocol || a.protocol.toLowerCase() === view.protocol));
      if (forward?.clientPort) view.localPort = forward.clientPort;
    }
    return view;
  });
}

// Where a new port forward for a game leads on this machine: the game's protocol and its default port on loopback.
export function localTargetFor(game: Pick<GameOption, 'protocol' | 'defaultPort'> | undefined): { protocol: string; address: string } | null {
  if (!game || !(game.defaultPort > 0)) return null;
  const protocol = game.protocol?.toLowerCase() === 'udp' ? 'udp' : 'tcp';
  return { protocol, address: `127.0.0.1:${game.defaultPort}` };
}

// "HOST:PORT" as the service keeps it: a host of letters, digits, dots and hyphens, and a port of 1..65535.
export function validLocalAddress(text: string): boolean {
  const match = /^([A-Za-z0-9.-]+):(\d{1,5})$/.exec(text.trim());
  return Boolean(match) && Number(match![2]) >= 1 && Number(match![2]) <= 65535;
}
