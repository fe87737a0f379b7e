import { describe, expect, it } from 'vitest';
import { connectionPill, healthBannerText } from './connectionState';
import type { APIHealthEvent } from '../bridge/records';

const health = (status: string, message = ''): APIHealthEvent => ({ status, message, lastCheck: '', hasInternet: status !== 'offline' });

describe('connectionPill', () => {
  it.each([
    [{ connected: true, reconnecting: false }, health('offline'), 'on'],
    [{ connected: false, reconnecting: true }, health('online'), 'wait'],
    // No tunnel while the service is fine is no outage.
    [{ connected: false, reconnecting: false }, health('online'), 'idle'],
    [{ connected: false, reconnecting: false }, null, 'idle'],
    [{ connected: false, reconnecting: false }, health('offline'), 'off'],
    [{ connected: false, reconnecting: false }, health('maintenance'), 'off'],
  ])('%j with %j reads %s', (status, h, state) => {
    expect(connectionPill(status, h).state).toBe(state);
  });

  it('names the reason of an outage', () => {
    expect(connectionPill({ connected: false, reconnecting: false }, health('offline')).key).toBe('connect.state.noInternet');
    expect(connectionPill({ connected: false, reconnecting: false }, health('maintenance')).key).toBe('connect.state.serviceDown');
  });
});

describe('healthBannerText', () => {
  it.each([
    [null, null],
    [health('online', 'Service is available'), null],
    [health('unknown'), null],
    // The message only repeats the title: it is not shown twice.
    [health('offline', 'No internet connection'), { titleKey: 'apiHealth.offline.title', hintKey: 'apiHealth.offline.hint', detail: undefined }],
    [health('maintenance', 'The service is under maintenance.'), { titleKey: 'apiHealth.maintenance.title', hintKey: 'apiHealth.maintenance.hint', detail: undefined }],
    [health('degraded', 'Slow answers'), { titleKey: 'apiHealth.unknown.title', hintKey: 'apiHealth.unknown.hint', detail: 'Slow answers' }],
  ])('%j', (h, text) => {
    expect(healthBannerText(h)).toEqual(text);
  });
});
