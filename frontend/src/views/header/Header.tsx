import type { AppState } from '../../bridge/records';
import type { Notice } from '../../app/context';
import { PlanBadgeView } from './PlanBadgeView';
import { Notifications } from './Notifications';
import { UserMenu } from './UserMenu';
import { ConnectionPill } from './ConnectionPill';
import logo from '../../assets/tarnwick.svg';

export function Header({ state, notices, onClearNotices, onDismissNotice }: {
  state: AppState;
  notices: Notice[];
  onClearNotices(): void;
  onDismissNotice(id: number): void;
}) {
  return (
    <header class="app-header" data-testid="header">
      <div class="brand">
        <img src={logo} alt="" width={30} height={30} />
        <span class="brand-name">Tarnwick</span>
      </div>
      <PlanBadgeView />
      <div class="header-spacer" />
      <ConnectionPill />
      <Notifications notices={notices} onClear={onClearNotices} onDismiss={onDismissNotice} />
      <UserMenu state={state} />
    </header>
  );
}
