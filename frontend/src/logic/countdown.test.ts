import { describe, expect, it } from 'vitest';
import { formatMinutesSeconds, secondsLeft } from './countdown';

describe('countdown between reports', () => {
  it.each([
    [300, 0, 0, 300],
    [300, 0, 999, 300],
    [300, 0, 1000, 299],
    [300, 0, 4999, 296],
    // A late report never counts below zero, and a clock that went back never counts up.
    [3, 0, 10_000, 0],
    [300, 5000, 0, 300],
  ])('%i s reported at %i, read at %i: %i s', (reported, at, now, left) => {
    expect(secondsLeft(reported, at, now)).toBe(left);
  });

  it.each([
    [245, '4:05'],
    [59, '0:59'],
    [0, '0:00'],
  ])('%i s reads %s', (seconds, text) => {
    expect(formatMinutesSeconds(seconds)).toBe(text);
  });
});
