import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { ConnectionStatus, QuickConnectResult, SessionData } from '../bridge/records';

// The tunnel as the main view knows it: the client's status, the last quick connect result and the stored session.
// What was open when the game stopped: kept on screen while automatic reconnection waits for the game.
export interface HeldConnection {
  result: QuickConnectResult | null;
  session: SessionData | null;
}

export interface ConnectionState {
  status: ConnectionStatus;
  result: QuickConnectResult | null;
  session: SessionData | null;
  held: HeldConnection | null;
  setResult(result: QuickConnectResult | null): void;
  refreshSession(): Promise<SessionData | null>;
}

export const ConnectionContext = createContext<ConnectionState | null>(null);

export function useConnection(): ConnectionState {
  const value = useContext(ConnectionContext);
  if (!value) throw new Error('no connection state');
  return value;
}

// The token the live connection uses, for the revocation rule.
export function currentTokenId(state: Pick<ConnectionState, 'result' | 'session'>): number | undefined {
  return state.result?.tokenId || state.session?.tokenId || undefined;
}
