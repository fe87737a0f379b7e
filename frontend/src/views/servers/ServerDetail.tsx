// One server opened: its console, settings and plugins.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { MinecraftMemoryInfo, MinecraftServer } from '../../bridge/records';
import { useI18n } from '../../app/context';
import { Card, Tabs } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { ServerConsole } from './ServerConsole';
import { ServerSettingsForm } from './ServerSettingsForm';
import { ServerPlugins } from './ServerPlugins';

type Tab = 'console' | 'settings' | 'plugins';

export function ServerDetail({ server, memory, onChanged, onClose }: {
  server: MinecraftServer;
  memory?: MinecraftMemoryInfo;
  onChanged(server: MinecraftServer): void;
  onClose(): void;
}) {
  const { t } = useI18n();
  const [tab, setTab] = useState<Tab>('console');
  const top = useRef<HTMLDivElement>(null);
  // Opened from a row further up the page: brought into sight.
  useEffect(() => top.current?.scrollIntoView?.({ behavior: 'smooth', block: 'start' }), [server.id]);
  return (
    <div ref={top}>
    <Card
      class="mc-detail"
      testId={`mc-detail-${server.id}`}
      title={<><Icon name="server" /> {server.name}</>}
      actions={
        <button type="button" class="icon-button" aria-label="×" data-testid="mc-detail-close" onClick={onClose}>
          <Icon name="close" />
        </button>
      }
    >
      <Tabs<Tab>
        value={tab}
        onChange={setTab}
        testId="mc-detail-tabs"
        tabs={[
          { id: 'console', label: t('minecraftServers.detail.console') },
          { id: 'settings', label: t('minecraftServers.detail.settings') },
          { id: 'plugins', label: t('minecraftServers.detail.plugins') },
        ]}
      />
      {tab === 'console' && <ServerConsole server={server} />}
      {tab === 'settings' && <ServerSettingsForm server={server} memory={memory} onSaved={onChanged} />}
      {tab === 'plugins' && <ServerPlugins server={server} onChanged={onChanged} />}
    </Card>
    </div>
  );
}
