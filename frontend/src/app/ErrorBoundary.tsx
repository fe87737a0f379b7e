// A rendering failure anywhere below shows the error screen instead of a blank window.
import { Component, type ComponentChildren } from 'preact';
import type { Translator } from '../i18n/translate';
import { Icon } from '../components/Icon';

interface Props {
  t: Translator;
  children: ComponentChildren;
}

export class ErrorBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown) {
    console.error('interface failed to render', error);
  }

  render() {
    if (this.state.error) return <ErrorScreen t={this.props.t} details={this.state.error.stack || this.state.error.message} />;
    return this.props.children;
  }
}

export function ErrorScreen({ t, details }: { t: Translator; details: string }) {
  return (
    <div class="fullscreen-center" data-testid="error-screen">
      <div class="error-screen card">
        <div class="error-screen-icon">
          <Icon name="warning" size={32} />
        </div>
        <h1>{t('app.error.title')}</h1>
        <p class="muted">{t('app.error.message')}</p>
        <details class="error-details">
          <summary>{t('app.error.details')}</summary>
          <pre>{details}</pre>
        </details>
        <button type="button" class="btn btn-primary" data-testid="error-reload" onClick={() => location.reload()}>
          <Icon name="refresh" /> {t('app.error.reload')}
        </button>
      </div>
    </div>
  );
}
