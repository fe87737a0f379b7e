// The events the page listens to, with their payloads. "promo:applied" is the page's own: it is emitted inside the
// page after a promo code was applied, never by the client.
import type * as R from './records';

export interface BridgeEvents {
  'connection:status': Required<Pick<R.ConnectionStatus, 'connected' | 'host' | 'port' | 'reconnecting'>> & {
    error: string;
    retryInSeconds: number;
  };
  'quickconnect:connected': R.QuickConnectResult;
  'quickconnect:disconnected': { success: boolean; forwardingCount: number };
  'reconnect:started': { timeout: number };
  'reconnect:tick': { remaining: number; total: number };
  'reconnect:error': { error: string; attempt: number; maxAttempts: number };
  'reconnect:success': null;
  'reconnect:timeout': null;
  'reconnect:cancelled': null;
  'game:status': R.GameStatusEvent;
  'api:health': R.APIHealthEvent;
  'app:region-changed': R.RegionChange;
  'promo:applied': R.ApplyPromoCodeResponse;
}

export type EventName = keyof BridgeEvents;
