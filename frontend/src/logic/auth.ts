// Sign-in and registration as the form submits them. The form is checked here first: an empty or malformed field,
// or a refused registration password, never reaches the client.
import type { Bridge } from '../bridge/client';
import { errorText } from '../bridge/client';
import type { LoginResponse } from '../bridge/records';

export const MIN_PASSWORD_LENGTH = 6;

export type AuthMode = 'login' | 'register';

export function registrationProblem(password: string, confirmation: string): string | null {
  if (password !== confirmation) return 'auth.errors.passwordMismatch';
  if (password.length < MIN_PASSWORD_LENGTH) return 'auth.errors.passwordTooShort';
  return null;
}

// Both forms need an address that can be one and a password; registration has its own password rules.
export function formProblem(mode: AuthMode, form: { email: string; password: string; confirmation?: string }): string | null {
  const email = form.email.trim();
  if (!email) return 'auth.errors.emailRequired';
  if (!/^[^\s@]+@[^\s@]+$/.test(email)) return 'auth.errors.emailInvalid';
  if (!form.password) return 'auth.errors.passwordRequired';
  if (mode === 'register') return registrationProblem(form.password, form.confirmation ?? '');
  return null;
}

export type AuthOutcome =
  | { ok: true; response: LoginResponse }
  // `key`: the form's own catalogue key. `text`: the client's error text, explained with `fallbackKey` when it
  // carries no known code.
  | { ok: false; key: string }
  | { ok: false; text: string; fallbackKey: string };

export async function submitAuth(
  bridge: Pick<Bridge, 'call'>,
  mode: AuthMode,
  form: { email: string; password: string; confirmation?: string },
): Promise<AuthOutcome> {
  const problem = formProblem(mode, form);
  if (problem) return { ok: false, key: problem };
  const email = form.email.trim();
  try {
    const response =
      mode === 'login'
        ? await bridge.call('Login', email, form.password)
        : await bridge.call('Register', email, form.password);
    return { ok: true, response };
  } catch (error) {
    const fallbackKey = mode === 'login' ? 'auth.errors.loginFailed' : 'auth.errors.registerFailed';
    return { ok: false, text: errorText(error).trim(), fallbackKey };
  }
}
