import { describe, expect, it } from 'vitest';
import { GONE_AFTER_FAILURES, LinkWatch } from './linkWatch';
import type { LinkState } from '../bridge/client';

// Each failed attempt of the bridge is a "connecting" followed by a "closed".
const run = (states: LinkState[]) => {
  const watch = new LinkWatch();
  for (const s of states) watch.set(s);
  return watch.view();
};
const failedAttempts = (n: number): LinkState[] => Array.from({ length: n }, () => ['connecting', 'closed'] as LinkState[]).flat();

describe('LinkWatch', () => {
  it.each<[string, LinkState[], string]>([
    ['the first connect that has not opened yet', ['connecting', 'closed', 'connecting'], 'ok'],
    ['an open link', ['connecting', 'open'], 'ok'],
    ['a drop right after opening', ['connecting', 'open', 'closed'], 'lost'],
    ['a drop with a few failed attempts', ['connecting', 'open', 'closed', ...failedAttempts(GONE_AFTER_FAILURES - 1)], 'lost'],
    ['a client that stopped answering', ['connecting', 'open', 'closed', ...failedAttempts(GONE_AFTER_FAILURES)], 'gone'],
    ['a client that came back', ['connecting', 'open', 'closed', ...failedAttempts(GONE_AFTER_FAILURES), 'connecting', 'open'], 'ok'],
    ['a second drop counted afresh', ['connecting', 'open', 'closed', ...failedAttempts(GONE_AFTER_FAILURES), 'open', 'closed'], 'lost'],
  ])('%s', (_name, states, view) => {
    expect(run(states)).toBe(view);
  });
});
