// A server's settings: its port, memory, sharing with friends and the usual server.properties choices. The client
// refuses changes while the server runs, so the form says so instead of failing.
import { useEffect, useState } from 'preact/hooks';
import type { MinecraftMemoryInfo, MinecraftServer, MinecraftServerProperties, MinecraftServerSettings } from '../../bridge/records';
import { useBridge, useI18n } from '../../app/context';
import { hasErrors, memoryChoice, memoryLabel, serverPhase, validateSettings, type SettingsErrors } from '../../logic/minecraftServers';
import { Field, Spinner, Toggle } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { ErrorNotice } from './ErrorNotice';

const GAME_MODES = ['survival', 'creative', 'adventure', 'spectator'];
const DIFFICULTIES = ['peaceful', 'easy', 'normal', 'hard'];

export function ServerSettingsForm({ server, memory, onSaved }: {
  server: MinecraftServer;
  memory?: MinecraftMemoryInfo;
  onSaved(server: MinecraftServer): void;
}) {
  const bridge = useBridge();
  const { t } = useI18n();
  const [settings, setSettings] = useState<MinecraftServerSettings | null>(null);
  const [loadError, setLoadError] = useState<unknown>(null);
  const [port, setPort] = useState(0);
  const [memoryMb, setMemoryMb] = useState(0);
  const [expose, setExpose] = useState(false);
  const [props, setProps] = useState<MinecraftServerProperties | null>(null);
  const [errors, setErrors] = useState<SettingsErrors>({});
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<unknown>(null);

  useEffect(() => {
    setSettings(null);
    setLoadError(null);
    bridge.call('GetMinecraftServerSettings', server.id).then(
      (s) => {
        setSettings(s);
        setPort(s.serverPort);
        setMemoryMb(s.memoryMb);
        setExpose(s.autoPortForward);
        setProps(s.properties);
      },
      setLoadError,
    );
  }, [bridge, server.id]);

  if (loadError) return <ErrorNotice error={loadError} testId="mc-settings-load-error" />;
  if (!settings || !props) return <Spinner small />;

  const choice = settings.memoryOptionsMb?.length
    ? memoryChoice({ totalMb: 0, availableMb: 0, maxServerMb: Math.max(...settings.memoryOptionsMb), optionsMb: settings.memoryOptionsMb, recommendedMb: 0 }, memoryMb)
    : memoryChoice(memory, memoryMb);
  const locked = serverPhase(server) !== 'stopped';
  const set = <K extends keyof MinecraftServerProperties>(key: K, value: MinecraftServerProperties[K]) => {
    setSaved(false);
    setProps({ ...props, [key]: value });
  };
  const number = (key: 'maxPlayers' | 'spawnProtection' | 'viewDistance' | 'simulationDistance', min: number, max: number) => (
    <input type="number" min={min} max={max} value={String(props[key])} disabled={locked || saving} data-testid={`mc-settings-${key}`} onInput={(e) => set(key, Number(e.currentTarget.value))} />
  );
  const fieldError = (key: keyof SettingsErrors) => errors[key] && <span class="field-hint warn">{t(errors[key]!)}</span>;

  const save = async (e: Event) => {
    e.preventDefault();
    const found = validateSettings({ port, memoryMb, properties: props }, choice.options);
    setErrors(found);
    if (hasErrors(found)) return;
    setSaving(true);
    setError(null);
    try {
      const updated = await bridge.call('UpdateMinecraftServerSettings', server.id, { serverPort: port, memoryMb, autoPortForward: expose, properties: props });
      onSaved(updated);
      setSaved(true);
    } catch (err) {
      setError(err);
    } finally {
      setSaving(false);
    }
  };

  return (
    <form class="form-grid" data-testid="mc-settings" noValidate onSubmit={save}>
      {locked && (
        <p class="field-hint warn" data-testid="mc-settings-locked">
          <Icon name="info" size={14} /> {t('minecraftServers.settings.stopFirst')}
        </p>
      )}
      <Toggle checked={expose} disabled={locked || saving} onChange={(v) => { setSaved(false); setExpose(v); }} testId="mc-settings-expose" label={t('minecraftServers.create.expose')} hint={t('minecraftServers.create.exposeHint')} />
      <div class="row wrap">
        <Field label={t('minecraftServers.create.port')}>
          <input type="number" min={1024} max={65535} value={String(port)} disabled={locked || saving} data-testid="mc-settings-port" onInput={(e) => { setSaved(false); setPort(Number(e.currentTarget.value)); }} />
          {fieldError('port')}
        </Field>
        <Field label={t('minecraftServers.create.memory')}>
          <select value={String(choice.value)} disabled={locked || saving} data-testid="mc-settings-memory" onChange={(e) => { setSaved(false); setMemoryMb(Number(e.currentTarget.value)); }}>
            {choice.options.map((mb) => (
              <option value={String(mb)}>{memoryLabel(mb)}</option>
            ))}
          </select>
          {fieldError('memory')}
        </Field>
      </div>
      <Field label={t('minecraftServers.settings.motd')} hint={t('minecraftServers.settings.motdHint')}>
        <input value={props.motd} disabled={locked || saving} data-testid="mc-settings-motd" onInput={(e) => set('motd', e.currentTarget.value)} />
        {fieldError('motd')}
      </Field>
      <div class="row wrap">
        <Field label={t('minecraftServers.settings.gameMode')}>
          <select value={props.gameMode} disabled={locked || saving} data-testid="mc-settings-gameMode" onChange={(e) => set('gameMode', e.currentTarget.value)}>
            {GAME_MODES.map((mode) => (
              <option value={mode}>{t(`minecraftServers.settings.gameModes.${mode}`)}</option>
            ))}
          </select>
        </Field>
        <Field label={t('minecraftServers.settings.difficulty')}>
          <select value={props.difficulty} disabled={locked || saving} data-testid="mc-settings-difficulty" onChange={(e) => set('difficulty', e.currentTarget.value)}>
            {DIFFICULTIES.map((d) => (
              <option value={d}>{t(`minecraftServers.settings.difficulties.${d}`)}</option>
            ))}
          </select>
        </Field>
        <Field label={t('minecraftServers.settings.maxPlayers')}>
          {number('maxPlayers', 1, 1000)}
          {fieldError('maxPlayers')}
        </Field>
      </div>
      <Toggle checked={props.pvp} disabled={locked || saving} onChange={(v) => set('pvp', v)} testId="mc-settings-pvp" label={t('minecraftServers.settings.pvp')} />
      <Toggle checked={props.onlineMode} disabled={locked || saving} onChange={(v) => set('onlineMode', v)} testId="mc-settings-onlineMode" label={t('minecraftServers.settings.onlineMode')} hint={t('minecraftServers.settings.onlineModeHint')} />
      <Toggle checked={props.whiteList} disabled={locked || saving} onChange={(v) => set('whiteList', v)} testId="mc-settings-whiteList" label={t('minecraftServers.settings.whiteList')} hint={t('minecraftServers.settings.whiteListHint')} />
      <Toggle checked={props.allowFlight} disabled={locked || saving} onChange={(v) => set('allowFlight', v)} testId="mc-settings-allowFlight" label={t('minecraftServers.settings.allowFlight')} />
      <Toggle checked={props.enableCommandBlock} disabled={locked || saving} onChange={(v) => set('enableCommandBlock', v)} testId="mc-settings-enableCommandBlock" label={t('minecraftServers.settings.commandBlocks')} />
      <details class="mc-advanced">
        <summary>{t('minecraftServers.settings.advanced')}</summary>
        <div class="row wrap">
          <Field label={t('minecraftServers.settings.viewDistance')}>
            {number('viewDistance', 2, 32)}
            {fieldError('viewDistance')}
          </Field>
          <Field label={t('minecraftServers.settings.simulationDistance')}>
            {number('simulationDistance', 2, 32)}
            {fieldError('simulationDistance')}
          </Field>
          <Field label={t('minecraftServers.settings.spawnProtection')}>
            {number('spawnProtection', 0, 1000)}
            {fieldError('spawnProtection')}
          </Field>
        </div>
      </details>
      <ErrorNotice error={error} testId="mc-settings-error" />
      <div class="row">
        <button type="submit" class="btn btn-primary" disabled={locked || saving} data-testid="mc-settings-save">
          {saving ? <Spinner small /> : <Icon name="check" size={16} />} {t('common.save')}
        </button>
        {saved && (
          <span class="saved" data-testid="mc-settings-saved">
            <Icon name="check" size={14} /> {t('dashboard.settings.saved')}
          </span>
        )}
      </div>
    </form>
  );
}
