import { describe, expect, it } from 'vitest';
import { alternativeRelay, rankRelays } from './relayRanking';
import type { APIProxyInfo, QuickConnectProxyPing } from '../bridge/records';

const ping = (proxyId: string, pingMs: number | undefined, connectedClients = 0, reachable = true): QuickConnectProxyPing => ({
  proxyId, name: `Relay ${proxyId}`, ipAddress: '127.0.0.1', port: 1, pingPort: 1, reachable, pingMs,
  connectedClients, successfulTests: reachable ? 3 : 0, failedTests: reachable ? 0 : 3,
});
const relay = (proxyId: string, status: string): APIProxyInfo => ({ proxyId, name: proxyId, ipAddress: '', port: 1, status });

const example = [ping('A', 40), ping('B', 45), ping('C', 30, 10)];

describe('relay ranking', () => {
  it('ranks by ping plus load penalty: A, B, C', () => {
    expect(rankRelays(example).map((p) => p.proxyId)).toEqual(['A', 'B', 'C']);
  });

  it.each([
    ['A', 'B'],
    ['C', 'B'],
    ['B', 'A'],
  ])('connected to %s the alternative is %s', (current, expected) => {
    expect(alternativeRelay(example, current)?.proxyId).toBe(expected);
  });

  it('caps the penalty at 80 ms, then orders by ping, then id; a reachable relay sent without a ping took 0 ms', () => {
    const pings = [ping('Z', undefined), ping('D', 10, 20), ping('E', 50, 5), ping('F', 90), ping('G', 90)];
    // D: 10 + 80 = 90, E: 50 + 40 = 90, F: 90, G: 90 → D and E by ping, F and G by id; Z (0 ms) first.
    expect(rankRelays(pings).map((p) => p.proxyId)).toEqual(['Z', 'D', 'E', 'F', 'G']);
  });

  it('leaves out unreachable relays and those the catalogue does not list online', () => {
    const pings = [ping('A', 10), ping('B', 20, 0, false), ping('C', 30), ping('D', 40)];
    const catalogue = [relay('A', 'online'), relay('B', 'online'), relay('C', 'maintenance')];
    expect(rankRelays(pings, catalogue).map((p) => p.proxyId)).toEqual(['A']);
    expect(alternativeRelay(pings, 'A', catalogue)).toBeNull();
    expect(alternativeRelay(pings, 'X', catalogue)?.proxyId).toBe('A');
  });
});
