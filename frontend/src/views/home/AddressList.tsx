import { useI18n, useShell } from '../../app/context';
import type { QuickConnectAddress } from '../../bridge/records';
import { tokenRemainingTime } from '../../logic/tokenTime';
import { Icon } from '../../components/Icon';
import { copyText } from '../../components/clipboard';

export function AddressList({ gameName, addresses, relayName, country, expiresAt, registered, paused }: {
  gameName?: string;
  // Kept on screen while nothing forwards to the game: shown, not offered as live.
  paused?: boolean;
  addresses: QuickConnectAddress[];
  relayName: string;
  country?: string;
  expiresAt?: string;
  registered?: boolean;
}) {
  const { t } = useI18n();
  const shell = useShell();
  const time = expiresAt ? tokenRemainingTime(expiresAt, Date.now()) : null;
  const copy = async (text: string) => {
    if (await copyText(text)) shell.toast(t('common.copied'));
  };
  return (
    <div class="address-block">
      <div class="address-meta">
        <span class={paused ? 'status-dot off' : 'status-dot on'} />
        {gameName && <strong data-testid="address-game">{gameName}</strong>}
        <span>{t(paused ? 'quickConnect.pausedVia' : 'quickConnect.connectedVia', { relay: relayName })}</span>
        {country && <span class="chip">{country}</span>}
        {time && <span class="muted small">· {t(time.key, { count: time.count ?? 0 })}</span>}
        {registered && (
          <span class="badge badge-green" data-testid="session-registered">
            <Icon name="check" size={12} /> {t('quickConnect.sessionRegistered')}
          </span>
        )}
      </div>
      {!paused && <p class="muted small">{t('quickConnect.shareHint')}</p>}
      <ul class="address-list">
        {addresses.map((a, i) => (
          <li class="address-row">
            {(a.label || addresses.length > 1) && <span class="address-label">{a.label || a.protocol.toUpperCase()}</span>}
            <code class="address" data-testid={i === 0 ? 'public-address' : `public-address-${i}`}>
              {a.address}
            </code>
            {a.protocol && <span class="chip">{a.protocol.toUpperCase()}</span>}
            <button type="button" class="btn btn-small btn-secondary" data-testid={i === 0 ? 'copy-address' : `copy-address-${i}`} onClick={() => copy(a.address)}>
              <Icon name="copy" size={14} /> {t('common.copy')}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
