// The main view: which game, and exposing it.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { GameOption, GameStatusEvent } from '../../bridge/records';
import { useBridge, useEvent, useI18n, useShell } from '../../app/context';
import { useConnection } from '../../app/connection';
import { explain } from '../../app/errors';
import type { ExplainedError } from '../../logic/errorCodes';
import { GamePicker } from './GamePicker';
import { QuickConnectPanel } from './QuickConnectPanel';

export function HomeView() {
  const bridge = useBridge();
  const i18n = useI18n();
  const shell = useShell();
  const connection = useConnection();
  const [games, setGames] = useState<GameOption[]>([]);
  const [gamesError, setGamesError] = useState<ExplainedError | null>(null);
  const [selected, setSelected] = useState('minecraft');
  const [status, setStatus] = useState<GameStatusEvent | null>(null);

  const reloadGames = useCallback(async () => {
    try {
      setGames(await bridge.call('GetGames'));
      setGamesError(null);
    } catch (error) {
      setGamesError(explain(error, i18n, i18n.t('gameStatus.errors.loadFailed')));
    }
  }, [bridge, i18n]);

  useEffect(() => {
    void reloadGames();
    bridge.call('GetSelectedGame').then((id) => id && setSelected(id), () => {});
    bridge.call('GetGameStatus').then(setStatus, () => {});
  }, [bridge, reloadGames]);

  useEvent('game:status', (event) => {
    setStatus(event);
  });

  const select = async (id: string) => {
    // The client watches only the selected game: choosing another while one is open to friends closes its address
    // at the next check, so the player is told before, not after.
    const open = connection.status.connected ? connection.result ?? connection.session : null;
    if (open && id !== selected) {
      const exposed = open.gameName || games.find((g) => g.id === (open.gameId || selected))?.name || '';
      const next = games.find((g) => g.id === id)?.name ?? id;
      const ok = await shell.confirm(i18n.t('quickConnect.confirm.switchGame', { exposed, selected: next }), {
        confirmLabel: i18n.t('quickConnect.confirm.switchGameAction', { selected: next }),
      });
      if (!ok) return;
    }
    setSelected(id);
    setStatus(null);
    try {
      const actual = await bridge.call('SetSelectedGame', id);
      setSelected(actual || id);
    } catch {
      // The selection stays as shown; the monitor reports the real one.
    }
  };

  const game = games.find((g) => g.id === selected);
  // A status that belongs to another game (from before a switch) is not shown as this one's.
  const ownStatus = status && (!status.gameId || status.gameId.startsWith(selected)) ? status : null;

  return (
    <div class="home">
      <QuickConnectPanel game={game} gameId={selected} status={ownStatus} />
      <GamePicker
        games={games}
        error={gamesError}
        selected={selected}
        status={ownStatus}
        onSelect={select}
        onDetected={setStatus}
        onProfilesChanged={reloadGames}
      />
    </div>
  );
}
