// Create or edit a custom game: its name, how it is found, and the ports to publish.
import { useEffect, useState } from 'preact/hooks';
import type { APIUserLimits, CustomForwardPort, CustomForwardProfile } from '../../bridge/records';
import { useBridge, useI18n } from '../../app/context';
import { explain } from '../../app/errors';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Field, Modal, Spinner, Toggle } from '../../components/ui';
import { Icon } from '../../components/Icon';

interface PortRow {
  id?: string;
  label: string;
  protocol: string;
  host: string;
  port: string;
  remotePort: string;
}

// The program name an example shows, as programs are named on the machine the client runs on.
function programExample(os: string): string {
  return os === 'windows' ? 'MyGameServer.exe' : 'my_game_server';
}

function toRow(p: CustomForwardPort, profileProtocol?: string): PortRow {
  return {
    id: p.id,
    label: p.label ?? '',
    protocol: p.protocol || profileProtocol || 'tcp',
    host: p.host || '127.0.0.1',
    port: p.port ? String(p.port) : '',
    remotePort: p.remotePort ? String(p.remotePort) : '',
  };
}

const EMPTY_ROW: PortRow = { label: '', protocol: 'tcp', host: '127.0.0.1', port: '', remotePort: '' };

function validPort(text: string, allowZero: boolean): boolean {
  if (!/^\d+$/.test(text.trim())) return false;
  const n = Number(text);
  return (allowZero ? n >= 0 : n >= 1) && n <= 65535;
}

