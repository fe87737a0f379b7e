import { describe, expect, it } from 'vitest';
import { tokenRemainingTime } from './tokenTime';

const now = Date.parse('2026-12-15T12:00:00Z');
const at = (ms: number) => new Date(now + ms).toISOString();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('tokenRemainingTime', () => {
  it.each([
    ['no expiry', '', { key: 'dashboard.token.time.permanent' }],
    ['unreadable expiry', 'soon', { key: 'dashboard.token.time.permanent' }],
    ['passed', at(-MIN), { key: 'dashboard.token.time.expired' }],
    ['exactly now', at(0), { key: 'dashboard.token.time.expired' }],
    ['a year or more', at(365 * DAY), { key: 'dashboard.token.time.permanent' }],
    ['just under a year', at(365 * DAY - MIN), { key: 'dashboard.token.time.days', count: 365 }],
    // A week-long forward a moment after it was made.
    ['a week less a few seconds', at(7 * DAY - 5000), { key: 'dashboard.token.time.days', count: 7 }],
    ['three days and a bit', at(3 * DAY + 5 * HOUR), { key: 'dashboard.token.time.days', count: 3 }],
    ['three and a half days and more', at(3 * DAY + 13 * HOUR), { key: 'dashboard.token.time.days', count: 4 }],
    ['one day', at(DAY), { key: 'dashboard.token.time.days', count: 1 }],
    ['23 hours 59 minutes', at(DAY - MIN), { key: 'dashboard.token.time.days', count: 1 }],
    ['23 hours 20 minutes', at(DAY - 40 * MIN), { key: 'dashboard.token.time.hours', count: 23 }],
    ['59 minutes 59 seconds', at(HOUR - 1000), { key: 'dashboard.token.time.hours', count: 1 }],
    ['42 minutes', at(42 * MIN + 1000), { key: 'dashboard.token.time.minutes', count: 42 }],
    ['seconds', at(10_000), { key: 'dashboard.token.time.minutes', count: 1 }],
  ])('%s', (_name, expiresAt, expected) => {
    expect(tokenRemainingTime(expiresAt, now)).toEqual(expected);
  });
});
