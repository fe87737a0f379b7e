import { describe, expect, it } from 'vitest';
import { submitAuth } from './auth';
import { BridgeCallError, type Bridge } from '../bridge/client';

function fakeBridge(answer: (op: string, args: unknown[]) => unknown) {
  const calls: { op: string; args: unknown[] }[] = [];
  const bridge = {
    call: async (op: string, ...args: unknown[]) => {
      calls.push({ op, args });
      return answer(op, args);
    },
  } as unknown as Pick<Bridge, 'call'>;
  return { bridge, calls };
}

const user = { user: { id: 7, email: 'a@b.c' } };

describe('submitAuth', () => {
  it.each([
    ['register', 'a@b.c', '12345', '12345', 'auth.errors.passwordTooShort'],
    ['register', 'a@b.c', 'secret1', 'secret2', 'auth.errors.passwordMismatch'],
    ['register', 'a@b.c', 'abc', 'abd', 'auth.errors.passwordMismatch'],
    ['login', '', '', '', 'auth.errors.emailRequired'],
    ['login', '   ', 'secret', '', 'auth.errors.emailRequired'],
    ['login', 'player', 'secret', '', 'auth.errors.emailInvalid'],
    ['login', 'a@b.c', '', '', 'auth.errors.passwordRequired'],
    ['register', 'a@b.c', '', '', 'auth.errors.passwordRequired'],
  ] as const)('refuses %s of %j / %j / %j without a call', async (mode, email, password, confirmation, key) => {
    const { bridge, calls } = fakeBridge(() => user);
    const outcome = await submitAuth(bridge, mode, { email, password, confirmation });
    expect(outcome).toEqual({ ok: false, key });
    expect(calls).toEqual([]);
  });

  it('registers with a valid password and signs in without the length rule', async () => {
    const { bridge, calls } = fakeBridge(() => user);
    expect(await submitAuth(bridge, 'register', { email: ' a@b.c ', password: '123456', confirmation: '123456' })).toEqual({
      ok: true,
      response: user,
    });
    expect(await submitAuth(bridge, 'login', { email: 'a@b.c', password: '1' })).toMatchObject({ ok: true });
    expect(calls).toEqual([
      { op: 'Register', args: ['a@b.c', '123456'] },
      { op: 'Login', args: ['a@b.c', '1'] },
    ]);
  });

  it('hands the failed call text on with the form sentence to fall back on', async () => {
    const failing = (text: string) => fakeBridge(() => {
      throw new BridgeCallError(text, 'Login');
    }).bridge;
    expect(await submitAuth(failing('login failed with status 401: bad password'), 'login', { email: 'x@y', password: 'y' }))
      .toEqual({ ok: false, text: 'login failed with status 401: bad password', fallbackKey: 'auth.errors.loginFailed' });
    expect(await submitAuth(failing(' '), 'register', { email: 'x@y', password: 'yyyyyy', confirmation: 'yyyyyy' }))
      .toEqual({ ok: false, text: '', fallbackKey: 'auth.errors.registerFailed' });
  });
});
