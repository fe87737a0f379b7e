// Small building blocks shared by the views.
import type { ComponentChildren, JSX } from 'preact';
import { useEffect } from 'preact/hooks';
import { Icon } from './Icon';

export function Spinner({ small }: { small?: boolean }) {
  return <span class={small ? 'spinner spinner-small' : 'spinner'} role="status" aria-label="…" />;
}

export function Card({ title, actions, children, class: cls, testId }: {
  title?: ComponentChildren;
  actions?: ComponentChildren;
  children: ComponentChildren;
  class?: string;
  testId?: string;
}) {
  return (
    <section class={cls ? `card ${cls}` : 'card'} data-testid={testId}>
      {(title || actions) && (
        <header class="card-header">
          {title && <h2 class="card-title">{title}</h2>}
          {actions && <div class="card-actions">{actions}</div>}
        </header>
      )}
      {children}
    </section>
  );
}

export function Tabs<T extends string>({ value, onChange, tabs, testId }: {
  value: T;
  onChange(v: T): void;
  tabs: { id: T; label: ComponentChildren }[];
  testId?: string;
}) {
  return (
    <div class="tabs" role="tablist" data-testid={testId}>
      {tabs.map((tab) => (
        <button
          type="button"
          role="tab"
          aria-selected={tab.id === value}
          class={tab.id === value ? 'tab active' : 'tab'}
          data-testid={`tab-${tab.id}`}
          onClick={() => onChange(tab.id)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}

export function Toggle({ checked, onChange, label, hint, testId, disabled }: {
  checked: boolean;
  onChange(v: boolean): void;
  label: ComponentChildren;
  hint?: ComponentChildren;
  testId?: string;
  disabled?: boolean;
}) {
  return (
    <label class="toggle-row">
      <span class="toggle-text">
        <span class="toggle-label">{label}</span>
        {hint && <span class="toggle-hint">{hint}</span>}
      </span>
      <input
        type="checkbox"
        class="toggle"
        checked={checked}
        disabled={disabled}
        data-testid={testId}
        onChange={(e) => onChange((e.currentTarget as HTMLInputElement).checked)}
      />
    </label>
  );
}

export function Modal({ title, onClose, children, footer, testId, wide }: {
  title: ComponentChildren;
  onClose(): void;
  children: ComponentChildren;
  footer?: ComponentChildren;
  testId?: string;
  wide?: boolean;
}) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div class={wide ? 'modal modal-wide' : 'modal'} role="dialog" aria-modal="true" data-testid={testId}>
        <header class="modal-header">
          <h2>{title}</h2>
          <button type="button" class="icon-button" onClick={onClose} aria-label="×">
            <Icon name="close" />
          </button>
        </header>
        <div class="modal-body">{children}</div>
        {footer && <footer class="modal-footer">{footer}</footer>}
      </div>
    </div>
  );
}

export function Field({ label, children, hint }: { label: ComponentChildren; children: ComponentChildren; hint?: ComponentChildren }) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      {children}
      {hint && <span class="field-hint">{hint}</span>}
    </label>
  );
}

export function Empty({ icon, children }: { icon: string; children: ComponentChildren }) {
  return (
    <div class="empty">
      <Icon name={icon} size={28} />
      <p>{children}</p>
    </div>
  );
}

export function Badge({ tone, children, testId }: { tone?: string; children: ComponentChildren; testId?: string }): JSX.Element {
  return (
    <span class={`badge badge-${tone ?? 'neutral'}`} data-testid={testId}>
      {children}
    </span>
  );
}

export { formatBytes } from '../logic/bytes';
