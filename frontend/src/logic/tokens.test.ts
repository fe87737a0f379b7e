import { describe, expect, it } from 'vitest';
import { checkRevocation, formatTokenPorts, tokensOfTab } from './tokens';
import type { Token } from '../bridge/records';

const now = Date.parse('2026-12-15T12:00:00Z');
const token = (id: number, status: string, expiresInMin: number | null): Token => ({
  id, jti: '', status, proxyId: 'eu-1', ports: [{ protocol: 'tcp', port: 25565 }, { protocol: 'udp', port: 19132 }],
  expiresAt: expiresInMin === null ? '' : new Date(now + expiresInMin * 60_000).toISOString(),
  allowAnyNonPrivileged: false, maxPorts: 2, createdAt: '', isActive: status === 'active', reservedByCloudServer: false,
});

describe('token tabs', () => {
  it('splits by status', () => {
    const tokens = [token(1, 'active', 5), token(2, 'expired', -5), token(3, 'revoked', 5), token(4, 'pending', 5)];
    expect(tokensOfTab(tokens, 'active').map((t) => t.id)).toEqual([1]);
    expect(tokensOfTab(tokens, 'completed').map((t) => t.id)).toEqual([2, 3]);
    expect(tokensOfTab(tokens, 'all').map((t) => t.id)).toEqual([1, 2, 3, 4]);
  });
});

describe('checkRevocation', () => {
  it.each([
    ['the connected token', token(1, 'active', 10), 'pro', true, { allowed: false, reason: 'inUse' }],
    ['the same token once disconnected', token(1, 'active', 10), 'pro', false, { allowed: true }],
    ['free plan, 61 minutes ahead', token(2, 'active', 61.5), 'free', true, { allowed: false, reason: 'freePlan', minutesLeft: 61 }],
    ['unknown plan counts as free', token(2, 'active', 600), undefined, false, { allowed: false, reason: 'freePlan', minutesLeft: 600 }],
    ['free plan, 60 minutes ahead', token(2, 'active', 60.9), 'free', true, { allowed: true }],
    ['free plan, no expiry', token(2, 'active', null), 'free', true, { allowed: true }],
    ['paid plan, long token', token(2, 'active', 9000), 'pro', true, { allowed: true }],
  ])('%s', (_name, t, planSlug, connected, expected) => {
    expect(checkRevocation(t, { planSlug, connected, currentTokenId: 1, now })).toEqual(expected);
  });

  it('lists ports as the protocol in capitals and the port', () => {
    expect(formatTokenPorts(token(1, 'active', 1))).toBe('TCP:25565, UDP:19132');
  });
});
