// A new server in one form: a name, the Minecraft version, memory, port, sharing with friends and the world. While
// the client builds it (minutes: downloads, first start) the form shows how far it has come.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { MinecraftMemoryInfo, MinecraftServer, MinecraftServerProgress, MinecraftWorld, PaperVersion } from '../../bridge/records';
import { useBridge, useEvent, useI18n } from '../../app/context';
import { formatBytes } from '../../logic/bytes';
import {
  hasErrors,
  memoryChoice,
  memoryLabel,
  newestFirst,
  suggestPort,
  validateCreateForm,
  versionsForWorld,
  type FormErrors,
} from '../../logic/minecraftServers';
import { Card, Field, Spinner, Toggle } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { ErrorNotice } from './ErrorNotice';
import { ProgressLine } from './ProgressLine';

export function CreateServerForm({ servers, memory, onCreated, onClose }: {
  servers: MinecraftServer[];
  memory?: MinecraftMemoryInfo;
  onCreated(server: MinecraftServer): void;
  onClose(): void;
}) {
  const bridge = useBridge();
  const { t, locale } = useI18n();
  const [name, setName] = useState(t('minecraftServers.create.defaultName'));
  const [versions, setVersions] = useState<PaperVersion[] | null>(null);
  const [versionsError, setVersionsError] = useState<unknown>(null);
  const [version, setVersion] = useState('');
  const memoryOptions = memoryChoice(memory);
  const [memoryMb, setMemoryMb] = useState(memoryOptions.value);
  const [port, setPort] = useState(() => suggestPort(servers));
  const [expose, setExpose] = useState(true);
  const [worldMode, setWorldMode] = useState<'new' | 'import'>('new');
  const [worlds, setWorlds] = useState<MinecraftWorld[] | null>(null);
  const [worldPath, setWorldPath] = useState('');
  const [backup, setBackup] = useState(true);
  const [errors, setErrors] = useState<FormErrors>({});
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<MinecraftServerProgress | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const creationId = useRef<string | null>(null);

  useEffect(() => {
    bridge.call('GetPaperVersions').then(
      (list) => {
        const sorted = newestFirst(list ?? []);
        setVersions(sorted);
        setVersion((current) => current || sorted[0]?.version || '');
      },
      setVersionsError,
    );
  }, [bridge]);

  // The machine figures may arrive after the form opened.
  useEffect(() => setMemoryMb(memoryChoice(memory).value), [memory]);

  useEffect(() => {
    if (worldMode !== 'import' || worlds !== null) return;
    bridge.call('DiscoverMinecraftWorlds').then((list) => setWorlds(list ?? []), () => setWorlds([]));
  }, [bridge, worldMode, worlds]);

  // Only this form's creation runs while it is busy; its events carry the new server's id from the first one on.
  useEvent('minecraft-server:progress', (event) => {
    if (!busy) return;
    if (event.serverId) {
      if (creationId.current && creationId.current !== event.serverId) return;
      creationId.current = event.serverId;
    }
    setProgress(event);
  });

  const chosenWorld = worldMode === 'import' ? worlds?.find((w) => w.path === worldPath) : undefined;
  const offered = versionsForWorld(versions ?? [], chosenWorld?.minecraftVersion);

  useEffect(() => {
    if (offered.length && !offered.some((v) => v.version === version)) setVersion(offered[0].version);
  }, [chosenWorld?.path, versions]);

  const submit = async (e: Event) => {
    e.preventDefault();
    const found = validateCreateForm({ name, version, port, memoryMb, worldMode, worldPath }, memoryOptions.options);
    setErrors(found);
    if (hasErrors(found)) return;
    setBusy(true);
    setFailure(null);
    setProgress(null);
    creationId.current = null;
    try {
      const server = await bridge.call('CreatePaperServer', {
        name: name.trim(),
        minecraftVersion: version,
        port,
        memoryMb,
        worldMode,
        worldPath: worldMode === 'import' ? worldPath.trim() : '',
        createBackup: worldMode === 'import' && backup,
        autoPortForward: expose,
        pluginIds: [],
      });
      onCreated(server);
    } catch (error) {
      setFailure(error);
    } finally {
      setBusy(false);
    }
  };

  const fieldError = (key: keyof FormErrors) => errors[key] && <span class="field-hint warn">{t(errors[key]!)}</span>;

  return (
    <Card
      testId="mc-create-form"
      title={<><Icon name="plus" /> {t('minecraftServers.create.title')}</>}
      actions={!busy && (
        <button type="button" class="icon-button" aria-label="×" data-testid="mc-create-close" onClick={onClose}>
          <Icon name="close" />
        </button>
      )}
    >
      <p class="muted small">{t('minecraftServers.create.intro')}</p>
      <form class="form-grid" noValidate onSubmit={submit}>
        <Field label={t('minecraftServers.create.name')}>
          <input value={name} maxLength={64} disabled={busy} data-testid="mc-create-name" onInput={(e) => setName(e.currentTarget.value)} />
          {fieldError('name')}
        </Field>
        <div class="row wrap">
          <Field label={t('minecraftServers.create.version')} hint={t('minecraftServers.create.versionHint')}>
            {versions === null && !versionsError ? (
              <Spinner small />
            ) : (
              <select value={version} disabled={busy} data-testid="mc-create-version" onChange={(e) => setVersion(e.currentTarget.value)}>
                {offered.map((v) => (
                  <option value={v.version}>{v.version}</option>
                ))}
              </select>
            )}
            {fieldError('version')}
          </Field>
          <Field label={t('minecraftServers.create.memory')} hint={memory ? t('minecraftServers.create.memoryHint', { recommended: memoryLabel(memory.recommendedMb) }) : undefined}>
            <select value={String(memoryMb)} disabled={busy} data-testid="mc-create-memory" onChange={(e) => setMemoryMb(Number(e.currentTarget.value))}>
              {memoryOptions.options.map((mb) => (
                <option value={String(mb)}>
                  {memoryLabel(mb)}
                  {memory && mb === memory.recommendedMb ? ` · ${t('minecraftServers.create.recommended')}` : ''}
                </option>
              ))}
            </select>
            {fieldError('memory')}
          </Field>
          <Field label={t('minecraftServers.create.port')} hint={t('minecraftServers.create.portHint')}>
            <input type="number" min={1024} max={65535} value={String(port)} disabled={busy} data-testid="mc-create-port" onInput={(e) => setPort(Number(e.currentTarget.value))} />
            {fieldError('port')}
          </Field>
        </div>
        <ErrorNotice error={versionsError} testId="mc-versions-error" />

        <Toggle checked={expose} onChange={setExpose} disabled={busy} testId="mc-create-expose" label={t('minecraftServers.create.expose')} hint={t('minecraftServers.create.exposeHint')} />

        <div class="field">
          <span class="field-label">{t('minecraftServers.create.world')}</span>
          <div class="segmented">
            <button type="button" class={worldMode === 'new' ? 'active' : ''} disabled={busy} data-testid="mc-create-world-new" onClick={() => setWorldMode('new')}>
              {t('minecraftServers.create.worldNew')}
              <span>{t('minecraftServers.create.worldNewHint')}</span>
            </button>
            <button type="button" class={worldMode === 'import' ? 'active' : ''} disabled={busy} data-testid="mc-create-world-import" onClick={() => setWorldMode('import')}>
              {t('minecraftServers.create.worldImport')}
              <span>{t('minecraftServers.create.worldImportHint')}</span>
            </button>
          </div>
        </div>

        {worldMode === 'import' && (
          <div class="form-grid" data-testid="mc-create-worlds">
            {worlds === null ? (
              <Spinner small />
            ) : worlds.length === 0 ? (
              <p class="muted small">{t('minecraftServers.create.noWorlds')}</p>
            ) : (
              <ul class="mc-world-list">
                {worlds.map((w) => (
                  <li>
                    <label class={w.path === worldPath ? 'mc-world selected' : 'mc-world'}>
                      <input type="radio" name="mc-world" checked={w.path === worldPath} disabled={busy} data-testid={`mc-create-world-${w.id}`} onChange={() => setWorldPath(w.path)} />
                      <strong>{w.name}</strong>
                      <span class="muted small">
                        {w.minecraftVersion || t('minecraftServers.create.unknownVersion')} · {formatBytes(w.sizeBytes, locale)}
                        {w.modifiedAt ? ` · ${new Date(w.modifiedAt).toLocaleDateString(locale)}` : ''}
                      </span>
                    </label>
                  </li>
                ))}
              </ul>
            )}
            <Field label={t('minecraftServers.create.worldPath')} hint={t('minecraftServers.create.worldPathHint')}>
              <input value={worldPath} disabled={busy} class="mono" data-testid="mc-create-world-path" placeholder="/home/…/.minecraft/saves/…" onInput={(e) => setWorldPath(e.currentTarget.value)} />
              {fieldError('world')}
            </Field>
            <Toggle checked={backup} onChange={setBackup} disabled={busy} testId="mc-create-backup" label={t('minecraftServers.create.backup')} hint={t('minecraftServers.create.backupHint')} />
          </div>
        )}

        {busy && (
          <div class="mc-create-progress">
            <ProgressLine
              testId="mc-progress"
              stage={progress?.stage ?? 'preparing'}
              message={progress?.message}
              item={progress?.itemName}
              figures={progress ?? { progress: 0 }}
            />
            <p class="muted small">{t('minecraftServers.create.waitHint')}</p>
          </div>
        )}
        <ErrorNotice error={failure} testId="mc-create-error" />

        <div class="row">
          <button type="submit" class="btn btn-primary" disabled={busy || versions === null} data-testid="mc-create-submit">
            {busy ? <Spinner small /> : <Icon name="bolt" size={16} />} {busy ? t('minecraftServers.create.creating') : t('minecraftServers.create.submit')}
          </button>
          {!busy && (
            <button type="button" class="btn btn-ghost" data-testid="mc-create-cancel" onClick={onClose}>
              {t('common.cancel')}
            </button>
          )}
        </div>
      </form>
    </Card>
  );
}
