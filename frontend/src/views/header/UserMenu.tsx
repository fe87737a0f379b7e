import { useEffect, useRef, useState } from 'preact/hooks';
import type { AppState } from '../../bridge/records';
import { useBridge, useI18n, useShell, type View } from '../../app/context';
import { Icon } from '../../components/Icon';
import { useOutsideClose } from './Notifications';

export function UserMenu({ state }: { state: AppState }) {
  const bridge = useBridge();
  const shell = useShell();
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, open, () => setOpen(false));
  const name = state.displayName || state.email;
  // Help is a link, so it opens wherever the page is shown (the window hands links to the system browser).
  const [helpUrl, setHelpUrl] = useState('');
  useEffect(() => {
    bridge.call('GetHelpURL').then(setHelpUrl, () => setHelpUrl(''));
  }, [bridge]);

  const go = (view: View) => {
    setOpen(false);
    shell.navigate(view);
  };

  return (
    <div class="dropdown" ref={ref}>
      <button type="button" class="user-button" data-testid="user-menu-button" onClick={() => setOpen(!open)}>
        <span class="avatar">{(name || '?').slice(0, 1).toUpperCase()}</span>
        <span class="user-name">{name}</span>
        <Icon name="chevron" size={16} />
      </button>
      {open && (
        <div class="dropdown-panel user-menu" role="menu" data-testid="user-menu">
          <div class="user-menu-head">
            <span class="avatar avatar-large">{(name || '?').slice(0, 1).toUpperCase()}</span>
            <div>
              <div class="user-menu-name">{name}</div>
              {state.email && state.email !== name && <div class="muted small">{state.email}</div>}
            </div>
          </div>
          <MenuItem icon="star" label={t('userMenu.plans')} testId="menu-plans" onClick={() => go('plans')} />
          <MenuItem icon="chart" label={t('userMenu.statistics')} testId="menu-statistics" onClick={() => go('stats')} />
          <MenuItem icon="settings" label={t('userMenu.settings')} testId="menu-settings" onClick={() => go('settings')} />
          <MenuItem icon="help" label={t('userMenu.help')} testId="menu-help" href={helpUrl || undefined} disabled={!helpUrl} onClick={() => setOpen(false)} trailing={<Icon name="external" size={14} />} />
          <MenuItem icon="support" label={t('userMenu.support')} testId="menu-support" disabled trailing={<span class="soon">{t('common.comingSoon')}</span>} />
          <div class="menu-separator" />
          <MenuItem icon="logout" label={t('userMenu.logout')} testId="menu-logout" danger onClick={() => { setOpen(false); shell.logout(); }} />
        </div>
      )}
    </div>
  );
}

function MenuItem({ icon, label, onClick, testId, disabled, danger, trailing, href }: {
  icon: string;
  label: string;
  // A link to open in a new browsing context instead of an action.
  href?: string;
  onClick?(): void;
  testId: string;
  disabled?: boolean;
  danger?: boolean;
  trailing?: preact.ComponentChildren;
}) {
  if (href) {
    return (
      <a role="menuitem" class="menu-item" href={href} target="_blank" rel="noopener noreferrer" data-testid={testId} onClick={onClick}>
        <Icon name={icon} size={16} />
        <span>{label}</span>
        {trailing && <span class="menu-trailing">{trailing}</span>}
      </a>
    );
  }
  return (
    <button
      type="button"
      role="menuitem"
      class={danger ? 'menu-item danger' : 'menu-item'}
      disabled={disabled}
      data-testid={testId}
      onClick={onClick}
    >
      <Icon name={icon} size={16} />
      <span>{label}</span>
      {trailing && <span class="menu-trailing">{trailing}</span>}
    </button>
  );
}
