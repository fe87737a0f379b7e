// Rules of the port forward list: tabs, and whether a token may be revoked.
import type { APIProxyInfo, Token } from '../bridge/records';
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
