// A new port forward (access token): a relay, public ports (found free by the service or typed and checked), the
// game or local address they are for, and a lifetime.
import { useEffect, useState } from 'preact/hooks';
import type { APIProxyInfo, APIUserLimits, GameOption, PortSpec } from '../../bridge/records';
import { useBridge, useI18n, useShell } from '../../app/context';
import { explain } from '../../app/errors';
import { isPaidPlan } from '../../logic/planBadge';
import { localTargetFor, validLocalAddress } from '../../logic/tokens';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Field, Modal, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';

const DURATIONS = ['24h', '168h', '720h', '4320h'];

export function CreateTokenDialog({ relays, relaysLoading, onReloadRelays, onClose, onCreated }: {
  relays: APIProxyInfo[];
  relaysLoading: boolean;
  onReloadRelays(): void;
  onClose(): void;
  onCreated(): void;
}) {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const shell = useShell();
  const firstOnline = () => relays.find((r) => r.status === 'online')?.proxyId ?? relays[0]?.proxyId ?? '';
  const [relay, setRelay] = useState(firstOnline);
  const [protocol, setProtocol] = useState('tcp');
  const [portText, setPortText] = useState('');
  const [ports, setPorts] = useState<PortSpec[]>([]);
  const [games, setGames] = useState<GameOption[]>([]);
  const [gameId, setGameId] = useState('');
  const [local, setLocal] = useState('');
  const [duration, setDuration] = useState('24h');
  const [limits, setLimits] = useState<APIUserLimits | null>(null);
  const [busy, setBusy] = useState<'find' | 'check' | 'create' | null>(null);
  const [error, setError] = useState<ExplainedError | null>(null);
  const [checked, setChecked] = useState<boolean | null>(null);
  const free = !isPaidPlan(shell.plan);

  useEffect(() => {
    bridge.call('GetUserLimits').then(setLimits, () => {});
    bridge.call('GetGames').then(setGames, () => {});
  }, [bridge]);

  // The list may arrive after the dialog opened: the first online relay is taken once it is there.
  useEffect(() => {
    if (!relay || !relays.some((r) => r.proxyId === relay)) setRelay(firstOnline());
  }, [relays]);

  const room = limits ? Math.max(0, limits.availablePorts) : undefined;
  // Ports are made for the chosen game's local address (or the one typed), so quick connect uses them for it.
  const clientAddress = local.trim();
  const localProblem = clientAddress !== '' && !validLocalAddress(clientAddress);

  const chooseGame = (id: string) => {
    setGameId(id);
    const target = localTargetFor(games.find((g) => g.id === id));
    if (!target) return;
    setProtocol(target.protocol);
    setLocal(target.address);
  };

  const addPort = (entry: PortSpec) => {
    setChecked(null);
    setPorts((list) => (list.some((p) => p.protocol === entry.protocol && p.port === entry.port) ? list : [...list, entry]));
  };

  const find = async () => {
    setBusy('find');
    setError(null);
    try {
      const response = await bridge.call('FindAvailablePorts', { proxyId: relay, protocols: [protocol], count: 1, random: true });
      const found = response.ports?.[0];
      if (found) addPort({ protocol: found.protocol || protocol, port: found.port });
      else setError({ message: t('dashboard.tokens.form.noFreePorts') });
    } catch (e) {
      setError(explain(e, i18n, t('dashboard.tokens.form.noFreePorts')));
    } finally {
      setBusy(null);
    }
  };

  const addTyped = async () => {
    const port = Number(portText);
    if (!/^\d+$/.test(portText.trim()) || port < 1 || port > 65535) {
      setError({ message: t('dashboard.tokens.form.invalidPort') });
      return;
    }
    setError(null);
    setBusy('check');
    try {
      const result = await bridge.call('CheckPorts', [{ protocol, port }], relay);
      if (!result.available) {
        const taken = (result.conflicts ?? []).map((c) => `${c.protocol.toUpperCase()}:${c.port}`).join(', ');
        setError({ message: t('dashboard.tokens.form.portTaken', { ports: taken || `${protocol.toUpperCase()}:${port}` }) });
        return;
      }
      addPort({ protocol, port });
      setPortText('');
    } catch (e) {
      const shown = explain(e, i18n, t('dashboard.tokens.form.checkFailed'));
      setError(shown);
      // A port in use: propose the next one.
      if (shown.port) setPortText(String(shown.port + 1));
    } finally {
      setBusy(null);
    }
  };

  const verify = async () => {
    setBusy('check');
    setError(null);
    try {
      const result = await bridge.call('CheckPorts', ports, relay);
      setChecked(result.available);
      if (!result.available) {
        const taken = (result.conflicts ?? []).map((c) => `${c.protocol.toUpperCase()}:${c.port}`).join(', ');
        setError({ message: t('dashboard.tokens.form.portTaken', { ports: taken }) });
      }
    } catch (e) {
      setError(explain(e, i18n, t('dashboard.tokens.form.checkFailed')));
    } finally {
      setBusy(null);
    }
  };

  const create = async (e: Event) => {
    e.preventDefault();
    if (!relay) {
      setError({ message: t('dashboard.tokens.form.relayRequired') });
      return;
    }
    if (ports.length === 0) {
      setError({ message: t('dashboard.tokens.form.portsRequired') });
      return;
    }
    if (localProblem) {
      setError({ message: t('dashboard.tokens.form.localInvalid') });
      return;
    }
    setBusy('create');
    setError(null);
    try {
      const requested = ports.map((p) => (clientAddress ? { ...p, clientAddress } : p));
      await bridge.call('CreateToken', relay, requested, requested.length, duration);
      onCreated();
    } catch (err) {
      setError(explain(err, i18n, t('dashboard.tokens.form.failed')));
    } finally {
      setBusy(null);
    }
  };

  return (
    <Modal
      wide
      title={t('dashboard.tokens.form.title')}
      onClose={onClose}
      testId="token-create-dialog"
      footer={
        <>
          <button type="button" class="btn btn-ghost" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="submit" form="token-form" class="btn btn-primary" disabled={busy !== null} data-testid="token-create-submit">
            {busy === 'create' && <Spinner small />} {t('dashboard.tokens.form.submit')}
          </button>
        </>
      }
    >
      <form id="token-form" class="form-grid" onSubmit={create} noValidate>
        <Field label={t('dashboard.tokens.form.relay')}>
          <div class="relay-select-row">
            <select value={relay} data-testid="token-relay" disabled={relays.length === 0} onChange={(e) => { setRelay(e.currentTarget.value); setPorts([]); setChecked(null); }}>
              {relays.length === 0 && <option value="">{relaysLoading ? t('dashboard.tokens.form.relaysLoading') : t('dashboard.tokens.form.noRelays')}</option>}
              {relays.map((r) => (
                <option value={r.proxyId} disabled={r.status !== 'online'}>
                  {r.name || r.proxyId}
                  {r.countryCode ? ` (${r.countryCode})` : ''}
                  {r.status !== 'online' ? ` — ${t('dashboard.tokens.form.relayOffline')}` : ''}
                </option>
              ))}
            </select>
            <button type="button" class="icon-button" aria-label={t('common.refresh')} title={t('common.refresh')} data-testid="token-relays-refresh" disabled={relaysLoading} onClick={onReloadRelays}>
              {relaysLoading ? <Spinner small /> : <Icon name="refresh" size={16} />}
            </button>
          </div>
        </Field>
        <div class="token-form-row">
          <Field label={t('dashboard.tokens.form.game')}>
            <select value={gameId} data-testid="token-game" onChange={(e) => chooseGame(e.currentTarget.value)}>
              <option value="">{t('dashboard.tokens.form.anyGame')}</option>
              {games.map((g) => (
                <option value={g.id}>{g.name}</option>
              ))}
            </select>
          </Field>
          <Field label={t('dashboard.tokens.form.local')} hint={t('dashboard.tokens.form.localHint')}>
            <input value={local} placeholder="127.0.0.1:25565" data-testid="token-local" onInput={(e) => setLocal(e.currentTarget.value)} />
          </Field>
        </div>
        <div class="token-form-row token-port-row">
          <Field label={t('gameStatus.custom.fields.protocol')}>
            <select value={protocol} data-testid="token-protocol" onChange={(e) => setProtocol(e.currentTarget.value)}>
              <option value="tcp">TCP</option>
              <option value="udp">UDP</option>
            </select>
          </Field>
          <Field label={t('dashboard.tokens.form.port')}>
            <input inputMode="numeric" value={portText} placeholder="25565" data-testid="token-port" onInput={(e) => setPortText(e.currentTarget.value)} />
          </Field>
          <button type="button" class="btn btn-secondary align-end" disabled={busy !== null || !portText} data-testid="token-add-port" onClick={addTyped}>
            {busy === 'check' ? <Spinner small /> : <Icon name="plus" size={14} />} {t('dashboard.tokens.form.addPort')}
          </button>
          <button type="button" class="btn btn-secondary align-end" disabled={busy !== null || !relay} data-testid="token-find-port" onClick={find}>
            {busy === 'find' ? <Spinner small /> : <Icon name="radar" size={14} />} {t('dashboard.tokens.form.findPort')}
          </button>
        </div>
        <div class="chip-list" data-testid="token-ports">
          {ports.length === 0 && <span class="muted small">{t('dashboard.tokens.form.noPorts')}</span>}
          {ports.map((p) => (
            <span class="chip chip-removable">
              {p.protocol.toUpperCase()}:{p.port}
              <button type="button" aria-label={t('common.delete')} onClick={() => { setPorts((l) => l.filter((x) => x !== p)); setChecked(null); }}>
                <Icon name="close" size={12} />
              </button>
            </span>
          ))}
          {ports.length > 0 && (
            <button type="button" class="link-button small" data-testid="token-check-ports" onClick={verify}>
              {checked === true ? <><Icon name="check" size={12} /> {t('dashboard.tokens.form.available')}</> : t('dashboard.tokens.form.check')}
            </button>
          )}
        </div>
        <Field label={t('dashboard.tokens.form.duration')}>
          <select value={duration} data-testid="token-duration" onChange={(e) => setDuration(e.currentTarget.value)}>
            {DURATIONS.map((d) => (
              <option value={d}>{t(`dashboard.tokens.form.durations.${d}`)}</option>
            ))}
          </select>
        </Field>
        {/* The rule is said before the lifetime is chosen, not first when revoking. */}
        {free && (
          <p class="field-hint warn" data-testid="token-revoke-rule">
            <Icon name="info" size={14} /> {t('dashboard.tokens.form.freeRule', { lifetime: t(`dashboard.tokens.form.durations.${duration}`) })}
          </p>
        )}
        {room !== undefined && (
          <p class={ports.length > room ? 'field-hint warn' : 'field-hint'}>
            {t('dashboard.tokens.form.limits', { available: room, max: limits!.maxPorts })}
          </p>
        )}
        <ErrorNotice error={error} testId="token-form-error" />
      </form>
    </Modal>
  );
}
