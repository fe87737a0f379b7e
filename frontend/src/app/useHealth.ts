import { useEffect, useState } from 'preact/hooks';
import type { APIHealthEvent } from '../bridge/records';
import { useBridge, useEvent } from './context';

export function useHealth(): APIHealthEvent | null {
  const bridge = useBridge();
  const [health, setHealth] = useState<APIHealthEvent | null>(null);
  useEffect(() => {
    bridge.call('GetAPIHealthStatus').then(setHealth, () => {});
  }, [bridge]);
  useEvent('api:health', setHealth);
  return health;
}

// The service cannot be reached: lists that come from it are not offered.
export function serviceOffline(health: APIHealthEvent | null): boolean {
  return health?.status === 'offline' || health?.status === 'maintenance';
}
