// The list of local servers, kept live by "minecraft-server:status" without reloading.
import { useCallback, useState } from 'preact/hooks';
import type { MinecraftServer, MinecraftServerStatusEvent } from '../../bridge/records';
import { useBridge, useEvent } from '../../app/context';
import { useLoad } from '../../app/useLoad';
import { applyStatusEvent, replaceServer } from '../../logic/minecraftServers';

export interface ServerList {
  servers: MinecraftServer[];
  loading: boolean;
  error: string | null;
  // The last status event per server: download figures of a Java fetch and the error of an exit.
  events: Record<string, MinecraftServerStatusEvent>;
  reload(): void;
  put(server: MinecraftServer): void;
  remove(id: string): void;
}

export function useMinecraftServers(): ServerList {
  const bridge = useBridge();
  const [overrides, setOverrides] = useState<{ list: MinecraftServer[] } | null>(null);
  const [events, setEvents] = useState<Record<string, MinecraftServerStatusEvent>>({});
  const loaded = useLoad(async () => {
    const list = await bridge.call('GetMinecraftServers');
    setOverrides(null);
    // Servers that exist only in the cloud have no folder here; the cloud view shows them.
    return (list ?? []).filter((s) => !s.cloudOnly);
  }, [bridge]);
  const servers = overrides?.list ?? loaded.data ?? [];

  useEvent('minecraft-server:status', (event) => {
    setOverrides((current) => ({ list: applyStatusEvent(current?.list ?? loaded.data ?? [], event) }));
    setEvents((all) => ({ ...all, [event.serverId]: event }));
    // A server this page has not seen yet (created elsewhere or just now): the list is read again.
    if (!servers.some((s) => s.id === event.serverId)) loaded.reload();
  });

  const put = useCallback((server: MinecraftServer) => {
    setOverrides((current) => ({ list: replaceServer(current?.list ?? loaded.data ?? [], server) }));
  }, [loaded.data]);
  const remove = useCallback((id: string) => {
    setOverrides((current) => ({ list: (current?.list ?? loaded.data ?? []).filter((s) => s.id !== id) }));
  }, [loaded.data]);

  return { servers, loading: loaded.loading, error: loaded.error, events, reload: loaded.reload, put, remove };
}