export function ProfileEditor({ profile, onClose, onSaved }: {
  profile: CustomForwardProfile | null;
  onClose(): void;
  onSaved(profile: CustomForwardProfile): void;
}) {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const [name, setName] = useState(profile?.name ?? '');
  const [mode, setMode] = useState(profile?.mode ?? 'manual');
  const [enabled, setEnabled] = useState(profile?.enabled ?? true);
  const [processName, setProcessName] = useState(profile?.processName ?? '');
  const [icon, setIcon] = useState(profile?.icon ?? '');
  // Each port carries its own protocol; the profile's is kept as the first port's, the default of new ports.
  const [rows, setRows] = useState<PortRow[]>(profile?.ports?.length ? profile.ports.map((p) => toRow(p, profile.protocol)) : [{ ...EMPTY_ROW }]);
  const [os, setOs] = useState('');
  const [limits, setLimits] = useState<APIUserLimits | null>(null);
  const [error, setError] = useState<ExplainedError | null>(null);
  const [saving, setSaving] = useState(false);
  const [choosing, setChoosing] = useState(false);

  useEffect(() => {
    bridge.call('GetUserLimits').then(setLimits, () => {});
    bridge.call('GetClientInfo').then((info) => setOs(info.client_os ?? ''), () => {});
  }, [bridge]);
  const example = programExample(os);

  const update = (index: number, change: Partial<PortRow>) =>
    setRows((list) => list.map((row, i) => (i === index ? { ...row, ...change } : row)));

  const choose = async () => {
    setChoosing(true);
    setError(null);
    try {
      const info = await bridge.call('ChooseCustomGameExecutable');
      if (info) {
        setProcessName(info.processName);
        if (!name.trim()) setName(info.displayName);
        if (info.iconDataUrl) setIcon(info.iconDataUrl);
        setMode('autoDetect');
      }
    } catch (err) {
      setError(explain(err, i18n, t('gameStatus.custom.errors.chooseFailed')));
    } finally {
      setChoosing(false);
    }
  };

  const problem = (): string | null => {
    if (!name.trim()) return t('gameStatus.custom.errors.nameRequired');
    if (mode === 'autoDetect' && !processName.trim()) return t('gameStatus.custom.errors.processRequired');
    if (rows.length === 0) return t('gameStatus.custom.errors.portRequired');
    for (const row of rows) {
      if (!validPort(row.port, false)) return t('gameStatus.custom.errors.invalidPort');
      if (row.remotePort.trim() && !validPort(row.remotePort, true)) return t('gameStatus.custom.errors.invalidRemotePort');
    }
    return null;
  };

  const save = async (e: Event) => {
    e.preventDefault();
    const found = problem();
    if (found) {
      setError({ message: found });
      return;
    }
    setSaving(true);
    setError(null);
    const record: CustomForwardProfile = {
      id: profile?.id ?? '',
      name: name.trim(),
      mode,
      enabled,
      icon: icon || undefined,
      processName: mode === 'autoDetect' ? processName.trim() : processName.trim() || undefined,
      protocol: rows[0]?.protocol || 'tcp',
      ports: rows.map((row) => ({
        id: row.id,
        label: row.label.trim() || undefined,
        protocol: row.protocol,
        host: row.host.trim() || '127.0.0.1',
        port: Number(row.port),
        remotePort: row.remotePort.trim() ? Number(row.remotePort) : undefined,
      })),
      createdAt: profile?.createdAt,
      updatedAt: profile?.updatedAt,
    };
    try {
      onSaved(await bridge.call('SaveCustomForwardProfile', record));
    } catch (err) {
      setError(explain(err, i18n, t('gameStatus.custom.errors.saveFailed')));
    } finally {
      setSaving(false);
    }
  };

  const overLimit = limits && limits.maxPorts > 0 && rows.length > limits.maxPorts;

  return (
    <Modal
      wide
      title={profile ? t('gameStatus.custom.editTitle') : t('gameStatus.custom.createTitle')}
      onClose={onClose}
      testId="profile-editor"
      footer={
        <>
          <button type="button" class="btn btn-ghost" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="submit" form="profile-form" class="btn btn-primary" disabled={saving} data-testid="profile-save">
            {saving && <Spinner small />} {t('common.save')}
          </button>
        </>
      }
    >
      <form id="profile-form" class="form-grid" onSubmit={save} noValidate>
        <div class="profile-identity">
          <div class="profile-icon">{icon ? <img src={icon} alt="" /> : <Icon name="gamepad" size={28} />}</div>
          <Field label={t('gameStatus.custom.fields.name')}>
            <input value={name} maxLength={64} data-testid="profile-name" onInput={(e) => setName(e.currentTarget.value)} />
          </Field>
        </div>
        <div class="segmented" role="radiogroup" aria-label={t('gameStatus.custom.fields.mode')}>
          {(['manual', 'autoDetect'] as const).map((m) => (
            <button type="button" role="radio" aria-checked={mode === m} class={mode === m ? 'active' : ''} data-testid={`profile-mode-${m}`} onClick={() => setMode(m)}>
              <strong>{t(m === 'manual' ? 'gameStatus.custom.manual' : 'gameStatus.custom.auto')}</strong>
              <span>{t(m === 'manual' ? 'gameStatus.custom.manualHint' : 'gameStatus.custom.autoHint')}</span>
            </button>
          ))}
        </div>
        <div class="row">
          <Field label={t('gameStatus.custom.fields.processName')} hint={mode === 'autoDetect' ? t('gameStatus.custom.processHint', { example }) : undefined}>
            <input value={processName} placeholder={example} data-testid="profile-process" onInput={(e) => setProcessName(e.currentTarget.value)} />
          </Field>
          <button type="button" class="btn btn-secondary align-end" disabled={choosing} data-testid="profile-choose-exe" onClick={choose}>
            {choosing ? <Spinner small /> : <Icon name="folder" size={16} />} {t('gameStatus.custom.chooseExecutable')}
          </button>
        </div>
        <Toggle checked={enabled} onChange={setEnabled} label={t('gameStatus.custom.fields.enabled')} />
        <div class="ports-editor">
          <div class="ports-head">
            <span>{t('gameStatus.custom.fields.label')}</span>
            <span>{t('gameStatus.custom.fields.protocol')}</span>
            <span>{t('gameStatus.custom.fields.host')}</span>
            <span>{t('gameStatus.custom.fields.localPort')}</span>
            <span>{t('gameStatus.custom.fields.remotePort')}</span>
            <span />
          </div>
          {rows.map((row, index) => (
            <div class="ports-row" data-testid={`profile-port-${index}`}>
              <input value={row.label} placeholder={index === 0 ? t('gameStatus.custom.mainPort') : ''} onInput={(e) => update(index, { label: e.currentTarget.value })} />
              <select value={row.protocol} data-testid={`profile-port-${index}-protocol`} onChange={(e) => update(index, { protocol: e.currentTarget.value })}>
                <option value="tcp">TCP</option>
                <option value="udp">UDP</option>
              </select>
              <input value={row.host} onInput={(e) => update(index, { host: e.currentTarget.value })} />
              <input inputMode="numeric" value={row.port} placeholder="27015" data-testid={`profile-port-${index}-local`} onInput={(e) => update(index, { port: e.currentTarget.value })} />
              <input inputMode="numeric" value={row.remotePort} placeholder={t('gameStatus.custom.anyPort')} onInput={(e) => update(index, { remotePort: e.currentTarget.value })} />
              <button type="button" class="icon-button" aria-label={t('common.delete')} disabled={rows.length === 1} onClick={() => setRows((list) => list.filter((_, i) => i !== index))}>
                <Icon name="trash" size={14} />
              </button>
            </div>
          ))}
          <button type="button" class="btn btn-small btn-ghost" data-testid="profile-add-port" onClick={() => setRows((list) => [...list, { ...EMPTY_ROW, protocol: list[list.length - 1]?.protocol ?? 'tcp' }])}>
            <Icon name="plus" size={14} /> {t('gameStatus.custom.addPort')}
          </button>
        </div>
        {limits && (
          <p class={overLimit ? 'field-hint warn' : 'field-hint'} data-testid="profile-limits">
            {t('gameStatus.custom.limits', { max: limits.maxPorts, used: limits.usedPorts, available: limits.availablePorts })}
            {overLimit && ` ${t('gameStatus.custom.overLimit')}`}
          </p>
        )}
        <ErrorNotice error={error} testId="profile-error" />
      </form>
    </Modal>
  );
}
