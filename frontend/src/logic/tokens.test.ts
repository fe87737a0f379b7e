import { describe, expect, it } from 'vitest';
import { checkRevocation, formatTokenPorts, localTargetFor, tokenPortViews, tokensOfTab, validLocalAddress } from './tokens';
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

describe('tokenPortViews', () => {
  const relays = [{ proxyId: 'eu-1', name: 'Frankfurt', ipAddress: '203.0.113.5', port: 7000, status: 'online' }];
  const forwards = [{ label: 'Java', protocol: 'tcp', address: '203.0.113.5:25565', host: '203.0.113.5', port: 25565, clientPort: 25570 }];

  it('gives each port its whole address and where it leads', () => {
    const t = { ...token(1, 'active', 60), ports: [{ protocol: 'TCP', port: 25565 }, { protocol: 'udp', port: 19132, clientAddress: '127.0.0.1:19132' }] };
    expect(tokenPortViews(t, relays, { tokenId: 1, addresses: forwards })).toEqual([
      { protocol: 'tcp', port: 25565, address: '203.0.113.5:25565', localPort: 25570 },
      { protocol: 'udp', port: 19132, address: '203.0.113.5:19132', localAddress: '127.0.0.1:19132' },
    ]);
  });

  it.each([
    ['the token\'s own relay address when the catalogue lacks the relay', [], 'relay.example:25565'],
    ['the port alone when no address is known at all', [], '25565'],
  ])('uses %s', (_name, catalogue, address) => {
    const t = { ...token(2, 'active', 60), proxyAddress: address.includes(':') ? 'relay.example' : undefined };
    // Another token's forwards say nothing about this one.
    expect(tokenPortViews(t, catalogue, { tokenId: 1, addresses: forwards })[0]).toEqual({ protocol: 'tcp', port: 25565, address });
  });
});

describe('a new forward for a game', () => {
  it.each([
    [{ protocol: 'tcp', defaultPort: 25565 }, { protocol: 'tcp', address: '127.0.0.1:25565' }],
    [{ protocol: 'UDP', defaultPort: 34197 }, { protocol: 'udp', address: '127.0.0.1:34197' }],
    [{ protocol: 'udp', defaultPort: 0 }, null],
    [undefined, null],
  ])('%j leads to %j', (game, target) => {
    expect(localTargetFor(game)).toEqual(target);
  });

  it.each([
    ['127.0.0.1:25565', true],
    ['my-pc.lan:7777', true],
    ['127.0.0.1', false],
    ['127.0.0.1:0', false],
    ['127.0.0.1:65536', false],
    ['a b:80', false],
  ])('%s is %s as a local address', (text, ok) => {
    expect(validLocalAddress(text)).toBe(ok);
  });
});
