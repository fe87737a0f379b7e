// The connect action of the quick connect panel: which relay, when to ask the user, and how each failure of
// QuickConnectMinecraftWithOptions is answered.
import type { Bridge } from '../bridge/client';
import { errorText } from '../bridge/client';
import type { APIProxyInfo, APISessionsResponse, QuickConnectResult } from '../bridge/records';
import type { Params } from '../i18n/translate';

export const RANDOM_RELAY = 'random';

export type PanelMessage =
  | { kind: 'progress'; key: string; params?: Params }
  | { kind: 'error'; key?: string; params?: Params; text?: string };

export interface QuickConnectDeps {
  call: Bridge['call'];
  confirm(key: string, params?: Params): Promise<boolean>;
  show(message: PanelMessage | null): void;
  // The panel's relay choice: "random" or a relay id.
  choice(): string;
  choose(relay: string): void;
  // The relay catalogue as last loaded (empty when unknown).
  catalogue(): APIProxyInfo[];
  // The selected game, whether its server runs and on which port.
  game(): { name: string; running: boolean; port: number };
  connected(result: QuickConnectResult, sessions: APISessionsResponse | null): void;
}

const OFFLINE_TEXTS = [
  'selected proxy is offline',
  'selected proxy went offline',
  'selected proxy not found',
  'no online proxies available',
];

const NO_RELAY_TEXTS = [
  'no proxies available',
  'no online proxies available',
  'no reachable proxies available',
  'no candidate proxies available',
  'no available ports',
];

export class QuickConnectAction {
  private busy = false;

  constructor(private readonly deps: QuickConnectDeps) {}

  get running(): boolean {
    return this.busy;
  }

  // The button: connect with the panel's relay, or with the given one.
  async connect(forced = false, relay?: string): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    try {
      await this.attempt(forced, relay);
    } finally {
      this.busy = false;
    }
  }

  // Leave the current relay for another: disconnect, give the old token back, connect forced on `relay`.
  async recreateOn(relay: string, oldTokenId: number | undefined): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    try {
      await this.deps.call('DisconnectFromProxy').catch(() => null);
      if (oldTokenId) await this.deps.call('DeleteToken', oldTokenId).catch(() => null);
      this.deps.show(null);
      this.deps.choose(relay);
      await this.attempt(true, relay);
    } finally {
      this.busy = false;
    }
  }

  private relayName(id: string): string {
    return this.deps.catalogue().find((r) => r.proxyId === id)?.name || id;
  }

  private async attempt(forced: boolean, given?: string): Promise<void> {
    const { deps } = this;
    const game = deps.game();
    if (!game.running || !(game.port > 0)) {
      deps.show({ kind: 'error', key: 'quickConnect.status.serverNotRunning', params: { game: game.name } });
      return;
    }
    const relay = given ?? deps.choice();
    if (!forced && relay !== RANDOM_RELAY) {
      const listed = deps.catalogue().find((r) => r.proxyId === relay);
      if (!listed || listed.status !== 'online') {
        if (await deps.confirm('quickConnect.confirm.serverUnavailable', { name: this.relayName(relay) })) {
          deps.choose(RANDOM_RELAY);
          await this.attempt(true, RANDOM_RELAY);
        }
        return;
      }
    }

    deps.show({ kind: 'progress', key: forced ? 'quickConnect.status.recreating' : 'quickConnect.status.connecting' });
    let result: QuickConnectResult;
    try {
      result = await deps.call('QuickConnectMinecraftWithOptions', { proxyId: relay, forceNewToken: forced });
    } catch (error) {
      await this.failed(errorText(error), forced, relay);
      return;
    }
    deps.show(null);
    // The sessions tell which friends are on the bound ports; the address is shown either way.
    const sessions = await deps.call('GetActiveSessions').catch(() => null);
    deps.connected(result, sessions);
  }

  private async failed(text: string, forced: boolean, relay: string): Promise<void> {
    const { deps } = this;
    deps.show(null);
    if (text.includes('QUICK_CONNECT_TOKEN_RESERVED')) {
      if (await deps.confirm('quickConnect.confirm.cloudTokenReserved')) await this.attempt(true, relay);
      return;
    }
    if (text.includes('QUICK_CONNECT_TOKEN_IN_USE') || (!forced && text.includes('SESSION_ALREADY_ACTIVE'))) {
      if (await deps.confirm('quickConnect.confirm.tokenInUse')) await this.attempt(true, relay);
      return;
    }
    if (text.includes('PORT_LIMIT_EXCEEDED')) {
      deps.show({ kind: 'error', key: 'quickConnect.errors.portLimitExceeded', text });
      return;
    }
    const lower = text.toLowerCase();
    if (relay !== RANDOM_RELAY && OFFLINE_TEXTS.some((t) => lower.includes(t))) {
      if (await deps.confirm('quickConnect.confirm.serverUnavailable', { name: this.relayName(relay) })) {
        deps.choose(RANDOM_RELAY);
        await this.attempt(true, RANDOM_RELAY);
      }
      return;
    }
    // The service's words for "no relay to use" get a sentence; everything else is explained by its code.
    if (!text.includes('SERVICE_UNREACHABLE') && NO_RELAY_TEXTS.some((t) => lower.includes(t))) {
      deps.show({ kind: 'error', key: 'quickConnect.errors.noRelay', text });
      return;
    }
    deps.show({ kind: 'error', text });
  }
}
