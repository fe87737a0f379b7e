// The server's console: what it printed so far, then live lines, and a command line while it runs.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { MinecraftConsoleEntry, MinecraftServer } from '../../bridge/records';
import { useBridge, useEvent, useI18n } from '../../app/context';
import { appendConsole, serverPhase } from '../../logic/minecraftServers';
import { Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { ErrorNotice } from './ErrorNotice';

export function ServerConsole({ server }: { server: MinecraftServer }) {
  const bridge = useBridge();
  const { t } = useI18n();
  const [lines, setLines] = useState<MinecraftConsoleEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [command, setCommand] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const box = useRef<HTMLDivElement>(null);
  // Lines that arrive before the first read answers are kept and added after it.
  const early = useRef<MinecraftConsoleEntry[] | null>([]);
  const id = server.id;

  useEffect(() => {
    setLines([]);
    setLoading(true);
    early.current = [];
    let current = true;
    bridge.call('GetMinecraftServerConsole', id).then(
      (entries) => {
        if (!current) return;
        setLines(appendConsole(entries ?? [], early.current ?? []));
        early.current = null;
        setLoading(false);
      },
      (e) => {
        if (!current) return;
        setError(e);
        setLines(early.current ?? []);
        early.current = null;
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [bridge, id]);

  useEvent('minecraft-server:log', (event) => {
    if (event.serverId !== id) return;
    if (early.current) early.current.push(event.entry);
    else setLines((all) => appendConsole(all, [event.entry]));
  });

  // Follows the newest line unless the user scrolled up to read.
  const following = useRef(true);
  useEffect(() => {
    const el = box.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, [lines]);

  const phase = serverPhase(server);
  const running = phase !== 'stopped' && phase !== 'downloading';
  const readOnly = server.recovered;

  const send = async (e: Event) => {
    e.preventDefault();
    const text = command.trim();
    if (!text) return;
    setSending(true);
    setError(null);
    try {
      await bridge.call('SendMinecraftServerCommand', id, text);
      setCommand('');
    } catch (err) {
      setError(err);
    } finally {
      setSending(false);
    }
  };

  return (
    <div class="mc-console-wrap">
      <div
        class="mc-console mono"
        ref={box}
        data-testid="mc-console-lines"
        onScroll={(e) => {
          const el = e.currentTarget;
          following.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
        }}
      >
        {loading && <Spinner small />}
        {!loading && lines.length === 0 && <p class="muted small">{t(running ? 'minecraftServers.console.empty' : 'minecraftServers.console.stopped')}</p>}
        {lines.map((entry) => (
          <div class={`mc-line mc-line-${entry.stream}`}>{entry.line}</div>
        ))}
      </div>
      {readOnly && <p class="field-hint warn">{t('minecraftServers.console.readOnly')}</p>}
      <form class="row" onSubmit={send}>
        <input
          class="mono mc-console-input"
          value={command}
          maxLength={1000}
          placeholder={t(running ? 'minecraftServers.console.placeholder' : 'minecraftServers.console.startFirst')}
          disabled={!running || readOnly || sending}
          data-testid="mc-console-input"
          onInput={(e) => setCommand(e.currentTarget.value)}
        />
        <button type="submit" class="btn btn-secondary" disabled={!running || readOnly || sending || !command.trim()} data-testid="mc-console-send">
          {sending ? <Spinner small /> : <Icon name="bolt" size={14} />} {t('minecraftServers.console.send')}
        </button>
      </form>
      <ErrorNotice error={error} testId="mc-console-error" onDismiss={() => setError(null)} />
    </div>
  );
}
