// The main view: which game, and exposing it.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { GameOption, GameStatusEvent } from '../../bridge/records';
import { useBridge, useEvent } from '../../app/context';
import { GamePicker } from './GamePicker';
import { QuickConnectPanel } from './QuickConnectPanel';

export function HomeView() {
  const bridge = useBridge();
  const [games, setGames] = useState<GameOption[]>([]);
  const [gamesError, setGamesError] = useState<string | null>(null);
  const [selected, setSelected] = useState('minecraft');
  const [status, setStatus] = useState<GameStatusEvent | null>(null);

  const reloadGames = useCallback(async () => {
    try {
      setGames(await bridge.call('GetGames'));
      setGamesError(null);
    } catch (error) {
      setGamesError(String((error as Error).message ?? error));
    }
  }, [bridge]);

  useEffect(() => {
    void reloadGames();
    bridge.call('GetSelectedGame').then((id) => id && setSelected(id), () => {});
    bridge.call('GetGameStatus').then(setStatus, () => {});
  }, [bridge, reloadGames]);

  useEvent('game:status', (event) => {
    setStatus(event);
  });

  const select = async (id: string) => {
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
