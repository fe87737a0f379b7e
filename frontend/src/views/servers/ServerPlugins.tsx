// Plugins of a server: a short list of well-known ones, a search of the plugin catalogue, installation with its
// progress, and removal. The client changes plugins only while the server is stopped.
import { useEffect, useState } from 'preact/hooks';
import type { MinecraftPluginProgress, MinecraftServer, PaperPluginOption } from '../../bridge/records';
import { useBridge, useEvent, useI18n, useShell } from '../../app/context';
import { serverPhase } from '../../logic/minecraftServers';
import { Empty, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { ErrorNotice } from './ErrorNotice';
import { ProgressLine } from './ProgressLine';

export function ServerPlugins({ server, onChanged }: { server: MinecraftServer; onChanged(server: MinecraftServer): void }) {
  const bridge = useBridge();
  const { t } = useI18n();
  const shell = useShell();
  const [catalogue, setCatalogue] = useState<PaperPluginOption[] | null>(null);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<PaperPluginOption[] | null>(null);
  const [searching, setSearching] = useState(false);
  const [installing, setInstalling] = useState<PaperPluginOption | null>(null);
  const [progress, setProgress] = useState<MinecraftPluginProgress | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [error, setError] = useState<unknown>(null);

  useEffect(() => {
    bridge.call('GetPaperPluginCatalog').then((list) => setCatalogue(list ?? []), (e) => {
      setCatalogue([]);
      setError(e);
    });
  }, [bridge]);

  useEvent('minecraft-plugin:progress', (event) => {
    if (event.serverId === server.id && installing) setProgress(event);
  });

  const locked = serverPhase(server) !== 'stopped';
  const installedIds = new Set(server.installedPlugins.map((p) => p.projectId.toLowerCase()));
  const busy = installing !== null || removing !== null;

  const search = async (e: Event) => {
    e.preventDefault();
    const text = query.trim();
    if (text.length < 2) {
      setResults(null);
      return;
    }
    setSearching(true);
    setError(null);
    try {
      setResults((await bridge.call('SearchPaperPlugins', text)) ?? []);
    } catch (err) {
      setError(err);
    } finally {
      setSearching(false);
    }
  };

  const install = async (plugin: PaperPluginOption) => {
    setInstalling(plugin);
    setProgress(null);
    setError(null);
    try {
      onChanged(await bridge.call('InstallMinecraftPlugin', server.id, plugin.id));
      shell.toast(t('minecraftServers.plugins.installed', { name: plugin.name }));
    } catch (err) {
      setError(err);
    } finally {
      setInstalling(null);
      setProgress(null);
    }
  };

  const remove = async (fileName: string, name: string) => {
    const ok = await shell.confirm(t('minecraftServers.plugins.removeConfirm', { name }), { confirmLabel: t('minecraftServers.plugins.remove'), danger: true });
    if (!ok) return;
    setRemoving(fileName);
    setError(null);
    try {
      onChanged(await bridge.call('RemoveMinecraftPlugin', server.id, fileName));
    } catch (err) {
      setError(err);
    } finally {
      setRemoving(null);
    }
  };

  const option = (plugin: PaperPluginOption) => {
    const installed = installedIds.has(plugin.id.toLowerCase());
    return (
      <li class="mc-plugin" data-testid={`mc-plugin-option-${plugin.id}`}>
        {/* Icons stay local: the page loads nothing from the internet. */}
        <Icon name="plug" size={20} />
        <div class="mc-plugin-text">
          <strong>{plugin.name}</strong>
          <span class="muted small">{plugin.description}</span>
        </div>
        {installed ? (
          <span class="badge badge-green">
            <Icon name="check" size={12} /> {t('minecraftServers.plugins.isInstalled')}
          </span>
        ) : (
          <button type="button" class="btn btn-small btn-secondary" disabled={locked || busy} data-testid={`mc-plugin-install-${plugin.id}`} onClick={() => install(plugin)}>
            {installing?.id === plugin.id ? <Spinner small /> : <Icon name="download" size={14} />} {t('minecraftServers.plugins.install')}
          </button>
        )}
      </li>
    );
  };

  return (
    <div class="form-grid" data-testid="mc-plugins">
      {locked && (
        <p class="field-hint warn" data-testid="mc-plugins-locked">
          <Icon name="info" size={14} /> {t('minecraftServers.plugins.stopFirst')}
        </p>
      )}
      {installing && (
        <ProgressLine
          testId="mc-plugin-progress"
          stage="installing_plugins"
          item={progress?.name || installing.name}
          figures={progress ?? { progress: 0 }}
        />
      )}
      <ErrorNotice error={error} testId="mc-plugins-error" onDismiss={() => setError(null)} />

      <h3 class="mc-subtitle">{t('minecraftServers.plugins.installedTitle')}</h3>
      {server.installedPlugins.length === 0 ? (
        <p class="muted small">{t('minecraftServers.plugins.none')}</p>
      ) : (
        <ul class="mc-plugin-list" data-testid="mc-plugins-installed">
          {server.installedPlugins.map((p) => (
            <li class="mc-plugin" data-testid={`mc-plugin-${p.fileName}`}>
              <Icon name="plug" size={20} />
              <div class="mc-plugin-text">
                <strong>{p.name}</strong>
                <span class="muted small mono">{p.version} · {p.fileName}</span>
              </div>
              <button type="button" class="btn btn-small btn-danger-ghost" disabled={locked || busy} data-testid={`mc-plugin-remove-${p.fileName}`} onClick={() => remove(p.fileName, p.name)}>
                {removing === p.fileName ? <Spinner small /> : <Icon name="trash" size={14} />} {t('minecraftServers.plugins.remove')}
              </button>
            </li>
          ))}
        </ul>
      )}

      <h3 class="mc-subtitle">{t('minecraftServers.plugins.addTitle')}</h3>
      <form class="row" onSubmit={search}>
        <input value={query} placeholder={t('minecraftServers.plugins.searchPlaceholder')} data-testid="mc-plugin-search" onInput={(e) => setQuery(e.currentTarget.value)} />
        <button type="submit" class="btn btn-secondary" disabled={searching} data-testid="mc-plugin-search-submit">
          {searching ? <Spinner small /> : <Icon name="radar" size={14} />} {t('minecraftServers.plugins.search')}
        </button>
      </form>
      {results !== null ? (
        results.length === 0 ? (
          <Empty icon="plug">{t('minecraftServers.plugins.noResults')}</Empty>
        ) : (
          <ul class="mc-plugin-list" data-testid="mc-plugin-results">{results.map(option)}</ul>
        )
      ) : catalogue === null ? (
        <Spinner small />
      ) : (
        <>
          <p class="muted small">{t('minecraftServers.plugins.popular')}</p>
          <ul class="mc-plugin-list" data-testid="mc-plugin-catalogue">{catalogue.map(option)}</ul>
        </>
      )}
    </div>
  );
}
