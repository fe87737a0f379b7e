import { describe, expect, it } from 'vitest';
import { callbackPort } from './browserSignIn';

describe('callbackPort', () => {
  it.each([
    ['https://api.test/api/v1/auth/google/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A43117&state=ab', 43117],
    ['https://api.test/start?state=1&redirect_uri=http://127.0.0.1:8080', 8080],
    ['https://api.test/start?redirect_uri=http%3A%2F%2F127.0.0.1', null],
    ['https://api.test/start', null],
    ['not a url', null],
  ])('%s', (url, port) => {
    expect(callbackPort(url)).toBe(port);
  });
});
