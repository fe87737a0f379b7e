// The game list: built-in games and the user's own profiles, the selected game's server status, and the profile
// editor.
import { useState } from 'preact/hooks';
import type { CustomForwardProfile, GameOption, GameStatusEvent } from '../../bridge/records';
import { useBridge, useI18n, useShell } from '../../app/context';
import { explain } from '../../app/errors';
import type { ExplainedError } from '../../logic/errorCodes';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Card, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { gameArt } from './gameArt';
import { ProfileEditor } from './ProfileEditor';

export function GamePicker({ games, error, selected, status, onSelect, onDetected, onProfilesChanged }: {
  games: GameOption[];
  error: ExplainedError | null;
  selected: string;
  status: GameStatusEvent | null;
  onSelect(id: string): void;
  onDetected(status: GameStatusEvent): void;
  onProfilesChanged(): Promise<void>;
}) {
  const bridge = useBridge();
  const i18n = useI18n();
  const { t } = i18n;
  const shell = useShell();
  const [detecting, setDetecting] = useState(false);
  const [editing, setEditing] = useState<CustomForwardProfile | 'new' | null>(null);
  const [profileError, setProfileError] = useState<ExplainedError | null>(null);
  const game = games.find((g) => g.id === selected);

  const detect = async () => {
    setDetecting(true);
    try {
      onDetected(await bridge.call('DetectGame', selected));
    } catch (err) {
      setProfileError(explain(err, i18n, t('gameStatus.errors.detectFailed')));
    } finally {
      setDetecting(false);
    }
  };

  const edit = async (id: string) => {
    setProfileError(null);
    try {
      const profiles = await bridge.call('GetCustomForwardProfiles');
      const profile = profiles.find((p) => p.id === id);
      if (profile) setEditing(profile);
    } catch (err) {
      setProfileError(explain(err, i18n, t('gameStatus.errors.loadFailed')));
    }
  };

  const remove = async (option: GameOption) => {
    if (!(await shell.confirm(t('gameStatus.custom.deleteConfirm', { name: option.name }), { danger: true, confirmLabel: t('common.delete') }))) return;
    try {
      await bridge.call('DeleteCustomForwardProfile', option.id);
      if (option.id === selected) onSelect('minecraft');
      await onProfilesChanged();
    } catch (err) {
      setProfileError(explain(err, i18n, t('gameStatus.custom.errors.deleteFailed')));
    }
  };

  return (
    <Card
      title={t('gameStatus.title')}
      class="games-card"
      testId="game-picker"
      actions={
        <button type="button" class="btn btn-small btn-ghost" data-testid="detect-game" disabled={detecting} onClick={detect}>
          {detecting ? <Spinner small /> : <Icon name="radar" size={14} />}
          {t('gameStatus.detect')}
        </button>
      }
    >
      <GameStatusLine game={game} status={status} />
      <ErrorNotice testId="games-error" error={error ?? profileError} onDismiss={profileError ? () => setProfileError(null) : undefined} />
      <div class="game-grid" role="listbox" aria-label={t('gameStatus.title')}>
        {games.map((option) => (
          <div
            class={option.id === selected ? 'game-tile selected' : 'game-tile'}
            role="option"
            aria-selected={option.id === selected}
            tabIndex={0}
            data-testid={`game-${option.id}`}
            onClick={() => onSelect(option.id)}
            onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), onSelect(option.id))}
          >
            <img class="game-art" src={gameArt(option.id, option.icon)} alt="" loading="lazy" />
            <div class="game-tile-shade" />
            <div class="game-tile-text">
              <span class="game-name">{option.name}</span>
              <span class="game-meta">
                {option.custom ? t(option.mode === 'manual' ? 'gameStatus.custom.manual' : 'gameStatus.custom.auto') : `${option.protocol.toUpperCase()} ${option.defaultPort || ''}`}
              </span>
            </div>
            {option.id === selected && status?.isRunning && <span class="game-live" title={t('gameStatus.running')} />}
            {option.custom && (
              <div class="game-tile-actions">
                <button type="button" class="icon-button" aria-label={t('common.edit')} data-testid={`edit-profile-${option.id}`}
                  onClick={(e) => { e.stopPropagation(); void edit(option.id); }}>
                  <Icon name="edit" size={14} />
                </button>
                <button type="button" class="icon-button" aria-label={t('common.delete')} data-testid={`delete-profile-${option.id}`}
                  onClick={(e) => { e.stopPropagation(); void remove(option); }}>
                  <Icon name="trash" size={14} />
                </button>
              </div>
            )}
          </div>
        ))}
        <button type="button" class="game-tile game-tile-add" data-testid="add-profile" onClick={() => setEditing('new')}>
          <Icon name="plus" size={26} />
          <span>{t('gameStatus.custom.add')}</span>
        </button>
      </div>
      {editing && (
        <ProfileEditor
          profile={editing === 'new' ? null : editing}
          onClose={() => setEditing(null)}
          onSaved={async (saved) => {
            setEditing(null);
            await onProfilesChanged();
            onSelect(saved.id);
          }}
        />
      )}
    </Card>
  );
}

