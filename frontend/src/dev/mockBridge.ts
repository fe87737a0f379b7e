// A scripted client for working on the page without the application (development server only, "?mock").
import type { Bridge, Result } from '../bridge/client';
import { BridgeCallError, EventHub } from '../bridge/client';
import type { BridgeEvents, EventName } from '../bridge/events';
import type { OperationName, Operations } from '../bridge/operations';
import type * as R from '../bridge/records';
import { MockMinecraft } from './mockMinecraft';

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
const DAY = 86_400_000;

export class MockBridge implements Bridge {
  private hub = new EventHub();
  private loggedIn = new URLSearchParams(location.search).has('signedin');
  private connected = false;
  private googleCancelled = false;
  private selected = 'minecraft';
  private settings: R.UpdateSettings = {
    autoCheckEnabled: true, autoInstallEnabled: false, minimizeToTray: true, autoReconnectEnabled: true,
    locale: new URLSearchParams(location.search).get('lang') ?? 'en', region: 'auto', lastCheckAt: '', skipVersion: '',
  };
  private relays: R.APIProxyInfo[] = [
    { proxyId: 'eu-fra-1', name: 'Frankfurt', ipAddress: '203.0.113.10', port: 7000, status: 'online', countryCode: 'DE', connectedClients: 4 },
    { proxyId: 'eu-waw-1', name: 'Warsaw', ipAddress: '203.0.113.20', port: 7000, status: 'online', countryCode: 'PL', connectedClients: 0 },
    { proxyId: 'eu-ams-1', name: 'Amsterdam', ipAddress: '203.0.113.30', port: 7000, status: 'maintenance', countryCode: 'NL' },
  ];
  private tokens: R.Token[] = [
    this.token(101, 'active', 20 * 3600_000, [{ protocol: 'tcp', port: 30001 }]),
    this.token(102, 'active', 3 * DAY, [{ protocol: 'tcp', port: 30412 }, { protocol: 'udp', port: 30413 }]),
    this.token(99, 'expired', -DAY, [{ protocol: 'udp', port: 31000 }]),
    this.token(98, 'revoked', 5 * DAY, [{ protocol: 'tcp', port: 31020 }]),
  ];
  private profiles: R.CustomForwardProfile[] = [
    { id: 'custom-factorio-1', name: 'Factorio', mode: 'manual', enabled: true, protocol: 'udp', ports: [{ id: 'port-1', protocol: 'udp', host: '127.0.0.1', port: 34197 }] },
  ];

  private minecraft = new MockMinecraft((event, payload) => this.emit(event, payload));

  constructor() {
    // Lets a developer play events from the console: __tarnwickMock.emitLocal('reconnect:started', { timeout: 300 }).
    (window as unknown as Record<string, unknown>).__tarnwickMock = this;
  }

  private token(id: number, status: string, ms: number, ports: R.PortSpec[]): R.Token {
    return {
      id, jti: `j${id}`, status, proxyId: 'eu-fra-1', proxyName: 'Frankfurt', ports, expiresAt: new Date(Date.now() + ms).toISOString(),
      allowAnyNonPrivileged: false, maxPorts: ports.length, createdAt: new Date(Date.now() - DAY).toISOString(), isActive: status === 'active',
      reservedByCloudServer: false,
    };
  }

  subscribe<E extends EventName>(event: E, handler: (payload: BridgeEvents[E]) => void): () => void {
    return this.hub.subscribe(event, handler as (p: unknown) => void);
  }

  emitLocal<E extends EventName>(event: E, payload: BridgeEvents[E]): void {
    this.hub.dispatch(event, payload);
  }

  private emit<E extends EventName>(event: E, payload: BridgeEvents[E]): void {
    this.hub.dispatch(event, payload);
  }

  async call<K extends OperationName>(op: K, ...args: Parameters<Operations[K]>): Promise<Result<K>> {
    await wait(120);
    const a = args as unknown[];
    const answer = (await this.answer(op, a)) as Result<K>;
    return answer;
  }

