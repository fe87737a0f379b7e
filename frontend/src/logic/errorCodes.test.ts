import { describe, expect, it } from 'vitest';
import { describeError, explainError } from './errorCodes';
import { translate } from '../i18n/translate';

const catalogues = {
  en: {
    'common.errors.PORT_IN_USE': 'Port {{port}} is already in use.',
    'common.errors.MEMORY_LIMIT_EXCEEDED': 'Too much memory; the maximum is {{max}} MB.',
    'common.errors.WORLD_VERSION_TOO_NEW': 'Saved by a newer version ({{version}}).',
    'common.errors.SESSION_ALREADY_ACTIVE': 'Already active elsewhere.',
    'common.errors.DISK_SPACE_LOW': 'Not enough free disk space.',
  },
  de: { 'common.errors.PORT_IN_USE': 'Port {{port}} ist schon belegt.' },
};
const known = (code: string) => `common.errors.${code}` in catalogues.en;

describe('describeError', () => {
  it.each([
    ['PORT_IN_USE: 25566', 'en', 'Port 25566 is already in use.', 25566, undefined],
    ['PORT_IN_USE: 25566', 'de', 'Port 25566 ist schon belegt.', 25566, undefined],
    ['start failed: MEMORY_LIMIT_EXCEEDED: 8192', 'en', 'Too much memory; the maximum is 8192 MB.', undefined, undefined],
    ['WORLD_VERSION_TOO_NEW: 1.21.4', 'en', 'Saved by a newer version (1.21.4).', undefined, undefined],
    ['SESSION_ALREADY_ACTIVE: used on the laptop', 'en', 'Already active elsewhere.', undefined, 'used on the laptop'],
    ['DISK_SPACE_LOW', 'en', 'Not enough free disk space.', undefined, undefined],
  ])('%s (%s) shows the localized message', (text, locale, message, port, details) => {
    const shown = describeError(text, (k, p) => translate(catalogues, locale, k, p), known);
    expect(shown.message).toBe(message);
    expect(shown.port).toBe(port);
    expect(shown.details).toBe(details);
  });

  it.each([
    'failed to get proxies: request failed: connection refused',
    'UNKNOWN_THING: happened',
    'TCP port closed',
  ])('shows %s as it came', (text) => {
    const shown = describeError(text, (k, p) => translate(catalogues, 'en', k, p), known);
    expect(shown).toEqual({ message: text });
  });

  it('takes the first known code of the text', () => {
    const shown = describeError(
      'NOT_A_CODE_WE_KNOW then SESSION_ALREADY_ACTIVE then DISK_SPACE_LOW',
      (k, p) => translate(catalogues, 'en', k, p),
      known,
    );
    expect(shown.code).toBe('SESSION_ALREADY_ACTIVE');
  });
});

describe('explainError', () => {
  const t = (k: string, p?: Record<string, string | number>) => translate({ en: { ...catalogues.en, 'common.errors.unexpected': 'Something went wrong.' } }, 'en', k, p);
  const login401 = 'login failed with status 401: {"message":"invalid email or password","code":"INVALID_CREDENTIALS","requestId":"r1"}';
  const withCredentials = (code: string) => known(code) || code === 'INVALID_CREDENTIALS';
  const tWithCredentials = (k: string, p?: Record<string, string | number>) =>
    k === 'common.errors.INVALID_CREDENTIALS' ? 'Check your email and password.' : t(k, p);

  it.each([
    // A known code anywhere in the text, also inside the service's JSON body: its sentence, the text as details.
    [login401, undefined, 'Check your email and password.', login401, 'INVALID_CREDENTIALS'],
    ['PORT_IN_USE: 25566', undefined, 'Port 25566 is already in use.', 'PORT_IN_USE: 25566', 'PORT_IN_USE'],
    // No known code: the caller's sentence, else the general one; the text stays one click away.
    ['failed to get proxies: request failed: Couldn\'t connect', 'Could not connect.', 'Could not connect.', 'failed to get proxies: request failed: Couldn\'t connect', undefined],
    ['no file chooser', undefined, 'Something went wrong.', 'no file chooser', undefined],
    // Nothing to add: no details.
    ['', 'Could not connect.', 'Could not connect.', undefined, undefined],
  ])('%s', (text, fallback, message, raw, code) => {
    const explained = explainError(text, tWithCredentials, withCredentials, fallback);
    expect(explained.message).toBe(message);
    expect(explained.raw).toBe(raw);
    expect(explained.code).toBe(code);
  });
});