function GameStatusLine({ game, status }: { game?: GameOption; status: GameStatusEvent | null }) {
  const { t } = useI18n();
  const name = game?.name ?? status?.gameName ?? '';
  // An "Always on" game is not watched: its ports are published whether or not anything listens on them.
  const alwaysOn = Boolean(game?.custom && game.mode === 'manual');
  // A profile's id is no program name, whatever an older client reported.
  const processName = status?.processName && status.processName !== status.gameId ? status.processName : '';
  return (
    <div class="game-status" data-testid="game-status" data-running={status?.isRunning && !alwaysOn ? 'true' : 'false'} data-mode={alwaysOn ? 'manual' : 'detect'}>
      {status !== null && alwaysOn ? (
        <div class="game-status-running">
          <span class="status-dot neutral" />
          <div>
            <strong>{t('gameStatus.custom.alwaysOnTitle', { game: name })}</strong>
            <span class="mono">
              {(status.detectedHost || '127.0.0.1')}:{status.detectedPort} · {status.protocol.toUpperCase()}
            </span>
            <span class="muted small">{t('gameStatus.custom.alwaysOnHint')}</span>
          </div>
        </div>
      ) : status === null ? (
        <span class="muted">
          <Spinner small /> {t('gameStatus.checking')}
        </span>
      ) : status.isRunning ? (
        <div class="game-status-running">
          <span class="status-dot on" />
          <div>
            <strong>{t('gameStatus.runningTitle', { game: status.gameName || name })}</strong>
            <span class="mono">
              {(status.detectedHost || '127.0.0.1')}:{status.detectedPort} · {status.protocol.toUpperCase()}
              {processName ? ` · ${processName}` : ''}
            </span>
            {(status.additionalPorts ?? []).length > 0 && (
              <span class="extra-ports">
                {status.additionalPorts!.map((p) => (
                  <span class="chip">{p.label || p.protocol.toUpperCase()} {p.port}/{p.protocol}</span>
                ))}
              </span>
            )}
          </div>
        </div>
      ) : (
        <div class="game-status-idle">
          <span class="status-dot off" />
          <span>{t('gameStatus.notRunning', { game: name })}</span>
        </div>
      )}
      {game?.notice && (
        <p class="game-notice">
          <Icon name="info" size={14} /> {t(game.notice)}{' '}
          {game.noticeUrl && (
            <a class="link-button" href={game.noticeUrl} target="_blank" rel="noopener noreferrer" data-testid="game-notice-link">
              {t('gameStatus.noticeMore')}
            </a>
          )}
        </p>
      )}
      {game?.helpUrl && (
        <a class="link-button small" href={game.helpUrl} target="_blank" rel="noopener noreferrer" data-testid="game-help-link">
          <Icon name="help" size={14} /> {t('gameStatus.helpGuide', { game: game.name })}
        </a>
      )}
    </div>
  );
}
