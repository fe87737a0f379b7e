import { render } from 'preact';
import './styles/index.css';
import './styles/servers.css';
import { WebSocketBridge, type Bridge, type LinkState } from './bridge/client';
import { bridgeProtocols, takePageKey } from './bridge/pageKey';
import { Root } from './app/Root';
import { LinkWatch } from './app/LinkBanner';
import { readThemeChoice, THEME_STORAGE_KEY } from './logic/themes';

// A built-in theme goes on before the first paint so the window does not flash the default; a user theme waits
// for its colours.
function earlyTheme(): void {
  try {
    const choice = readThemeChoice(localStorage.getItem(THEME_STORAGE_KEY));
    if (!choice.startsWith('custom:')) document.documentElement.dataset.theme = choice;
  } catch {
    // No storage: the default theme stays.
  }
}

async function start(): Promise<void> {
  earlyTheme();
  const link = new LinkWatch();
  let bridge: Bridge;
  // A development server can run the page against a scripted client (?mock); production builds drop this branch.
  if (import.meta.env.DEV && new URLSearchParams(location.search).has('mock')) {
    const { MockBridge } = await import('./dev/mockBridge');
    bridge = new MockBridge();
  } else {
    const key = takePageKey({
      hash: location.hash,
      storage: sessionStorage,
      clearHash: () => history.replaceState(null, '', location.pathname + location.search),
    });
    bridge = new WebSocketBridge({
      url: `ws://${location.host}/bridge`,
      protocols: bridgeProtocols(key),
      onStateChange: (state: LinkState) => link.set(state),
    });
  }
  render(<Root bridge={bridge} link={link} />, document.getElementById('root')!);
}

void start();
