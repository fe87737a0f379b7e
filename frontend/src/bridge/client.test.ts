import { describe, expect, it } from 'vitest';
import { CONNECTION_LOST, WebSocketBridge, type SocketLike } from './client';

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: string[] = [];
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.drop();
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
  answer(message: unknown) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
}

function setup() {
  const sockets: FakeSocket[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const bridge = new WebSocketBridge({
    url: 'ws://127.0.0.1:1/bridge',
    createSocket: () => {
      const s = new FakeSocket();
      sockets.push(s);
      return s;
    },
    backoffMs: [100, 400],
    setTimer: (fn, ms) => timers.push({ fn, ms }),
    clearTimer: () => {},
  });
  return { bridge, sockets, timers };
}

describe('WebSocketBridge', () => {
  it('sends calls queued before the socket opened and matches answers by id', async () => {
    const { bridge, sockets } = setup();
    const version = bridge.call('GetAppVersion');
    const token = bridge.call('DeleteToken', 7);
    expect(sockets[0].sent).toEqual([]);
    sockets[0].open();
    const sent = sockets[0].sent.map((m) => JSON.parse(m));
    expect(sent).toEqual([
      { id: 1, op: 'GetAppVersion', args: [] },
      { id: 2, op: 'DeleteToken', args: [7] },
    ]);
    sockets[0].answer({ id: 2, error: 'failed to delete token with status 404: gone' });
    sockets[0].answer({ id: 1, result: '1.2.3' });
    await expect(version).resolves.toBe('1.2.3');
    await expect(token).rejects.toThrow('failed to delete token with status 404: gone');
  });

  it('delivers events to subscribers until they unsubscribe', () => {
    const { bridge, sockets } = setup();
    sockets[0].open();
    const seen: unknown[] = [];
    const off = bridge.subscribe('reconnect:tick', (p) => seen.push(p));
    sockets[0].answer({ event: 'reconnect:tick', payload: { remaining: 295, total: 300 } });
    sockets[0].answer({ event: 'reconnect:success', payload: null });
    off();
    sockets[0].answer({ event: 'reconnect:tick', payload: { remaining: 290, total: 300 } });
    expect(seen).toEqual([{ remaining: 295, total: 300 }]);
  });

  it('fails calls in flight when the socket drops and reconnects with growing delays', async () => {
    const { bridge, sockets, timers } = setup();
    sockets[0].open();
    const inFlight = bridge.call('GetTokens');
    sockets[0].drop();
    await expect(inFlight).rejects.toThrow(CONNECTION_LOST);
    expect(timers.map((t) => t.ms)).toEqual([100]);

    // A call made while disconnected waits for the next socket.
    const later = bridge.call('GetAppRegion');
    timers[0].fn();
    sockets[1].drop();
    timers[1].fn();
    expect(timers.map((t) => t.ms)).toEqual([100, 400]);
    sockets[2].open();
    expect(JSON.parse(sockets[2].sent[0])).toMatchObject({ op: 'GetAppRegion' });
    sockets[2].answer({ id: JSON.parse(sockets[2].sent[0]).id, result: 'eu' });
    await expect(later).resolves.toBe('eu');
    // A successful open resets the back-off.
    sockets[2].drop();
    expect(timers[2].ms).toBe(100);
  });
});
