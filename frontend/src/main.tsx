import { render } from 'preact';
import './styles/index.css';
import { WebSocketBridge, type Bridge, type LinkState } from './bridge/client';
import { Root } from './app/Root';
import { LinkWatch } from './app/LinkBanner';

async function start(): Promise<void> {
  const link = new LinkWatch();
  let bridge: Bridge;
  // A development server can run the page against a scripted client (?mock); production builds drop this branch.
  if (import.meta.env.DEV && new URLSearchParams(location.search).has('mock')) {
    const { MockBridge } = await import('./dev/mockBridge');
    bridge = new MockBridge();
  } else {
    bridge = new WebSocketBridge({
      url: `ws://${location.host}/bridge`,
      onStateChange: (state: LinkState) => link.set(state),
    });
  }
  render(<Root bridge={bridge} link={link} />, document.getElementById('root')!);
}

void start();
