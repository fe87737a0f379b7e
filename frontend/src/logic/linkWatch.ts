// The page's link to the client, as the header shows it: open, briefly lost (the bridge reconnects), or gone (the
// client stopped: it never answers again, so old data must not stay on screen as if it were live).
import type { LinkState } from '../bridge/client';

// Reconnection attempts that fail one after another before the client counts as gone (with the bridge's back-off
// of 250, 500 and 1000 ms, about two seconds).
export const GONE_AFTER_FAILURES = 3;

export type LinkView = 'ok' | 'lost' | 'gone';

export class LinkWatch {
  private state: LinkState = 'connecting';
  private listeners = new Set<(view: LinkView) => void>();
  // Only a drop after the first successful open is worth showing.
  private everOpen = false;
  private failures = 0;

  set(state: LinkState): void {
    if (state === 'open') {
      this.everOpen = true;
      this.failures = 0;
    } else if (state === 'closed' && this.everOpen) {
      this.failures++;
    }
    this.state = state;
    const view = this.view();
    for (const listener of this.listeners) listener(view);
  }

  view(): LinkView {
    if (!this.everOpen || this.state === 'open') return 'ok';
    return this.failures > GONE_AFTER_FAILURES ? 'gone' : 'lost';
  }

  listen(fn: (view: LinkView) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
}
