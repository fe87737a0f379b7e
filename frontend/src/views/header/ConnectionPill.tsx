import { useConnection } from '../../app/connection';
import { useT } from '../../app/context';
import { useHealth } from '../../app/useHealth';
import { connectionPill } from '../../logic/connectionState';

// A glance at the tunnel (and at the service when it is out of reach) from anywhere in the window.
export function ConnectionPill() {
  const { status } = useConnection();
  const health = useHealth();
  const t = useT();
  const pill = connectionPill(status, health);
  return (
    <span class={`conn-pill conn-${pill.state}`} data-testid="connection-pill" data-state={pill.state}>
      <span class="conn-dot" />
      {t(pill.key)}
    </span>
  );
}
