// One server in the list: its state, its address for friends, and what can be done with it.
import { useState } from 'preact/hooks';
import type { MinecraftServer, MinecraftServerStatusEvent } from '../../bridge/records';
import { useBridge, useI18n, useShell } from '../../app/context';
import { forwardingState, isActive, memoryLabel, serverPhase, type ServerPhase } from '../../logic/minecraftServers';
import { copyText } from '../../components/clipboard';
import { Badge, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { ErrorNotice } from './ErrorNotice';
import { ProgressLine } from './ProgressLine';

const TONES: Record<ServerPhase, string> = {
  stopped: 'muted', downloading: 'blue', starting: 'blue', ready: 'green', recovered: 'green', stopping: 'muted',
};

type Action = 'start' | 'stop' | 'restart' | 'folder' | 'delete' | 'retry';

export function ServerRow({ server, event, selected, onSelect, onDeleted }: {
  server: MinecraftServer;
  event?: MinecraftServerStatusEvent;
  selected: boolean;
  onSelect(): void;
  onDeleted(id: string): void;
}) {
  const bridge = useBridge();
  const { t } = useI18n();
  const shell = useShell();
  const [busy, setBusy] = useState<Action | null>(null);
  const [error, setError] = useState<unknown>(null);
  const id = server.id;
  const phase = serverPhase(server);
  const forwarding = forwardingState(server);
  const active = isActive(phase);

  const act = async (action: Action, run: () => Promise<unknown>) => {
    setBusy(action);
    setError(null);
    try {
      await run();
    } catch (e) {
      setError(e);
    } finally {
      setBusy(null);
    }
  };

  const remove = async () => {
    // A server linked to the cloud is deleted there too.
    const message = server.cloudServerId ? 'minecraftServers.delete.cloudMessage' : 'minecraftServers.delete.message';
    const ok = await shell.confirm(t(message, { name: server.name }), {
      title: t('minecraftServers.delete.title'),
      confirmLabel: t('common.delete'),
      danger: true,
    });
    if (!ok) return;
    await act('delete', async () => {
      await bridge.call('DeleteMinecraftServer', id);
      onDeleted(id);
    });
  };

  const copy = async (address: string) => {
    if (await copyText(address)) shell.toast(t('common.copied'));
  };

  const showProgress = phase === 'starting' || phase === 'downloading';
  const exitError = !server.running && event?.error ? event.error : null;

  return (
    <li class={selected ? 'mc-server selected' : 'mc-server'} data-testid={`mc-server-${id}`}>
      <div class="mc-server-main">
        <button type="button" class="mc-server-name link-button" data-testid={`mc-open-${id}`} onClick={onSelect}>
          <Icon name="server" size={18} />
          <strong>{server.name}</strong>
        </button>
        <Badge tone={TONES[phase]} testId={`mc-status-${id}`}>
          {(phase === 'ready' || phase === 'recovered') && <span class="status-dot on" />}
          {t(`minecraftServers.status.${phase}`)}
        </Badge>
        {server.cloudServerId && <Badge tone="purple">{t('minecraftServers.cloudLinked')}</Badge>}
        <span class="muted small mc-server-facts">
          <span>{t('minecraftServers.facts.version', { version: server.minecraftVersion })}</span>
          <span data-testid={`mc-port-${id}`}>{t('minecraftServers.facts.port', { port: server.port })}</span>
          <span>{t('minecraftServers.facts.memory', { memory: memoryLabel(server.memoryMb) })}</span>
          {server.installedPlugins.length > 0 && <span>{t('minecraftServers.facts.plugins', { count: server.installedPlugins.length })}</span>}
        </span>
      </div>

      {showProgress && (
        <ProgressLine
          testId={`mc-startup-${id}`}
          stage={server.startupStage}
          figures={{ progress: server.startupProgress, ...(phase === 'downloading' ? event : undefined) }}
        />
      )}

      <div class="mc-forwarding" data-testid={`mc-forwarding-${id}`}>
        {forwarding.kind === 'exposed' && (
          <>
            <span class="muted small">{t('minecraftServers.forwarding.shareThis')}</span>
            <code class="address" data-testid={`mc-address-${id}`}>{forwarding.address}</code>
            <button type="button" class="btn btn-small btn-secondary" data-testid={`mc-copy-address-${id}`} onClick={() => copy(forwarding.address)}>
              <Icon name="copy" size={14} /> {t('common.copy')}
            </button>
          </>
        )}
        {forwarding.kind === 'pending' && (
          <span class="muted small" data-testid={`mc-forwarding-pending-${id}`}>
            {phase === 'ready' || phase === 'recovered' ? <Spinner small /> : <Icon name="globe" size={14} />}{' '}
            {t(phase === 'ready' || phase === 'recovered' ? 'minecraftServers.forwarding.connecting' : 'minecraftServers.forwarding.whenReady')}
          </span>
        )}
        {forwarding.kind === 'off' && active && (
          <span class="muted small">{t('minecraftServers.forwarding.off')}</span>
        )}
        {forwarding.kind === 'error' && (
          <div class="mc-forwarding-error">
            <ErrorNotice error={forwarding.error} testId={`mc-forward-error-${id}`} />
            <button type="button" class="btn btn-small btn-secondary" data-testid={`mc-retry-forward-${id}`} disabled={busy !== null} onClick={() => act('retry', () => bridge.call('RetryMinecraftServerPortForward', id))}>
              {busy === 'retry' ? <Spinner small /> : <Icon name="refresh" size={14} />} {t('minecraftServers.forwarding.retry')}
            </button>
          </div>
        )}
      </div>

      {exitError && <ErrorNotice error={exitError} testId={`mc-exit-error-${id}`} />}
      <ErrorNotice error={error} testId={`mc-action-error-${id}`} onDismiss={() => setError(null)} />

      <div class="row wrap mc-server-actions">
        {!active ? (
          <button type="button" class="btn btn-small btn-primary" data-testid={`mc-start-${id}`} disabled={busy !== null} onClick={() => act('start', () => bridge.call('StartMinecraftServer', id))}>
            {busy === 'start' ? <Spinner small /> : <Icon name="bolt" size={14} />} {t('minecraftServers.actions.start')}
          </button>
        ) : (
          <>
            <button type="button" class="btn btn-small btn-danger-ghost" data-testid={`mc-stop-${id}`} disabled={busy !== null || phase === 'stopping'} onClick={() => act('stop', () => bridge.call('StopMinecraftServer', id))}>
              {busy === 'stop' ? <Spinner small /> : <Icon name="stop" size={14} />} {t('minecraftServers.actions.stop')}
            </button>
            <button type="button" class="btn btn-small btn-ghost" data-testid={`mc-restart-${id}`} disabled={busy !== null || phase === 'stopping'} onClick={() => act('restart', () => bridge.call('RestartMinecraftServer', id))}>
              {busy === 'restart' ? <Spinner small /> : <Icon name="refresh" size={14} />} {t('minecraftServers.actions.restart')}
            </button>
          </>
        )}
        <button type="button" class="btn btn-small btn-ghost" data-testid={`mc-manage-${id}`} onClick={onSelect}>
          <Icon name="settings" size={14} /> {t('minecraftServers.actions.manage')}
        </button>
        {!server.cloudOnly && (
          <button type="button" class="btn btn-small btn-ghost" data-testid={`mc-folder-${id}`} disabled={busy !== null} onClick={() => act('folder', () => bridge.call('OpenMinecraftServerDirectory', id))}>
            <Icon name="folder" size={14} /> {t('minecraftServers.actions.openFolder')}
          </button>
        )}
        <button type="button" class="btn btn-small btn-danger-ghost" data-testid={`mc-delete-${id}`} disabled={busy !== null || active} title={active ? t('minecraftServers.delete.stopFirst') : undefined} onClick={remove}>
          {busy === 'delete' ? <Spinner small /> : <Icon name="trash" size={14} />} {t('common.delete')}
        </button>
      </div>
    </li>
  );
}
