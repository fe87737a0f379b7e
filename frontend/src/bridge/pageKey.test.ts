import { describe, expect, it } from 'vitest';
import { bridgeProtocols, takePageKey } from './pageKey';

function place(hash: string, stored: string | null = null) {
  const values = new Map<string, string>(stored ? [['tarnwick:bridge-key', stored]] : []);
  let cleared = false;
  return {
    hash,
    storage: { getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v) },
    clearHash: () => { cleared = true; },
    cleared: () => cleared,
    stored: () => values.get('tarnwick:bridge-key'),
  };
}

describe('the page key', () => {
  it('comes from the fragment once, is kept for reloads and leaves the address bar', () => {
    const first = place('#a1b2c3');
    expect(takePageKey(first)).toBe('a1b2c3');
    expect(first.cleared()).toBe(true);
    expect(first.stored()).toBe('a1b2c3');

    const reload = place('', 'a1b2c3');
    expect(takePageKey(reload)).toBe('a1b2c3');
    expect(reload.cleared()).toBe(false);
  });

  it('ignores a fragment that is not a key', () => {
    expect(takePageKey(place('#<script>', 'kept'))).toBe('kept');
  });

  it('is offered as a subprotocol beside the bridge protocol', () => {
    expect(bridgeProtocols('abc')).toEqual(['tarnwick', 'tarnwick-secret.abc']);
  });
});
