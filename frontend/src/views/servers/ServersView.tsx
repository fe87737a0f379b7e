// Local Minecraft servers: create one, start it, and hand friends its public address.
import { useEffect, useState } from 'preact/hooks';
import type { DiskSpaceInfo, MinecraftMemoryInfo, MinecraftServer } from '../../bridge/records';
import { useBridge, useI18n } from '../../app/context';
import { Empty, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { useMinecraftServers } from './useMinecraftServers';
import { ResourceSummary } from './ResourceSummary';
import { ServerRow } from './ServerRow';
import { ServerDetail } from './ServerDetail';
import { CreateServerForm } from './CreateServerForm';
import { ErrorNotice } from './ErrorNotice';

// `createRequest` changes each time another view asks for the creation form.
export function ServersView({ createRequest }: { createRequest?: number }) {
  const bridge = useBridge();
  const { t } = useI18n();
  const list = useMinecraftServers();
  const [memory, setMemory] = useState<MinecraftMemoryInfo | undefined>(undefined);
  const [disk, setDisk] = useState<DiskSpaceInfo | undefined>(undefined);
  const [creating, setCreating] = useState(Boolean(createRequest));
  const [selected, setSelected] = useState<string | null>(null);

  const loadResources = () => {
    bridge.call('GetMinecraftMemoryInfo').then(setMemory, () => {});
    bridge.call('GetMinecraftDiskSpaceInfo').then(setDisk, () => {});
  };
  useEffect(loadResources, [bridge]);
  useEffect(() => {
    if (createRequest) setCreating(true);
  }, [createRequest]);

  const created = (server: MinecraftServer) => {
    list.put(server);
    setCreating(false);
    setSelected(server.id);
    loadResources();
  };

  const selectedServer = list.servers.find((s) => s.id === selected);

  return (
    <div class="page" data-testid="servers-view">
      <div class="page-head">
        <div>
          <h1>{t('minecraftServers.title')}</h1>
          <p class="muted">{t('minecraftServers.subtitle')}</p>
        </div>
        <div class="row">
          <button type="button" class="btn btn-ghost btn-small" data-testid="mc-refresh" onClick={() => { list.reload(); loadResources(); }}>
            <Icon name="refresh" size={14} /> {t('common.refresh')}
          </button>
          {!creating && (
            <button type="button" class="btn btn-primary" data-testid="mc-create-open" onClick={() => setCreating(true)}>
              <Icon name="plus" size={16} /> {t('minecraftServers.create.open')}
            </button>
          )}
        </div>
      </div>

      <ResourceSummary memory={memory} disk={disk} />

      {creating && <CreateServerForm servers={list.servers} memory={memory} onCreated={created} onClose={() => setCreating(false)} />}

      <ErrorNotice error={list.error} testId="mc-list-error" />
      {list.loading && list.servers.length === 0 ? (
        <Spinner />
      ) : list.servers.length === 0 ? (
        !creating && (
          <div class="card mc-empty" data-testid="mc-empty">
            <Empty icon="server">{t('minecraftServers.empty')}</Empty>
            <button type="button" class="btn btn-primary" data-testid="mc-create-open-empty" onClick={() => setCreating(true)}>
              <Icon name="plus" size={16} /> {t('minecraftServers.create.open')}
            </button>
          </div>
        )
      ) : (
        <ul class="mc-server-list" data-testid="mc-server-list">
          {list.servers.map((server) => (
            <ServerRow
              server={server}
              event={list.events[server.id]}
              selected={server.id === selected}
              onSelect={() => setSelected(server.id === selected ? null : server.id)}
              onDeleted={(id) => {
                list.remove(id);
                if (selected === id) setSelected(null);
                loadResources();
              }}
            />
          ))}
        </ul>
      )}

      {selectedServer && (
        <ServerDetail server={selectedServer} memory={memory} onChanged={list.put} onClose={() => setSelected(null)} />
      )}
    </div>
  );
}
