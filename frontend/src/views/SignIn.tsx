// Sign-in and registration, and sign-in through the browser.
import { useState } from 'preact/hooks';
import type { BuildCapabilities } from '../bridge/records';
import { errorText } from '../bridge/client';
import { useBridge, useI18n } from '../app/context';
import { submitAuth } from '../logic/auth';
import { ErrorText, Spinner, Tabs } from '../components/ui';
import { Icon } from '../components/Icon';
import { LanguageQuickSwitch } from './LanguageQuickSwitch';
import logo from '../assets/tarnwick.svg';

type Mode = 'login' | 'register';

export function SignIn({ onSignedIn, version }: { capabilities: BuildCapabilities; version: string; onSignedIn(): void }) {
  const bridge = useBridge();
  const { t } = useI18n();
  const [mode, setMode] = useState<Mode>('login');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState<'form' | 'google' | null>(null);
  const [error, setError] = useState<string | null>(null);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    setError(null);
    setBusy('form');
    const outcome = await submitAuth(bridge, mode, { email, password, confirmation });
    setBusy(null);
    if (outcome.ok) onSignedIn();
    else setError(outcome.key ? t(outcome.key) : outcome.text ?? '');
  };

  const google = async () => {
    if (busy) return;
    setError(null);
    setBusy('google');
    try {
      const result = await bridge.call('CompleteGoogleLogin');
      if (result.success) onSignedIn();
      else setError(result.error || t('auth.errors.googleFailed'));
    } catch (err) {
      setError(errorText(err) || t('auth.errors.googleFailed'));
    } finally {
      setBusy(null);
    }
  };

  const switchMode = (next: Mode) => {
    setMode(next);
    setError(null);
  };

  return (
    <div class="signin" data-testid="signin-view">
      <aside class="signin-hero">
        <div class="signin-hero-inner">
          <img src={logo} alt="" width={64} height={64} />
          <h1 class="brand-title">Tarnwick</h1>
          <p class="signin-tagline">{t('auth.tagline')}</p>
          <ul class="signin-points">
            <li>
              <Icon name="bolt" /> {t('auth.points.oneClick')}
            </li>
            <li>
              <Icon name="globe" /> {t('auth.points.noRouter')}
            </li>
            <li>
              <Icon name="gamepad" /> {t('auth.points.games')}
            </li>
          </ul>
        </div>
        <span class="signin-version">v{version}</span>
      </aside>
      <main class="signin-panel">
        <div class="signin-top">
          <LanguageQuickSwitch />
        </div>
        <form class="signin-form card" onSubmit={submit} noValidate>
          <h2>{mode === 'login' ? t('auth.login.title') : t('auth.register.title')}</h2>
          <p class="muted">{mode === 'login' ? t('auth.login.subtitle') : t('auth.register.subtitle')}</p>
          <Tabs
            value={mode}
            onChange={switchMode}
            testId="auth-tabs"
            tabs={[
              { id: 'login', label: t('auth.tabs.login') },
              { id: 'register', label: t('auth.tabs.register') },
            ]}
          />
          <label class="field">
            <span class="field-label">{t('auth.fields.email')}</span>
            <input
              type="email"
              autoComplete="email"
              required
              value={email}
              placeholder="you@example.com"
              data-testid="auth-email"
              onInput={(e) => setEmail(e.currentTarget.value)}
            />
          </label>
          <label class="field">
            <span class="field-label">{t('auth.fields.password')}</span>
            <input
              type="password"
              autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
              required
              value={password}
              data-testid="auth-password"
              onInput={(e) => setPassword(e.currentTarget.value)}
            />
          </label>
          {mode === 'register' && (
            <label class="field">
              <span class="field-label">{t('auth.fields.confirmPassword')}</span>
              <input
                type="password"
                autoComplete="new-password"
                required
                value={confirmation}
                data-testid="auth-confirm"
                onInput={(e) => setConfirmation(e.currentTarget.value)}
              />
            </label>
          )}
          <ErrorText text={error} testId="auth-error" />
          <button type="submit" class="btn btn-primary btn-block" disabled={busy !== null} data-testid="auth-submit">
            {busy === 'form' && <Spinner small />}
            {mode === 'login' ? t('auth.login.submit') : t('auth.register.submit')}
          </button>
          <div class="divider">
            <span>{t('auth.or')}</span>
          </div>
          <button type="button" class="btn btn-secondary btn-block" disabled={busy !== null} data-testid="auth-google" onClick={google}>
            {busy === 'google' ? <Spinner small /> : <GoogleMark />}
            {busy === 'google' ? t('auth.google.waiting') : t('auth.google.button')}
          </button>
          {busy === 'google' && <p class="field-hint center">{t('auth.google.hint')}</p>}
        </form>
      </main>
    </div>
  );
}

// A neutral four-colour "G" ring drawn for the browser sign-in button.
function GoogleMark() {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
      <path d="M21 12.2c0-.7-.1-1.3-.2-1.9H12v3.6h5a4.3 4.3 0 0 1-1.9 2.8v2.3h3A9 9 0 0 0 21 12.2z" fill="#4A86F0" />
      <path d="M12 21c2.5 0 4.6-.8 6.1-2.2l-3-2.3c-.8.6-1.9.9-3.1.9a5.4 5.4 0 0 1-5.1-3.7H3.8v2.4A9 9 0 0 0 12 21z" fill="#34A45A" />
      <path d="M6.9 13.7a5.4 5.4 0 0 1 0-3.4V7.9H3.8a9 9 0 0 0 0 8.2z" fill="#F5BA14" />
      <path d="M12 6.6c1.4 0 2.6.5 3.5 1.4l2.7-2.7A9 9 0 0 0 3.8 7.9l3.1 2.4A5.4 5.4 0 0 1 12 6.6z" fill="#E5483B" />
    </svg>
  );
}
