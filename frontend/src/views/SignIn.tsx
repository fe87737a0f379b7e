// Sign-in and registration, and sign-in through the browser.
import { useState } from 'preact/hooks';
import type { BuildCapabilities } from '../bridge/records';
import { errorText } from '../bridge/client';
import { useBridge, useI18n } from '../app/context';
import { explain } from '../app/errors';
import { submitAuth } from '../logic/auth';
import { callbackPort, SIGN_IN_CANCELLED } from '../logic/browserSignIn';
import { copyText } from '../components/clipboard';
import type { ExplainedError } from '../logic/errorCodes';
import { ErrorNotice } from '../components/ErrorNotice';
import { Spinner, Tabs } from '../components/ui';
import { Icon } from '../components/Icon';
import { LanguageQuickSwitch } from './LanguageQuickSwitch';
import logo from '../assets/tarnwick.svg';

type Mode = 'login' | 'register';

export function SignIn({ onSignedIn, version }: { capabilities: BuildCapabilities; version: string; onSignedIn(): void }) {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const [mode, setMode] = useState<Mode>('login');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<{ url: string; port: number } | null>(null);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState<ExplainedError | null>(null);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    setError(null);
    setBusy(true);
    const outcome = await submitAuth(bridge, mode, { email, password, confirmation });
    setBusy(false);
    if (outcome.ok) {
      // A browser sign-in still waiting is not needed any more.
      if (pending) void bridge.call('CancelGoogleLogin', pending.port).catch(() => {});
      onSignedIn();
    }
    else if ('key' in outcome) setError({ message: t(outcome.key) });
    else setError(explain(outcome.text, i18n, t(outcome.fallbackKey)));
  };

  // Browser sign-in in steps: the address is shown (and offered to the system browser), the form stays usable, and
  // the wait can be cancelled.
  const google = async () => {
    if (pending) return;
    setError(null);
    let started;
    try {
      started = await bridge.call('StartGoogleLogin');
    } catch (err) {
      setError(explain(err, i18n, t('auth.errors.googleFailed')));
      return;
    }
    const port = started.authUrl ? callbackPort(started.authUrl) : null;
    if (!started.success || !started.authUrl || port === null) {
      setError(explain(started.error ?? '', i18n, t('auth.errors.googleFailed')));
      return;
    }
    const mine = { url: started.authUrl, port };
    setPending(mine);
    // Where the window runs, the system browser opens; elsewhere the link below is the way.
    void bridge.call('OpenURL', mine.url).catch(() => {});
    try {
      const result = await bridge.call('WaitForGoogleCallback', port);
      if (result.success) onSignedIn();
      else setError(explain(result.error ?? '', i18n, t('auth.errors.googleFailed')));
    } catch (err) {
      if (!errorText(err).includes(SIGN_IN_CANCELLED)) setError(explain(err, i18n, t('auth.errors.googleFailed')));
    } finally {
      setPending((now) => (now === mine ? null : now));
    }
  };

  const cancelGoogle = () => {
    if (!pending) return;
    void bridge.call('CancelGoogleLogin', pending.port).catch(() => {});
    setPending(null);
  };

  const copyUrl = async () => {
    if (pending && (await copyText(pending.url))) setCopied(true);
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
          <ErrorNotice error={error} testId="auth-error" />
          <button type="submit" class="btn btn-primary btn-block" disabled={busy} data-testid="auth-submit">
            {busy && <Spinner small />}
            {mode === 'login' ? t('auth.login.submit') : t('auth.register.submit')}
          </button>
          <div class="divider">
            <span>{t('auth.or')}</span>
          </div>
          {pending ? (
            <div class="google-pending" data-testid="google-pending">
              <p class="field-hint">
                <Spinner small /> {t('auth.google.hint')}
              </p>
              <div class="google-url-row">
                <a class="google-url" href={pending.url} target="_blank" rel="noopener noreferrer" data-testid="google-auth-url">
                  {pending.url}
                </a>
                <button type="button" class="btn btn-small btn-secondary" data-testid="google-copy" onClick={copyUrl}>
                  <Icon name={copied ? 'check' : 'copy'} size={14} /> {copied ? t('common.copied') : t('common.copy')}
                </button>
              </div>
              <button type="button" class="btn btn-ghost btn-block" data-testid="google-cancel" onClick={cancelGoogle}>
                {t('auth.google.cancel')}
              </button>
            </div>
          ) : (
            <button type="button" class="btn btn-secondary btn-block" data-testid="auth-google" onClick={() => { setCopied(false); void google(); }}>
              <GoogleMark />
              {t('auth.google.button')}
            </button>
          )}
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
