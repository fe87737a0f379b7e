// The player's own Minecraft servers under the quick connect action: which run, the address friends use, and the
// way to make one.
import type { MinecraftServer } from '../../bridge/records';
import { useI18n, useShell } from '../../app/context';
import { forwardingState, serverPhase } from '../../logic/minecraftServers';
import { copyText } from '../../components/clipboard';
import { Icon } from '../../components/Icon';
import { useMinecraftServers } from '../servers/useMinecraftServers';

const SHOWN = 3;

export function LocalServersShortcut() {
  const { t } = useI18n();
  const shell = useShell();
  const { servers } = useMinecraftServers();
  // Running ones first: they are what the player is about to share.
  const ordered = [...servers].sort((a, b) => Number(b.running) - Number(a.running)).slice(0, SHOWN);

  const copy = async (address: string) => {
    if (await copyText(address)) shell.toast(t('common.copied'));
  };

  return (
    <div class="qc-local" data-testid="qc-local-servers">
      <div class="qc-local-head">
        <span class="muted small">{t('minecraftServers.shortcut.title')}</span>
        {servers.length > 0 && (
          <button type="button" class="link-button small" data-testid="qc-local-all" onClick={() => shell.navigate('local-servers')}>
            {t('minecraftServers.shortcut.all', { count: servers.length })}
          </button>
        )}
      </div>
      {ordered.length > 0 && (
        <ul class="qc-local-list">
          {ordered.map((server) => (
            <ShortcutRow server={server} onCopy={copy} onOpen={() => shell.navigate('local-servers')} />
          ))}
        </ul>
      )}
      <button type="button" class="btn btn-small btn-secondary" data-testid="qc-create-server" onClick={() => shell.navigate('local-servers', { createServer: true })}>
        <Icon name="plus" size={14} /> {t('minecraftServers.shortcut.create')}
      </button>
    </div>
  );
}

function ShortcutRow({ server, onCopy, onOpen }: { server: MinecraftServer; onCopy(address: string): void; onOpen(): void }) {
  const { t } = useI18n();
  const phase = serverPhase(server);
  const forwarding = forwardingState(server);
  return (
    <li class="qc-local-row" data-testid={`qc-local-${server.id}`}>
      <span class={phase === 'ready' || phase === 'recovered' ? 'status-dot on' : 'status-dot off'} />
      <button type="button" class="link-button" onClick={onOpen}>{server.name}</button>
      <span class="muted small">{t(`minecraftServers.status.${phase}`)}</span>
      {forwarding.kind === 'exposed' && (
        <>
          <code class="address small" data-testid={`qc-local-address-${server.id}`}>{forwarding.address}</code>
          <button type="button" class="icon-button" aria-label={t('common.copy')} title={t('common.copy')} onClick={() => onCopy(forwarding.address)}>
            <Icon name="copy" size={14} />
          </button>
        </>
      )}
    </li>
  );
}
