// Where local game servers live. "Choose…" only proposes a folder; nothing changes until "Apply".
import { useEffect, useState } from 'preact/hooks';
import { useBridge, useI18n } from '../../app/context';
import { Card, Field, Spinner } from '../../components/ui';
import { Icon } from '../../components/Icon';
import { ErrorNotice } from '../servers/ErrorNotice';

export function ServersFolderCard() {
  const bridge = useBridge();
  const { t } = useI18n();
  const [applied, setApplied] = useState<string | null>(null);
  const [folder, setFolder] = useState('');
  const [busy, setBusy] = useState<'choose' | 'apply' | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [pickerFailed, setPickerFailed] = useState(false);
  const [done, setDone] = useState(false);

  useEffect(() => {
    bridge.call('GetGameServersDirectory').then(
      (current) => {
        setApplied(current ?? '');
        setFolder(current ?? '');
      },
      (e) => {
        setApplied('');
        setError(e);
      },
    );
  }, [bridge]);

  const choose = async () => {
    setBusy('choose');
    setError(null);
    setPickerFailed(false);
    try {
      const picked = await bridge.call('ChooseGameServersDirectory', folder.trim());
      if (picked) setFolder(picked);
    } catch (e) {
      // Without a window there is no picker; the typed folder still works.
      setError(e);
      setPickerFailed(true);
    } finally {
      setBusy(null);
    }
  };

  const apply = async () => {
    setBusy('apply');
    setError(null);
    setPickerFailed(false);
    setDone(false);
    try {
      const result = await bridge.call('ApplyGameServersDirectory', folder.trim());
      setApplied(result ?? '');
      setFolder(result ?? '');
      setDone(true);
    } catch (e) {
      setError(e);
    } finally {
      setBusy(null);
    }
  };

  return (
    <Card title={<><Icon name="folder" /> {t('minecraftServers.folder.title')}</>} testId="servers-folder">
      {applied === null ? (
        <Spinner small />
      ) : (
        <>
          <Field label={t('minecraftServers.folder.label')} hint={t('minecraftServers.folder.hint')}>
            <input class="mono" value={folder} disabled={busy !== null} data-testid="servers-folder-input" onInput={(e) => { setDone(false); setFolder(e.currentTarget.value); }} />
          </Field>
          <div class="row wrap">
            <button type="button" class="btn btn-small btn-ghost" disabled={busy !== null} data-testid="servers-folder-choose" onClick={choose}>
              {busy === 'choose' ? <Spinner small /> : <Icon name="folder" size={14} />} {t('minecraftServers.folder.choose')}
            </button>
            <button type="button" class="btn btn-small btn-primary" disabled={busy !== null || folder.trim() === applied} data-testid="servers-folder-apply" onClick={apply}>
              {busy === 'apply' ? <Spinner small /> : <Icon name="check" size={14} />} {t('minecraftServers.folder.apply')}
            </button>
            {done && (
              <span class="saved" data-testid="servers-folder-applied">
                <Icon name="check" size={14} /> {t('minecraftServers.folder.applied')}
              </span>
            )}
          </div>
          <ErrorNotice error={error} testId="servers-folder-error" fallback={pickerFailed ? t('minecraftServers.folder.pickerFailed') : undefined} onDismiss={() => setError(null)} />
        </>
      )}
    </Card>
  );
}
