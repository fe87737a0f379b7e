// Sign-in and registration as the form submits them. Registration is checked here first: a refused password never
// reaches the client.
import type { Bridge } from '../bridge/client';
import { errorText } from '../bridge/client';
import type { LoginResponse } from '../bridge/records';

export const MIN_PASSWORD_LENGTH = 6;

export function registrationProblem(password: string, confirmation: string): string | null {
  if (password !== confirmation) return 'auth.errors.passwordMismatch';
  if (password.length < MIN_PASSWORD_LENGTH) return 'auth.errors.passwordTooShort';
  return null;
}

export type AuthOutcome =
  | { ok: true; response: LoginResponse }
  // `key` is a catalogue key; `text` an error text to show as it is.
  | { ok: false; key?: string; text?: string };

export async function submitAuth(
  bridge: Pick<Bridge, 'call'>,
  mode: 'login' | 'register',
  form: { email: string; password: string; confirmation?: string },
): Promise<AuthOutcome> {
  const email = form.email.trim();
  if (mode === 'register') {
    const problem = registrationProblem(form.password, form.confirmation ?? '');
    if (problem) return { ok: false, key: problem };
  }
  try {
    const response =
      mode === 'login'
        ? await bridge.call('Login', email, form.password)
        : await bridge.call('Register', email, form.password);
    return { ok: true, response };
  } catch (error) {
    const text = errorText(error).trim();
    if (text) return { ok: false, text };
    return { ok: false, key: mode === 'login' ? 'auth.errors.loginFailed' : 'auth.errors.registerFailed' };
  }
}
