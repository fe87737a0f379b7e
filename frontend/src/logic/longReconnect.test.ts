import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LongReconnectOffer } from './longReconnect';

describe('LongReconnectOffer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function make(answers: (string | null)[]) {
    const searches: number[] = [];
    const offers: string[] = [];
    const start = Date.now();
    const watcher = new LongReconnectOffer<string>({
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      find: async () => {
        searches.push(Date.now() - start);
        return answers.length ? answers.shift()! : null;
      },
      offer: (relay) => offers.push(relay),
    });
    return { watcher, searches, offers };
  }

  it('offers 30 s after reconnecting began, retrying every 15 s, once per period', async () => {
    const { watcher, searches, offers } = make([null, null, 'B', 'C']);
    watcher.update(true, true);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(searches).toEqual([]);
    await vi.advanceTimersByTimeAsync(1 + 15_000 + 15_000);
    expect(searches).toEqual([30_000, 45_000, 60_000]);
    expect(offers).toEqual(['B']);
    // Still the same period: nothing more, however long it lasts.
    watcher.update(true, true);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(offers).toEqual(['B']);
    // A new period may offer again.
    watcher.update(false, true);
    watcher.update(true, true);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(searches.length).toBe(3);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(offers).toEqual(['B', 'C']);
    expect(searches.length).toBe(4);
  });

  it('offers nothing while the internet is down or after the tunnel came back', async () => {
    const { watcher, offers, searches } = make(['B', 'B']);
    watcher.update(true, false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(searches).toEqual([]);
    // Internet back 60 s into the period: the 30 s have long passed, so it looks at once.
    watcher.update(true, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(offers).toEqual(['B']);

    const second = make(['B']);
    second.watcher.update(true, true);
    await vi.advanceTimersByTimeAsync(10_000);
    second.watcher.update(false, true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(second.searches).toEqual([]);
    expect(second.offers).toEqual([]);
  });
});
