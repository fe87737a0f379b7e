// What the header says about the tunnel and the service: a tunnel that is simply not up is not the same as a
// service that cannot be reached, and the outage banner says each thing once.
import type { APIHealthEvent, ConnectionStatus } from '../bridge/records';

export type PillState = 'on' | 'wait' | 'idle' | 'off';

export interface Pill {
  state: PillState;
  key: string;
}

export function connectionPill(status: Pick<ConnectionStatus, 'connected' | 'reconnecting'>, health: APIHealthEvent | null): Pill {
  if (status.connected) return { state: 'on', key: 'connect.state.connected' };
  if (status.reconnecting) return { state: 'wait', key: 'connect.state.reconnecting' };
  if (health?.status === 'offline') return { state: 'off', key: 'connect.state.noInternet' };
  if (health?.status === 'maintenance') return { state: 'off', key: 'connect.state.serviceDown' };
  return { state: 'idle', key: 'connect.state.disconnected' };
}

export interface HealthBannerText {
  titleKey: string;
  hintKey: string;
  // The client's own message, for a state the interface has no words of its own for.
  detail?: string;
}

// Nothing to show while the service is reachable or not yet checked.
export function healthBannerText(health: APIHealthEvent | null): HealthBannerText | null {
  if (!health || health.status === 'online' || health.status === 'unknown') return null;
  const [titleKey, hintKey] =
    health.status === 'offline'
      ? ['apiHealth.offline.title', 'apiHealth.offline.hint']
      : health.status === 'maintenance'
        ? ['apiHealth.maintenance.title', 'apiHealth.maintenance.hint']
        : ['apiHealth.unknown.title', 'apiHealth.unknown.hint'];
  // The client's message for an outage only repeats the title ("No internet connection. No internet connection");
  // the hint says what happens instead. Any other state's message is all there is to say about it.
  const known = health.status === 'offline' || health.status === 'maintenance';
  return { titleKey, hintKey, detail: known ? undefined : health.message?.trim() || undefined };
}
