import type { View } from '../app/context';
import { useT } from '../app/context';
import { Icon } from '../components/Icon';

const MAIN: { view: View; icon: string; key: string }[] = [
  { view: 'home', icon: 'home', key: 'dashboard.nav.home' },
  { view: 'local-servers', icon: 'server', key: 'dashboard.nav.localServers' },
  { view: 'tokens', icon: 'tunnel', key: 'dashboard.nav.portForwards' },
  { view: 'stats', icon: 'chart', key: 'dashboard.nav.statistics' },
  { view: 'plans', icon: 'star', key: 'dashboard.nav.plans' },
  { view: 'settings', icon: 'settings', key: 'dashboard.nav.settings' },
];

// Places for the views that come next; they are shown so the layout does not shift when they arrive.
const LATER: { id: string; icon: string; key: string }[] = [
  { id: 'cloud-servers', icon: 'cloud', key: 'dashboard.nav.cloudServers' },
  { id: 'support', icon: 'support', key: 'dashboard.nav.support' },
  { id: 'updates', icon: 'download', key: 'dashboard.nav.updates' },
];

export function Navigation({ view, onNavigate }: { view: View; onNavigate(v: View): void }) {
  const t = useT();
  return (
    <nav class="sidebar" data-testid="navigation">
      {MAIN.map((item) => (
        <button
          type="button"
          class={item.view === view ? 'nav-item active' : 'nav-item'}
          aria-current={item.view === view ? 'page' : undefined}
          data-testid={`nav-${item.view}`}
          onClick={() => onNavigate(item.view)}
        >
          <Icon name={item.icon} />
          <span>{t(item.key)}</span>
        </button>
      ))}
      <div class="nav-section">{t('dashboard.nav.comingSoon')}</div>
      {LATER.map((item) => (
        <button type="button" class="nav-item" disabled data-testid={`nav-${item.id}`} title={t('common.comingSoon')}>
          <Icon name={item.icon} />
          <span>{t(item.key)}</span>
          <span class="soon">{t('common.soon')}</span>
        </button>
      ))}
    </nav>
  );
}
