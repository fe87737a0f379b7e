// Shows that the page lost its connection to the application while the bridge reconnects.
import { useEffect, useState } from 'preact/hooks';
import type { LinkState } from '../bridge/client';
import { useT } from './context';
import { Spinner } from '../components/ui';

export class LinkWatch {
  private state: LinkState = 'connecting';
  private listeners = new Set<(s: LinkState) => void>();
  // Only a drop after the first successful open is worth showing.
  private everOpen = false;

  set(state: LinkState): void {
    if (state === 'open') this.everOpen = true;
    this.state = state;
    for (const l of this.listeners) l(state);
  }

  lost(): boolean {
    return this.everOpen && this.state !== 'open';
  }

  listen(fn: (s: LinkState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
}

export function LinkBanner({ link }: { link: LinkWatch }) {
  const t = useT();
  const [lost, setLost] = useState(link.lost());
  useEffect(() => link.listen(() => setLost(link.lost())), [link]);
  if (!lost) return null;
  return (
    <div class="link-banner" role="status" data-testid="bridge-lost">
      <Spinner small /> {t('app.bridge.reconnecting')}
    </div>
  );
}
