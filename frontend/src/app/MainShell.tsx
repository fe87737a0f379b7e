// The signed-in window: header, navigation, the current view, dialogs and notifications.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { AppState, BuildCapabilities, ConnectionStatus, GetUserPlanResponse, QuickConnectResult, SessionData } from '../bridge/records';
import { ShellContext, useBridge, useEvent, useT, type NavigateOptions, type Notice, type Shell, type View } from './context';
import { ConnectionContext, type ConnectionState, type HeldConnection } from './connection';
import { Header } from '../views/header/Header';
import { HealthBanner } from '../views/header/HealthBanner';
import { Navigation } from '../views/Navigation';
import { HomeView } from '../views/home/HomeView';
import { TokensView } from '../views/tokens/TokensView';
import { StatsView } from '../views/StatsView';
import { PlansView } from '../views/plans/PlansView';
import { SettingsView } from '../views/settings/SettingsView';
import { ServersView } from '../views/servers/ServersView';
import { ConfirmDialog, type ConfirmRequest } from '../components/ConfirmDialog';

const NO_CONNECTION: ConnectionStatus = { connected: false, host: '', port: 0, reconnecting: false, retryInSeconds: 0 };

export function MainShell({ state, capabilities, version, onSignedOut }: {
  state: AppState;
  capabilities: BuildCapabilities;
  version: string;
  onSignedOut(): void;
}) {
  const bridge = useBridge();
  const t = useT();
  const [view, setView] = useState<View>('home');
  // Counts the requests to open the server creation form (a repeated request opens it again); 0 is none.
  const [createServerRequest, setCreateServerRequest] = useState(0);
  const [plan, setPlan] = useState<GetUserPlanResponse | null>(null);
  const [planLoaded, setPlanLoaded] = useState(false);
  const [notices, setNotices] = useState<Notice[]>([]);
  const [confirmQueue, setConfirmQueue] = useState<ConfirmRequest[]>([]);
  const [toastText, setToastText] = useState<string | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const noticeId = useRef(0);

  const reloadPlan = useCallback(() => {
    bridge.call('GetUserPlan').then(
      (answer) => {
        setPlan(answer);
        setPlanLoaded(true);
      },
      () => {
        setPlan(null);
        setPlanLoaded(true);
      },
    );
  }, [bridge]);
  useEffect(reloadPlan, [reloadPlan]);
  useEvent('promo:applied', reloadPlan);

  const notify = useCallback((tone: Notice['tone'], text: string) => {
    setNotices((list) => [{ id: ++noticeId.current, tone, text, at: Date.now() }, ...list].slice(0, 30));
  }, []);

  const toast = useCallback((text: string) => {
    setToastText(text);
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => setToastText(null), 2200);
  }, []);

  const confirm = useCallback<Shell['confirm']>(
    (message, options) => new Promise<boolean>((resolve) => setConfirmQueue((q) => [...q, { message, ...options, resolve }])),
    [],
  );

  const logout = useCallback(async () => {
    await bridge.call('Logout').catch(() => null);
    onSignedOut();
  }, [bridge, onSignedOut]);

  const navigate = useCallback((next: View, options?: NavigateOptions) => {
    setView(next);
    // Arriving any other way shows the list without the form.
    setCreateServerRequest((n) => (options?.createServer ? n + 1 : 0));
  }, []);

  const shell = useMemo<Shell>(
    () => ({ capabilities, version, plan, planLoaded, reloadPlan, navigate, notify, confirm, toast, logout }),
    [capabilities, version, plan, planLoaded, reloadPlan, navigate, notify, confirm, toast, logout],
  );

  // Connection state shared by the quick connect panel, the port forwards and the header.
  const [status, setStatus] = useState<ConnectionStatus>({ ...NO_CONNECTION, connected: state.connected });
  const [result, setResult] = useState<QuickConnectResult | null>(null);
  const [session, setSession] = useState<SessionData | null>(null);
  const [held, setHeld] = useState<HeldConnection | null>(null);
  // The connection as it was just before the last disconnect: the reconnection series disconnects first, then starts.
  const beforeDisconnect = useRef<HeldConnection | null>(null);
  const latest = useRef({ result, session });
  latest.current = { result, session };
  const refreshSession = useCallback(async () => {
    const stored = await bridge.call('LoadSession').catch(() => null);
    setSession(stored);
    return stored;
  }, [bridge]);
  useEffect(() => {
    bridge.call('GetConnectionStatus').then(setStatus, () => {});
    void refreshSession();
  }, [bridge, refreshSession]);
  useEvent('connection:status', (s) => {
    setStatus(s);
    if (s.connected) void refreshSession();
  });
  useEvent('quickconnect:connected', (r) => {
    setResult(r);
    setHeld(null);
    void refreshSession();
  });
  useEvent('quickconnect:disconnected', () => {
    const { result: r, session: s } = latest.current;
    beforeDisconnect.current = r || s ? { result: r, session: s } : null;
    setResult(null);
    setSession(null);
  });
  useEvent('reconnect:started', () => {
    setHeld((now) => now ?? beforeDisconnect.current);
    notify('warning', t('connect.reconnect.startedNotice'));
  });
  useEvent('reconnect:success', () => {
    setHeld(null);
    notify('success', t('connect.reconnect.successNotice'));
  });
  useEvent('reconnect:timeout', () => {
    setHeld(null);
    notify('error', t('connect.reconnect.timeoutNotice'));
  });
  useEvent('reconnect:cancelled', () => setHeld(null));
  useEvent('promo:applied', (r) => notify('success', t('promoCode.appliedNotice', { code: r.promoCode || '' })));

  const connection = useMemo<ConnectionState>(
    () => ({ status, result, session, held, setResult, refreshSession }),
    [status, result, session, held, refreshSession],
  );

  const current = confirmQueue[0];

  return (
    <ShellContext.Provider value={shell}>
      <ConnectionContext.Provider value={connection}>
        <div class="shell">
          <Header
            state={state}
            notices={notices}
            onClearNotices={() => setNotices([])}
            onDismissNotice={(id) => setNotices((list) => list.filter((n) => n.id !== id))}
          />
          <HealthBanner />
          <div class="shell-body">
            <Navigation view={view} onNavigate={navigate} />
            <main class="content" data-testid={`view-${view}`}>
              {view === 'home' && <HomeView />}
              {view === 'local-servers' && <ServersView createRequest={createServerRequest} />}
              {view === 'tokens' && <TokensView />}
              {view === 'stats' && <StatsView />}
              {view === 'plans' && <PlansView />}
              {view === 'settings' && <SettingsView />}
            </main>
          </div>
        </div>
        {current && (
          <ConfirmDialog
            request={current}
            onDone={(answer) => {
              current.resolve(answer);
              setConfirmQueue((q) => q.slice(1));
            }}
          />
        )}
        {toastText && (
          <div class="toast" role="status" data-testid="toast">
            {toastText}
          </div>
        )}
      </ConnectionContext.Provider>
    </ShellContext.Provider>
  );
}
