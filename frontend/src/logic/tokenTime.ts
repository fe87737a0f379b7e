// How long an access token still lives, as a catalogue key and a count.

export interface TimeText {
  key: string;
  count?: number;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export function parseTime(value: string | undefined | null): number | null {
  if (!value || !value.trim()) return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

export function tokenRemainingTime(expiresAt: string | undefined, now: number): TimeText {
  const expiry = parseTime(expiresAt);
  if (expiry === null) return { key: 'dashboard.token.time.permanent' };
  const left = expiry - now;
  if (left <= 0) return { key: 'dashboard.token.time.expired' };
  if (left >= 365 * DAY) return { key: 'dashboard.token.time.permanent' };
  // Counted to the nearest unit, as people read a lifetime: a 7-day forward made a moment ago has 7 days left,
  // not 6 days and 23 hours shown as 6. The unit is the largest that reaches one after rounding.
  const minutes = Math.round(left / MINUTE);
  if (minutes < 60) return { key: 'dashboard.token.time.minutes', count: Math.max(1, minutes) };
  const hours = Math.round(left / HOUR);
  if (hours < 24) return { key: 'dashboard.token.time.hours', count: hours };
  return { key: 'dashboard.token.time.days', count: Math.round(left / DAY) };
}