  private status(): R.GameStatusEvent {
    if (this.selected === 'minecraft') {
      return { isRunning: true, gameName: 'Minecraft', gameId: 'minecraft', detectedHost: '127.0.0.1', detectedPort: 25565, protocol: 'tcp', pid: 4242, processName: 'java',
        additionalPorts: [{ label: 'Voice Chat', protocol: 'udp', host: '127.0.0.1', port: 24454 }] };
    }
    const p = this.profiles.find((x) => x.id === this.selected);
    if (p) return { isRunning: true, gameName: p.name, gameId: p.id, detectedHost: '127.0.0.1', detectedPort: p.ports[0].port, protocol: p.protocol, processName: p.id };
    return { isRunning: false, gameId: this.selected, gameName: this.selected, detectedPort: 0, protocol: '' };
  }

  private async answer(op: OperationName, a: unknown[]): Promise<unknown> {
    switch (op) {
      case 'GetState':
        return { loggedIn: this.loggedIn, connected: this.connected, email: 'player@example.com', displayName: 'player@example.com' };
      case 'GetBuildCapabilities':
        return { distribution: 'standalone', steamAuth: false, steamPayments: false, selfUpdate: true, externalPurchaseLinks: true, steamReady: false };
      case 'GetAppVersion':
        return '0.9.0-dev';
      case 'GetAvailableLocales':
        return ['en', 'ru', 'de', 'pl'];
      case 'GetDefaultLocale':
        return 'en';
      case 'GetUpdateSettings':
      case 'GetConnectionSettings':
        return { ...this.settings };
      case 'SaveUpdateSettings':
      case 'SaveConnectionSettings':
        this.settings = { ...(a[0] as R.UpdateSettings), region: this.settings.region };
        return null;
      case 'GetAppRegion':
        return 'eu';
      case 'SetAppRegion': {
        this.settings.region = a[0] as string;
        const change = { preference: a[0] as string, region: a[0] === 'ru' ? 'ru' : 'eu', apiBaseUrl: 'https://127.0.0.1:47300' };
        this.emit('app:region-changed', change);
        return change;
      }
      case 'GetCustomThemes':
        return {
          themes: [{ id: 'my-ocean', name: 'My Ocean Theme', base: 'dark-midnight', colors: { backgroundPrimary: '#06121F', backgroundTertiary: '#12304A', blue: '#22B8F0', green: '#21D49A', actionPrimary: '#22B8F0', actionPrimaryHover: '#1595C7', actionText: '#04131B', gradientStart: '#22B8F0', gradientEnd: '#8B7CF6' } }],
          errors: ['broken.json: invalid JSON: unexpected end of input'],
          directory: '/home/player/.config/tarnwick/themes',
        };
      case 'Login':
      case 'Register':
        if (a[1] === 'wrong') throw new BridgeCallError('login failed with status 401: {"message":"invalid email or password","code":"INVALID_CREDENTIALS","requestId":"mock"}', op);
        this.loggedIn = true;
        return { user: { id: 7, email: a[0] as string } };
      case 'CompleteGoogleLogin':
        await wait(1500);
        this.loggedIn = true;
        return { success: true, user: { id: 7, email: 'player@example.com' } };
      case 'StartGoogleLogin':
        return { success: true, authUrl: 'https://127.0.0.1:47300/api/v1/auth/google/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A43117' };
      case 'WaitForGoogleCallback':
        await wait(4000);
        if (this.googleCancelled) {
          this.googleCancelled = false;
          throw new BridgeCallError('BROWSER_SIGN_IN_CANCELLED: the browser sign-in was cancelled', op);
        }
        this.loggedIn = true;
        return { success: true, user: { id: 7, email: 'player@example.com' } };
      case 'CancelGoogleLogin':
        this.googleCancelled = true;
        return null;
      case 'Logout':
        this.loggedIn = false;
        return null;
      case 'GetUserPlan':
        return {
          userPlan: { id: 1, userId: 7, planId: 2, startDate: '', endDate: new Date(Date.now() + 12 * DAY).toISOString(), status: 'active', createdAt: '',
            snapshot: { name: 'Pro', slug: 'pro', maxPorts: 5, totalBandwidth: 0, perConnectionBandwidth: 0, monthlyTrafficLimit: 0, price: 4.99, durationDays: 30 } },
          isExpired: false, remainingDays: 12,
        };
      case 'GetPlans':
        return [
          { id: 1, name: 'Free', slug: 'free', maxPorts: 1, totalBandwidth: 100, perConnectionBandwidth: 20, monthlyTrafficLimit: 20 * 1024 ** 3, price: 0, durationDays: 0, isActive: true, isDefault: true, sortOrder: 1, createdAt: '' },
          { id: 2, name: 'Pro', slug: 'pro', description: 'For a regular group of friends', maxPorts: 5, totalBandwidth: 0, perConnectionBandwidth: 0, monthlyTrafficLimit: 0, price: 4.99, durationDays: 30, features: { currency: 'EUR' }, isActive: true, isDefault: false, sortOrder: 2, createdAt: '' },
          { id: 3, name: 'Pro Max', slug: 'promax', description: 'Community servers', maxPorts: 20, totalBandwidth: 0, perConnectionBandwidth: 0, monthlyTrafficLimit: 0, price: 9.99, durationDays: 30, features: { currency: 'EUR' }, isActive: true, isDefault: false, sortOrder: 3, createdAt: '' },
        ];
      case 'GetPurchaseLink':
        return `https://example.com/buy/${a[0]}`;
      case 'OpenURL':
      case 'OpenThemesDirectory':
      case 'ManualCheckAPIHealth':
        return null;
      case 'ValidatePromoCode':
        return a[0] === 'FRIENDS30'
          ? { valid: true, promoCode: { id: 1, planId: 2, code: 'FRIENDS30', durationDays: 30, discountPercent: 0, discountAmount: 0, maxUses: 0, currentUses: 0, isActive: true, createdAt: '' } }
          : { valid: false, reason: 'promo code not found' };
      case 'ApplyPromoCode':
        return { success: true, promoCode: a[0], plan: null, userPlan: null, isRenewal: false, daysAdded: 30, newEndDate: '' };
      case 'GetAPIHealthStatus':
        return new URLSearchParams(location.search).has('offline')
          ? { status: 'maintenance', lastCheck: new Date().toISOString(), message: 'The service is under maintenance. Your internet connection works; please try again later.', hasInternet: true }
          : { status: 'online', lastCheck: new Date().toISOString(), message: 'Service is available', hasInternet: true };
      case 'GetHelpURL':
        return 'https://example.com/help';
      case 'GetGames':
        return [
          { id: 'minecraft', name: 'Minecraft', enabled: true, defaultPort: 25565, protocol: 'tcp', helpUrl: 'https://example.com/guides/minecraft' },
          { id: 'cs2', name: 'Counter-Strike 2', enabled: true, defaultPort: 27015, protocol: 'udp', notice: 'gameStatus.notice.cs2', noticeUrl: 'https://example.com/cs2' },
          { id: 'cs16', name: 'Counter-Strike 1.6', enabled: true, defaultPort: 27015, protocol: 'udp' },
          { id: 'rust', name: 'Rust', enabled: true, defaultPort: 28015, protocol: 'udp', icon: 'rust' },
          { id: 'valheim', name: 'Valheim', enabled: true, defaultPort: 2456, protocol: 'udp', icon: 'valheim' },
          { id: 'terraria', name: 'Terraria', enabled: true, defaultPort: 7777, protocol: 'tcp' },
          ...this.profiles.map((p) => ({ id: p.id, name: p.name, enabled: true, defaultPort: p.ports[0]?.port ?? 0, protocol: p.protocol, custom: true, mode: p.mode })),
        ];
      case 'GetSelectedGame':
        return this.selected;
      case 'SetSelectedGame':
        this.selected = a[0] as string;
        setTimeout(() => this.emit('game:status', this.status()), 50);
        return this.selected;
      case 'GetGameStatus':
      case 'DetectGame':
        return this.status();
      case 'GetCustomForwardProfiles':
        return this.profiles;
      case 'SaveCustomForwardProfile': {
        const p = { ...(a[0] as R.CustomForwardProfile) };
        if (!p.id) p.id = `custom-${p.name.toLowerCase().replace(/[^a-z0-9]+/g, '-')}-${Date.now()}`;
        this.profiles = [...this.profiles.filter((x) => x.id !== p.id), p];
        return p;
      }
      case 'DeleteCustomForwardProfile':
        this.profiles = this.profiles.filter((x) => x.id !== a[0]);
        return null;
      case 'ChooseCustomGameExecutable':
        return { path: '/srv/game/GameServer.x86_64', processName: 'GameServer.x86_64', displayName: 'Game Server' };
      case 'GetUserLimits':
        return { maxPorts: 5, usedPorts: 3, availablePorts: 2 };
      case 'GetProxies':
        return this.relays;
      case 'GetQuickConnectProxyPings':
        await wait(700);
        return [
          { proxyId: 'eu-fra-1', name: 'Frankfurt', ipAddress: '203.0.113.10', port: 7000, pingPort: 7000, countryCode: 'DE', connectedClients: 4, reachable: true, pingMs: 24, bestPingMs: 21, successfulTests: 3, failedTests: 0 },
          { proxyId: 'eu-waw-1', name: 'Warsaw', ipAddress: '203.0.113.20', port: 7000, pingPort: 7000, countryCode: 'PL', reachable: true, pingMs: 38, bestPingMs: 35, successfulTests: 3, failedTests: 0 },
          { proxyId: 'eu-ams-1', name: 'Amsterdam', ipAddress: '203.0.113.30', port: 7000, pingPort: 7000, countryCode: 'NL', reachable: false, successfulTests: 0, failedTests: 3, error: 'connection refused' },
        ];
      case 'QuickConnectMinecraftWithOptions': {
        await wait(900);
        const options = a[0] as R.QuickConnectOptions;
        const relay = this.relays.find((r) => r.proxyId === options.proxyId) ?? this.relays[0];
        this.connected = true;
        const result: R.QuickConnectResult = {
          success: true, proxyId: relay.proxyId, proxyName: relay.name, proxyIp: relay.ipAddress, proxyPort: 7000, proxyCountry: relay.countryCode,
          serverPort: 30001, minecraftPort: 25565, externalAddress: `${relay.ipAddress}:30001`,
          externalAddresses: [
            { label: 'Java', protocol: 'tcp', address: `${relay.ipAddress}:30001`, host: relay.ipAddress, port: 30001, clientPort: 25565 },
            { label: 'Voice Chat', protocol: 'udp', address: `${relay.ipAddress}:30002`, host: relay.ipAddress, port: 30002, clientPort: 24454 },
          ],
          tokenId: 101, expiresAt: new Date(Date.now() + 20 * 3600_000).toISOString(), usedExistingToken: true,
        };
        this.emit('connection:status', { connected: true, host: relay.ipAddress, port: 7000, error: '', reconnecting: false, retryInSeconds: 0 });
        this.emit('quickconnect:connected', result);
        return result;
      }
      case 'DisconnectFromProxy':
        this.connected = false;
        this.emit('connection:status', { connected: false, host: '', port: 0, error: '', reconnecting: false, retryInSeconds: 0 });
        this.emit('quickconnect:disconnected', { success: true, forwardingCount: 2 });
        return null;
      case 'GetConnectionStatus':
        return { connected: this.connected, host: '', port: 0, reconnecting: false };
      case 'LoadSession':
        return null;
      case 'CancelAutoReconnect':
        this.emit('reconnect:cancelled', null);
        return null;
      case 'GetActiveSessions':
        return {
          sessions: this.connected
            ? [{ id: 1, sessionId: 's-1', userId: 7, proxyId: 'eu-fra-1', port: 30001, protocol: 'tcp', clientAddress: '198.51.100.7', connectedAt: new Date().toISOString(), bytesSent: 1_200_000, bytesReceived: 4_800_000, totalBytes: 6_000_000, status: 'active', lastActivityAt: '', duration: 60, createdAt: '', updatedAt: '', clientName: 'tarnwick', clientPurpose: 'java', proxy: { proxyId: 'eu-fra-1', name: 'Frankfurt', ipAddress: '203.0.113.10', port: 7000, countryCode: 'DE' } }]
            : [],
        };
      case 'StartPortProbe':
        return { probeId: 'p-1', sessionId: 's-1', proxyId: 'eu-fra-1', port: 30001, protocol: 'tcp', probeType: a[0] as string, status: 'running', results: [] };
      case 'GetPortProbe':
        return {
          probeId: 'p-1', sessionId: 's-1', proxyId: 'eu-fra-1', port: 30001, protocol: 'tcp', probeType: 'minecraft-java', status: 'completed',
          results: [
            { nodeId: 'n1', region: 'Frankfurt', status: 'reachable', connectMs: 12, gamePingMs: 18 },
            { nodeId: 'n2', region: 'Helsinki', status: 'reachable', connectMs: 31, gamePingMs: 40 },
            { nodeId: 'n3', region: 'Moscow', status: 'unreachable', stage: 'connect', error: 'connection timed out' },
          ],
        };
      case 'GetTokens':
        return this.tokens;
      case 'DeleteToken':
        this.tokens = this.tokens.map((t) => (t.id === a[0] ? { ...t, status: 'revoked', isActive: false } : t));
        return null;
      case 'FindAvailablePorts':
        return { ports: [{ protocol: ((a[0] as R.APIFindAvailablePortsRequest).protocols[0]) ?? 'tcp', port: 30000 + Math.floor(Math.random() * 999) }] };
      case 'CheckPorts': {
        const ports = a[0] as R.PortSpec[];
        if (ports.some((p) => p.port === 25566)) throw new BridgeCallError('PORT_IN_USE: 25566', op);
        return { available: !ports.some((p) => p.port === 30001), conflicts: ports.filter((p) => p.port === 30001) };
      }
      case 'CreateToken': {
        const token = this.token(200 + this.tokens.length, 'active', Number.parseInt(a[3] as string, 10) * 3600_000, a[1] as R.PortSpec[]);
        this.tokens = [token, ...this.tokens];
        return token;
      }
      case 'GetUserStats':
        return {
          userId: 7, email: 'player@example.com', stats: { totalBytesUsed: 38 * 1024 ** 3, monthlyBytesUsed: 4.2 * 1024 ** 3, lastMonthlyResetAt: new Date(Date.now() - 14 * DAY).toISOString() },
          proxies: [
            { proxyId: 'eu-fra-1', name: 'Frankfurt', status: 'online', isOnline: true, trafficStats: { totalBytesSent: 9e9, totalBytesReceived: 21e9, totalBytes: 30e9, currentSessionBytesSent: 0, currentSessionBytesReceived: 0, currentSessionBytes: 0 } },
            { proxyId: 'eu-waw-1', name: 'Warsaw', status: 'online', isOnline: true, trafficStats: { totalBytesSent: 2e9, totalBytesReceived: 6e9, totalBytes: 8e9, currentSessionBytesSent: 0, currentSessionBytesReceived: 0, currentSessionBytes: 0 } },
          ],
        };
      default:
        if (this.minecraft.handles(op)) return this.minecraft.answer(op, a);
        throw new BridgeCallError(`${op} is not scripted`, op);
    }
  }
}
