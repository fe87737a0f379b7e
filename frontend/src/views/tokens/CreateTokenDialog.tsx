// A new access token: a relay, public ports (found free by the service or typed and checked), and a lifetime.
import { useEffect, useState } from 'preact/hooks';
import type { APIProxyInfo, APIUserLimits, PortSpec } from '../../bridge/records';
import { useBridge, useI18n } from '../../app/context';
import { errorMessage, showError } from '../../app/errors';
import { ErrorText, Field, Modal, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';

const DURATIONS = ['24h', '168h', '720h', '4320h'];

export function CreateTokenDialog({ relays, onClose, onCreated }: { relays: APIProxyInfo[]; onClose(): void; onCreated(): void }) {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const online = relays.filter((r) => r.status === 'online');
  const [relay, setRelay] = useState(online[0]?.proxyId ?? relays[0]?.proxyId ?? '');
  const [protocol, setProtocol] = useState('tcp');
  const [portText, setPortText] = useState('');
  const [ports, setPorts] = useState<PortSpec[]>([]);
  const [duration, setDuration] = useState('24h');
  const [limits, setLimits] = useState<APIUserLimits | null>(null);
  const [busy, setBusy] = useState<'find' | 'check' | 'create' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [checked, setChecked] = useState<boolean | null>(null);

  useEffect(() => {
    bridge.call('GetUserLimits').then(setLimits, () => {});
  }, [bridge]);

  const room = limits ? Math.max(0, limits.availablePorts) : undefined;

  const find = async () => {
    setBusy('find');
    setError(null);
    try {
      const response = await bridge.call('FindAvailablePorts', { proxyId: relay, protocols: [protocol], count: 1, random: true });
      const found = response.ports?.[0];
      if (found) addPort({ protocol: found.protocol || protocol, port: found.port });
      else setError(t('dashboard.tokens.form.noFreePorts'));
    } catch (e) {
      setError(errorMessage(e, i18n));
    } finally {
      setBusy(null);
    }
  };

  const addPort = (entry: PortSpec) => {
    setChecked(null);
    setPorts((list) => (list.some((p) => p.protocol === entry.protocol && p.port === entry.port) ? list : [...list, entry]));
  };

  const addTyped = async () => {
    const port = Number(portText);
    if (!/^\d+$/.test(portText.trim()) || port < 1 || port > 65535) {
      setError(t('dashboard.tokens.form.invalidPort'));
      return;
    }
    setError(null);
    setBusy('check');
    try {
      const result = await bridge.call('CheckPorts', [{ protocol, port }], relay);
      if (!result.available) {
        const taken = (result.conflicts ?? []).map((c) => `${c.protocol.toUpperCase()}:${c.port}`).join(', ');
        setError(t('dashboard.tokens.form.portTaken', { ports: taken || `${protocol.toUpperCase()}:${port}` }));
        return;
      }
      addPort({ protocol, port });
      setPortText('');
    } catch (e) {
      const shown = showError(e, i18n);
      setError(shown.message);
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
        setError(t('dashboard.tokens.form.portTaken', { ports: taken }));
      }
    } catch (e) {
      setError(errorMessage(e, i18n));
    } finally {
      setBusy(null);
    }
  };

  const create = async (e: Event) => {
    e.preventDefault();
    if (!relay) {
      setError(t('dashboard.tokens.form.relayRequired'));
      return;
    }
    if (ports.length === 0) {
      setError(t('dashboard.tokens.form.portsRequired'));
      return;
    }
    setBusy('create');
    setError(null);
    try {
      await bridge.call('CreateToken', relay, ports, ports.length, duration);
      onCreated();
    } catch (err) {
      setError(errorMessage(err, i18n));
    } finally {
      setBusy(null);
    }
  };

  return (
    <Modal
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
          <select value={relay} data-testid="token-relay" onChange={(e) => { setRelay(e.currentTarget.value); setPorts([]); setChecked(null); }}>
            {relays.map((r) => (
              <option value={r.proxyId} disabled={r.status !== 'online'}>
                {r.name || r.proxyId}
                {r.countryCode ? ` (${r.countryCode})` : ''}
                {r.status !== 'online' ? ` — ${t('dashboard.tokens.form.relayOffline')}` : ''}
              </option>
            ))}
          </select>
        </Field>
        <div class="row">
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
        {room !== undefined && (
          <p class={ports.length > room ? 'field-hint warn' : 'field-hint'}>
            {t('dashboard.tokens.form.limits', { available: room, max: limits!.maxPorts })}
          </p>
        )}
        <ErrorText text={error} testId="token-form-error" />
      </form>
    </Modal>
  );
}
