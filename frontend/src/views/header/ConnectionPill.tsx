import { useConnection } from '../../app/connection';
import { useT } from '../../app/context';

// A glance at the tunnel from anywhere in the window.
export function ConnectionPill() {
  const { status } = useConnection();
  const t = useT();
  const state = status.connected ? 'on' : status.reconnecting ? 'wait' : 'off';
  const label = status.connected
    ? t('connect.state.connected')
    : status.reconnecting
      ? t('connect.state.reconnecting')
      : t('connect.state.disconnected');
  return (
    <span class={`conn-pill conn-${state}`} data-testid="connection-pill" data-state={state}>
      <span class="conn-dot" />
      {label}
    </span>
  );
}
