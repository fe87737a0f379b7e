// "Can friends reach it?": a probe from the service's nodes, with another relay offered when some nodes fail.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { APIProxyInfo, PortProbeJob, QuickConnectProxyPing } from '../../bridge/records';
import { errorText } from '../../bridge/client';
import { useBridge, useI18n, useShell } from '../../app/context';
import { explain } from '../../app/errors';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { evaluateProbe, isFailedProbeResult, pollProbe, probeTypeForGame } from '../../logic/portProbe';
import { alternativeRelay } from '../../logic/relayRanking';
import { Icon } from '../../components/Icon';
import { Spinner } from '../../components/ui';

type ProbeState =
  | { phase: 'idle' }
  | { phase: 'running'; job: PortProbeJob | null }
  | { phase: 'done'; job: PortProbeJob }
  | { phase: 'timeout' }
  | { phase: 'error'; error: ExplainedError };

export function ProbeSection({ gameId, protocol, relayId, forwards, disabled, onRecreate, onMeasure, catalogue }: {
  gameId: string;
  disabled?: boolean;
  protocol?: string;
  relayId?: string;
  forwards: number;
  onRecreate(relay: string): void;
  onMeasure(): Promise<QuickConnectProxyPing[]>;
  catalogue(): Promise<APIProxyInfo[]>;
}) {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const shell = useShell();
  const [state, setState] = useState<ProbeState>({ phase: 'idle' });
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const offerAlternative = async (failed: number, total: number) => {
    if (!relayId || forwards < 1) return;
    const [pings, relays] = await Promise.all([onMeasure(), catalogue()]);
    const alt = alternativeRelay(pings, relayId, relays);
    if (!alt || !alive.current) return;
    const ok = await shell.confirm(
      t('quickConnect.confirm.probeUnavailable', { failed, total, name: alt.name || alt.proxyId, ping: alt.pingMs ?? '?' }),
    );
    if (ok) onRecreate(alt.proxyId);
  };

  const type = probeTypeForGame(gameId, protocol);

  const start = async () => {
    if (!type) return;
    setState({ phase: 'running', job: null });
    try {
      const first = await bridge.call('StartPortProbe', type);
      setState({ phase: 'running', job: first });
      const job = await pollProbe(first, {
        get: (id) => bridge.call('GetPortProbe', id),
        sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
        now: () => Date.now(),
        onUpdate: (j) => alive.current && setState({ phase: 'running', job: j }),
        cancelled: () => !alive.current,
      });
      if (!alive.current) return;
      if (!job) {
        setState({ phase: 'timeout' });
        return;
      }
      setState({ phase: 'done', job });
      const verdict = evaluateProbe(job);
      if (verdict.failed > 0) await offerAlternative(verdict.failed, verdict.total);
    } catch (error) {
      const text = errorText(error);
      setState({
        phase: 'error',
        error: text.includes('PORT_PROBE_RATE_LIMITED')
          ? { message: t('quickConnect.probe.errors.rateLimited'), raw: text }
          : explain(error, i18n, t('quickConnect.probe.errors.failed')),
      });
    }
  };

  const running = state.phase === 'running';
  if (!type) return <div class="probe" />;
  return (
    <div class="probe">
      <button type="button" class="btn btn-secondary" data-testid="probe-button" disabled={running || disabled} onClick={start}>
        {running ? <Spinner small /> : <Icon name="radar" size={16} />}
        {running ? t('quickConnect.probe.running') : t('quickConnect.probe.start')}
      </button>
      {state.phase !== 'idle' && (
        <div class={`probe-result probe-${state.phase}`} data-testid="probe-result" data-phase={state.phase}>
          <ProbeSummary state={state} />
        </div>
      )}
    </div>
  );
}

function ProbeSummary({ state }: { state: ProbeState }) {
  const { t } = useI18n();
  if (state.phase === 'error') return <ErrorNotice inline testId="probe-error" error={state.error} />;
  if (state.phase === 'timeout') return <span class="muted">{t('quickConnect.probe.timeout')}</span>;
  const job = state.phase === 'running' || state.phase === 'done' ? state.job : null;
  const results = job?.results ?? [];
  const verdict = job ? evaluateProbe(job) : null;
  return (
    <>
      {state.phase === 'done' && verdict && (
        <strong class={verdict.failed === 0 ? 'ok' : 'bad'} data-testid="probe-verdict">
          {verdict.failed === 0
            ? t('quickConnect.probe.reachable', { total: verdict.total })
            : t('quickConnect.probe.unreachable', { failed: verdict.failed, total: verdict.total })}
        </strong>
      )}
      {state.phase === 'running' && <span class="muted">{t('quickConnect.probe.waiting')}</span>}
      {results.length > 0 && (
        <ul class="probe-nodes">
          {results.map((r) => {
            const failed = isFailedProbeResult(r);
            const pending = !failed && r.status !== 'reachable' && r.status !== 'ok' && r.status !== 'success';
            const ms = r.gamePingMs ?? r.connectMs ?? r.responseMs;
            return (
              <li class={failed ? 'bad' : pending ? 'pending' : 'ok'}>
                <Icon name={failed ? 'close' : pending ? 'radar' : 'check'} size={14} />
                <span>{r.region || r.nodeId}</span>
                <span class="muted">{ms !== undefined ? t('quickConnect.proxy.ping', { ms }) : r.status}</span>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}
