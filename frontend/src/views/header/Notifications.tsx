import { useEffect, useRef, useState } from 'preact/hooks';
import type { Notice } from '../../app/context';
import { useI18n } from '../../app/context';
import { Icon } from '../../components/Icon';

const TONE_ICON: Record<Notice['tone'], string> = { info: 'info', success: 'check', warning: 'warning', error: 'warning' };

export function Notifications({ notices, onClear, onDismiss }: { notices: Notice[]; onClear(): void; onDismiss(id: number): void }) {
  const { t, locale } = useI18n();
  const [open, setOpen] = useState(false);
  const [seen, setSeen] = useState(0);
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, open, () => setOpen(false));
  const unread = notices.filter((n) => n.id > seen).length;
  return (
    <div class="dropdown" ref={ref}>
      <button
        type="button"
        class="icon-button header-icon"
        aria-label={t('dashboard.notifications.title')}
        data-testid="notifications-button"
        onClick={() => {
          setOpen(!open);
          if (notices[0]) setSeen(notices[0].id);
        }}
      >
        <Icon name="bell" />
        {unread > 0 && <span class="dot-count">{unread}</span>}
      </button>
      {open && (
        <div class="dropdown-panel notifications-panel" data-testid="notifications-panel">
          <div class="dropdown-title">
            <span>{t('dashboard.notifications.title')}</span>
            {notices.length > 0 && (
              <button type="button" class="link-button" onClick={onClear}>
                {t('dashboard.notifications.clear')}
              </button>
            )}
          </div>
          {notices.length === 0 ? (
            <p class="muted dropdown-empty">{t('dashboard.notifications.empty')}</p>
          ) : (
            <ul class="notice-list">
              {notices.map((n) => (
                <li class={`notice notice-${n.tone}`}>
                  <Icon name={TONE_ICON[n.tone]} size={16} />
                  <div class="notice-body">
                    <span>{n.text}</span>
                    <time class="muted">{new Date(n.at).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' })}</time>
                  </div>
                  <button type="button" class="icon-button" aria-label="×" onClick={() => onDismiss(n.id)}>
                    <Icon name="close" size={14} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

export function useOutsideClose(ref: { current: HTMLElement | null }, open: boolean, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, close, ref]);
}
