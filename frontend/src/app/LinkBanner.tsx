// Shows that the page lost its connection to the application: briefly while the bridge reconnects, and over the
// whole page once the client is gone, so nothing stale passes for live.
import { useEffect, useState } from 'preact/hooks';
import { LinkWatch, type LinkView } from '../logic/linkWatch';
import { useT } from './context';
import { Spinner } from '../components/ui';
import { Icon } from '../components/Icon';

export { LinkWatch };

export function LinkBanner({ link }: { link: LinkWatch }) {
  const t = useT();
  const [view, setView] = useState<LinkView>(link.view());
  useEffect(() => link.listen(setView), [link]);
  if (view === 'ok') return null;
  if (view === 'gone') {
    return (
      <div class="link-gone" role="alertdialog" aria-modal="true" data-testid="client-gone">
        <div class="link-gone-box">
          <Icon name="plug" size={28} />
          <h2>{t('app.bridge.goneTitle')}</h2>
          <p class="muted">{t('app.bridge.goneMessage')}</p>
          <button type="button" class="btn btn-primary" onClick={() => location.reload()}>
            {t('app.bridge.reload')}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div class="link-banner" role="status" data-testid="bridge-lost">
      <Spinner small /> {t('app.bridge.reconnecting')}
    </div>
  );
}
