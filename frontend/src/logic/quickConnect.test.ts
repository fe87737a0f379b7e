import { describe, expect, it } from 'vitest';
import { QuickConnectAction, type PanelMessage } from './quickConnect';
import { BridgeCallError, type Bridge } from '../bridge/client';
import type { APIProxyInfo, QuickConnectResult } from '../bridge/records';

const result = { success: true, proxyId: 'eu-1', externalAddress: '203.0.113.5:30001' } as QuickConnectResult;

// Answers QuickConnectMinecraftWithOptions from a script: an error text fails the call, anything else succeeds.
function harness(script: (string | null)[], opts: { confirm?: boolean[]; choice?: string; catalogue?: APIProxyInfo[]; running?: boolean } = {}) {
  const calls: { op: string; args: unknown[] }[] = [];
  const confirms: string[] = [];
  const shown: (PanelMessage | null)[] = [];
  const answers = [...(opts.confirm ?? [])];
  let choice = opts.choice ?? 'random';
  let connected: QuickConnectResult | null = null;
  const call = (async (op: string, ...args: unknown[]) => {
    calls.push({ op, args });
    if (op === 'QuickConnectMinecraftWithOptions') {
      const next = script.shift();
      if (next) throw new BridgeCallError(next, op);
      return result;
    }
    if (op === 'GetActiveSessions') return { sessions: [] };
    return null;
  }) as unknown as Bridge['call'];
  const action = new QuickConnectAction({
    call,
    confirm: async (key) => {
      confirms.push(key);
      return answers.shift() ?? false;
    },
    show: (m) => shown.push(m),
    choice: () => choice,
    choose: (r) => {
      choice = r;
    },
    catalogue: () => opts.catalogue ?? [{ proxyId: 'eu-1', name: 'Frankfurt', ipAddress: '', port: 1, status: 'online' }],
    game: () => ({ name: 'Minecraft', running: opts.running ?? true, port: 25565 }),
    connected: (r) => {
      connected = r;
    },
  });
  const qc = () => calls.filter((c) => c.op === 'QuickConnectMinecraftWithOptions').map((c) => c.args[0]);
  return { action, calls, confirms, shown, qc, connected: () => connected, choice: () => choice };
}

describe('quick connect action', () => {
  it('connects with the chosen relay, then looks up the sessions', async () => {
    const h = harness([null], { choice: 'eu-1' });
    await h.action.connect();
    expect(h.qc()).toEqual([{ proxyId: 'eu-1', forceNewToken: false }]);
    expect(h.calls.map((c) => c.op)).toEqual(['QuickConnectMinecraftWithOptions', 'GetActiveSessions']);
    expect(h.shown[0]).toEqual({ kind: 'progress', key: 'quickConnect.status.connecting' });
    expect(h.connected()).toBe(result);
  });

  it('does nothing without a running game but say so', async () => {
    const h = harness([null], { running: false });
    await h.action.connect();
    expect(h.calls).toEqual([]);
    expect(h.shown).toEqual([{ kind: 'error', key: 'quickConnect.status.serverNotRunning', params: { game: 'Minecraft' } }]);
  });

  it('offers automatic choice for a relay that is not online, and runs forced with "random"', async () => {
    const catalogue = [{ proxyId: 'eu-2', name: 'Warsaw', ipAddress: '', port: 1, status: 'offline' }];
    const h = harness([null], { choice: 'eu-2', catalogue, confirm: [true] });
    await h.action.connect();
    expect(h.confirms).toEqual(['quickConnect.confirm.serverUnavailable']);
    expect(h.qc()).toEqual([{ proxyId: 'random', forceNewToken: true }]);
    expect(h.choice()).toBe('random');
    expect(h.shown[0]).toEqual({ kind: 'progress', key: 'quickConnect.status.recreating' });
  });

  it.each([
    ['QUICK_CONNECT_TOKEN_RESERVED', 'quickConnect.confirm.cloudTokenReserved', 'eu-1'],
    ['QUICK_CONNECT_TOKEN_IN_USE: SESSION_ALREADY_ACTIVE: elsewhere', 'quickConnect.confirm.tokenInUse', 'eu-1'],
    ['SESSION_ALREADY_ACTIVE: elsewhere', 'quickConnect.confirm.tokenInUse', 'eu-1'],
    ['failed to connect to proxy: selected proxy went offline', 'quickConnect.confirm.serverUnavailable', 'random'],
    ['selected proxy not found', 'quickConnect.confirm.serverUnavailable', 'random'],
  ])('%s asks (%s) and retries forced on %s', async (error, key, relay) => {
    const h = harness([error, null], { choice: 'eu-1', confirm: [true] });
    await h.action.connect();
    expect(h.confirms).toEqual([key]);
    expect(h.qc()).toEqual([
      { proxyId: 'eu-1', forceNewToken: false },
      { proxyId: relay, forceNewToken: true },
    ]);
  });

  it('declined confirmations stop; forced SESSION_ALREADY_ACTIVE and offline texts on "random" are shown', async () => {
    const declined = harness(['QUICK_CONNECT_TOKEN_RESERVED'], { choice: 'eu-1', confirm: [false] });
    await declined.action.connect();
    expect(declined.qc().length).toBe(1);

    const forced = harness(['QUICK_CONNECT_TOKEN_RESERVED', 'SESSION_ALREADY_ACTIVE: x'], { confirm: [true, true] });
    await forced.action.connect();
    expect(forced.confirms).toEqual(['quickConnect.confirm.cloudTokenReserved']);
    expect(forced.shown.at(-1)).toEqual({ kind: 'error', text: 'SESSION_ALREADY_ACTIVE: x' });

    const random = harness(['no online proxies available']);
    await random.action.connect();
    expect(random.confirms).toEqual([]);
    expect(random.shown.at(-1)).toEqual({ kind: 'error', key: 'quickConnect.errors.noRelay', text: 'no online proxies available' });
  });

  // Each failure gets a sentence of its own, with the client's text kept for the details.
  it.each([
    ['PORT_LIMIT_EXCEEDED: 3 of 3', { kind: 'error', key: 'quickConnect.errors.portLimitExceeded', text: 'PORT_LIMIT_EXCEEDED: 3 of 3' }],
    ['no reachable proxies available', { kind: 'error', key: 'quickConnect.errors.noRelay', text: 'no reachable proxies available' }],
    // The service itself is out of reach: its code explains it, not the relay sentence.
    ['failed to get proxies: request failed: SERVICE_UNREACHABLE: GET x: refused', { kind: 'error', text: 'failed to get proxies: request failed: SERVICE_UNREACHABLE: GET x: refused' }],
    ['failed to connect to proxy: tls handshake', { kind: 'error', text: 'failed to connect to proxy: tls handshake' }],
  ])('shows %s', async (text, shown) => {
    const h = harness([text]);
    await h.action.connect();
    expect(h.shown.at(-1)).toEqual(shown);
  });

  it('ignores a second connect while one runs', async () => {
    const h = harness([null, null]);
    await Promise.all([h.action.connect(), h.action.connect()]);
    expect(h.qc().length).toBe(1);
  });

  it('recreates on another relay: disconnect, delete the old token, connect forced there', async () => {
    const h = harness([null]);
    await h.action.recreateOn('eu-2', 41);
    expect(h.calls.map((c) => [c.op, ...c.args])).toEqual([
      ['DisconnectFromProxy'],
      ['DeleteToken', 41],
      ['QuickConnectMinecraftWithOptions', { proxyId: 'eu-2', forceNewToken: true }],
      ['GetActiveSessions'],
    ]);
    expect(h.choice()).toBe('eu-2');
  });
});
