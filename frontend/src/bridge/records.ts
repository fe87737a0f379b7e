// Generated from the records' descriptions (their mapRecord functions) by `tarnwick-bridge-typings`. Do not edit:
// change the description and regenerate (a test keeps the two equal). Members the client leaves out when empty are
// optional. Token values never reach the page, so no record here carries one.

export interface BuildCapabilities {
  distribution: string;
  steamAuth: boolean;
  steamPayments: boolean;
  selfUpdate: boolean;
  externalPurchaseLinks: boolean;
  steamReady: boolean;
  steamError?: string;
  steamCheckoutMode?: string;
}

export interface RegionChange {
  preference: string;
  region: string;
  countryCode?: string;
  apiBaseUrl: string;
}

export interface APIHealthEvent {
  status: string;
  lastCheck: string;
  message: string;
  hasInternet: boolean;
}

export interface CustomThemesResponse {
  themes: CustomTheme[];
  errors: string[];
  directory: string;
}

export interface CustomTheme {
  id: string;
  name: string;
  _comment?: string;
  base: string;
  colors: Record<string, string>;
}

export interface AppState {
  loggedIn: boolean;
  connected: boolean;
  email: string;
  steamId?: string;
  steamPersonaName?: string;
  steamAvatarUrl?: string;
  displayName?: string;
}

export interface SessionData {
  tokenId: number;
  proxyId: string;
  proxyName: string;
  proxyCountry?: string;
  proxyIp: string;
  proxyPort: number;
  sessionId?: string;
  connectedAt: number;
  expiresAt: string;
  ports: PortSpec[];
  gameId?: string;
  gameName?: string;
}

export interface PortSpec {
  protocol: string;
  port: number;
  clientAddress?: string;
}

export interface UpdateSettings {
  autoCheckEnabled: boolean;
  autoInstallEnabled: boolean;
  minimizeToTray: boolean | null;
  autoReconnectEnabled: boolean;
  gameServersDirectory?: string;
  locale: string;
  region: string;
  lastCheckAt: string;
  disconnectSurveyEnabled?: boolean;
  lastDisconnectSurveyShownAt?: string;
  skipVersion: string;
  pendingUpdate?: PendingUpdateInfo;
}

export interface PendingUpdateInfo {
  currentVersion: string;
  latestVersion: string;
  downloadedAt: string;
  filePath: string;
}

export interface LoginResponse {
  user: User;
}

export interface User {
  id: number;
  email: string;
  steamId?: string;
  steamPersonaName?: string;
  steamAvatarUrl?: string;
  steamProfileUrl?: string;
}

export interface Token {
  id: number;
  jti: string;
  expiresAt: string;
  expires_in?: number;
  proxyId: string;
  proxyAddress?: string;
  proxyName?: string;
  ports: PortSpec[];
  allowAnyNonPrivileged: boolean;
  maxPorts: number;
  globalMaxPorts?: number;
  userMaxPorts?: number;
  status: string;
  createdAt: string;
  updatedAt?: string;
  isActive: boolean;
  revokedAt?: string;
  reservedByCloudServer: boolean;
  cloudServerId?: string;
}

export interface GoogleLoginResult {
  success: boolean;
  authUrl?: string;
  error?: string;
  user?: User;
}

export interface APIProxyInfo {
  proxyId: string;
  name: string;
  ipAddress: string;
  port: number;
  pingPort?: number;
  status: string;
  countryCode?: string;
  connectedClients?: number;
  certificateSha256?: string;
}

export interface APIFindAvailablePortsRequest {
  proxyId: string;
  protocols: string[];
  count: number;
  excludePorts?: Record<string, number[]> | null;
  random: boolean;
}

export interface APIFindAvailablePortsResponse {
  ports: PortSpec[];
}

export interface APIPortCheckResult {
  available: boolean;
  conflicts?: PortSpec[];
}

export interface APIPortRangesInfo {
  proxy?: APIPortRangesProxy;
  userOverrides?: APIPortRangeOverride[];
}

export interface APIPortRangesProxy {
  allowedPorts?: APIPortRange[];
}

export interface APIPortRange {
  protocol: string;
  ports?: number[];
}

export interface APIPortRangeOverride {
  proxyId?: string;
  allowedPorts: APIPortRange[];
}

export interface APIUserLimits {
  maxPorts: number;
  usedPorts: number;
  availablePorts: number;
}

export interface ProxyStatsResponse {
  proxyId: string;
  name: string;
  status: string;
  isOnline: boolean;
  stats: TrafficStats;
}

export interface TrafficStats {
  totalBytesSent: number;
  totalBytesReceived: number;
  totalBytes: number;
  currentSessionBytesSent: number;
  currentSessionBytesReceived: number;
  currentSessionBytes: number;
  lastStatsResetAt?: string;
}

export interface UserStatsResponse {
  userId: number;
  email: string;
  stats: UserTrafficStats;
  proxies?: ProxyStatsInfo[];
}

export interface UserTrafficStats {
  totalBytesUsed: number;
  monthlyBytesUsed: number;
  lastMonthlyResetAt?: string;
}

export interface ProxyStatsInfo {
  proxyId: string;
  name: string;
  status: string;
  isOnline: boolean;
  trafficStats: TrafficStats;
}

export interface APISessionsResponse {
  sessions: APISession[];
  pagination?: APIPagination;
  count?: number;
}

export interface APISession {
  id: number;
  sessionId: string;
  userId: number;
  proxyId: string;
  port: number;
  protocol: string;
  clientAddress: string;
  connectedAt: string;
  disconnectedAt?: string;
  bytesSent: number;
  bytesReceived: number;
  totalBytes: number;
  status: string;
  lastActivityAt: string;
  duration: number;
  proxy?: APISessionProxy;
  createdAt: string;
  updatedAt: string;
  clientVersion?: string;
  clientType?: string;
  clientPurpose?: string;
  clientName?: string;
  clientOS?: string;
  clientOSVersion?: string;
  clientArch?: string;
}

export interface APISessionProxy {
  proxyId: string;
  name: string;
  ipAddress: string;
  port: number;
  countryCode?: string;
  countryName?: string;
  cityName?: string;
}

export interface APIPagination {
  total: number;
  limit: number;
  offset: number;
  has_more: boolean;
}

export interface APISessionStatsResponse {
  byPort: APISessionPortStats[];
  total: APISessionTotalStats;
}

export interface APISessionPortStats {
  port: number;
  protocol: string;
  session_count: number;
  total_bytes_sent: number;
  total_bytes_received: number;
  total_bytes: number;
}

export interface APISessionTotalStats {
  total_sessions: number;
  total_bytes_sent: number;
  total_bytes_received: number;
  total_bytes: number;
}

export interface Plan {
  id: number;
  name: string;
  slug: string;
  description?: string;
  maxPorts: number;
  totalBandwidth: number;
  perConnectionBandwidth: number;
  monthlyTrafficLimit: number;
  price: number;
  durationDays: number;
  features?: unknown;
  isActive: boolean;
  isDefault: boolean;
  sortOrder: number;
  createdAt: string;
  updatedAt?: string;
}

export interface GetUserPlanResponse {
  userPlan: UserPlan | null;
  plan?: Plan;
  isExpired: boolean;
  remainingDays?: number;
}

export interface UserPlan {
  id: number;
  userId: number;
  planId: number;
  startDate: string;
  endDate?: string;
  status: string;
  snapshot: PlanSnapshot;
  createdAt: string;
  updatedAt?: string;
  plan?: Plan;
}

export interface PlanSnapshot {
  name: string;
  slug: string;
  maxPorts: number;
  totalBandwidth: number;
  perConnectionBandwidth: number;
  monthlyTrafficLimit: number;
  price: number;
  durationDays: number;
  features?: unknown;
}

export interface ValidatePromoCodeResponse {
  valid: boolean;
  reason?: string;
  promoCode?: PromoCode;
  plan?: Plan;
}

export interface PromoCode {
  id: number;
  planId: number;
  code: string;
  plan?: Plan;
  discountPercent: number;
  discountAmount: number;
  durationDays: number;
  maxUses: number;
  currentUses: number;
  expiresAt?: string;
  isActive: boolean;
  createdById?: string;
  metadata?: unknown;
  createdAt: string;
  updatedAt?: string;
}

export interface ApplyPromoCodeResponse {
  success: boolean;
  promoCode: string;
  plan: Plan | null;
  userPlan: UserPlan | null;
  isRenewal: boolean;
  daysAdded: number;
  newEndDate: string;
}

export interface ConnectionStatus {
  connected: boolean;
  host: string;
  port: number;
  error?: string;
  reconnecting: boolean;
  retryInSeconds: number;
  oversizedDatagramsDropped?: number;
}

export interface QuickConnectOptions {
  proxyId: string;
  forceNewToken: boolean;
}

export interface QuickConnectResult {
  success: boolean;
  proxyId: string;
  proxyName: string;
  proxyIp: string;
  proxyPort: number;
  proxyCountry?: string;
  serverPort: number;
  minecraftPort: number;
  externalAddress: string;
  externalAddresses?: QuickConnectAddress[];
  tokenId: number;
  expiresAt?: string;
  usedExistingToken: boolean;
  voiceChatRestartRequired?: boolean;
  voiceChatConfigError?: string;
  gameId?: string;
  gameName?: string;
}

export interface QuickConnectAddress {
  label: string;
  protocol: string;
  address: string;
  host: string;
  port: number;
  clientPort: number;
}

export interface QuickConnectProxyPing {
  proxyId: string;
  name: string;
  ipAddress: string;
  port: number;
  pingPort: number;
  countryCode?: string;
  connectedClients?: number;
  reachable: boolean;
  pingMs?: number;
  bestPingMs?: number;
  successfulTests: number;
  failedTests: number;
  error?: string;
}

export interface PortProbeJob {
  probeId: string;
  sessionId: string;
  proxyId: string;
  port: number;
  protocol: string;
  probeType: string;
  status: string;
  overallStatus?: string;
  results: PortProbeResult[];
}

export interface PortProbeResult {
  nodeId: string;
  region: string;
  status: string;
  stage?: string;
  errorCode?: string;
  error?: string;
  resolvedIp?: string;
  connectMs?: number;
  gamePingMs?: number;
  responseMs?: number;
  service?: unknown;
}

export interface GameOption {
  id: string;
  name: string;
  enabled: boolean;
  defaultPort: number;
  protocol: string;
  icon?: string;
  notice?: string;
  helpUrl?: string;
  noticeUrl?: string;
  custom?: boolean;
  mode?: string;
}

export interface GameStatusEvent {
  isRunning: boolean;
  gameName?: string;
  gameId?: string;
  detectedHost?: string;
  detectedPort: number;
  protocol: string;
  pid?: number;
  processName?: string;
  workingDir?: string;
  additionalPorts?: GameStatusPort[];
}

export interface GameStatusPort {
  label: string;
  protocol: string;
  host: string;
  port: number;
}

export interface CustomForwardProfile {
  id: string;
  name: string;
  mode: string;
  enabled: boolean;
  icon?: string;
  processName?: string;
  protocol: string;
  ports: CustomForwardPort[];
  createdAt?: string;
  updatedAt?: string;
}

export interface CustomForwardPort {
  id?: string;
  label?: string;
  protocol: string;
  host: string;
  port: number;
  remotePort?: number;
}

export interface CustomExecutableInfo {
  path: string;
  processName: string;
  displayName: string;
  iconDataUrl?: string;
}

export interface MinecraftServer {
  id: string;
  name: string;
  minecraftVersion: string;
  paperBuild: string;
  directory: string;
  port: number;
  memoryMb: number;
  levelName: string;
  worldSource: string;
  createdAt: string;
  updatedAt: string;
  lastUsedAt?: string;
  running: boolean;
  ready: boolean;
  startupStage: string;
  startupProgress: number;
  pid?: number;
  processStartedAt?: number;
  recovered: boolean;
  autoPortForward: boolean;
  portForwarding: boolean;
  externalAddress?: string;
  portForwardError?: string;
  installedPlugins: InstalledPlugin[];
  cloudServerId?: string;
  cloudOnly?: boolean;
  cloudImportId?: string;
  cloudStatus?: string;
  cloudDesiredState?: string;
  cloudActualState?: string;
  cloudReadinessState?: string;
  cloudReadinessError?: string;
  cloudTunnelState?: string;
  cloudExternalAddress?: string;
  cloudRoutes?: CloudMinecraftTunnelRoute[];
  cloudTunnelTokenId?: number;
  cloudCpuLimit?: number;
  cloudDiskMb?: number;
  cloudCpuPercent?: number;
  cloudMemoryUsedBytes?: number;
  cloudDiskUsedBytes?: number;
  cloudMetricsAt?: string;
  cloudError?: string;
}

export interface InstalledPlugin {
  projectId: string;
  versionId: string;
  name: string;
  version: string;
  fileName: string;
  downloadedAt: string;
}

export interface CloudMinecraftTunnelRoute {
  kind: string;
  protocol: string;
  publicPort: number;
  publicAddress: string;
}

export interface PaperVersion {
  version: string;
  requiredJavaMajor: number;
  javaAvailable: boolean;
}

export interface CreatePaperServerRequest {
  name: string;
  minecraftVersion: string;
  port: number;
  memoryMb: number;
  worldMode: string;
  worldPath: string;
  createBackup: boolean;
  autoPortForward: boolean;
  pluginIds: string[];
}

export interface MinecraftConsoleEntry {
  timestamp: string;
  stream: string;
  line: string;
}

export interface MinecraftServerSettings {
  serverId: string;
  serverPort: number;
  memoryMb: number;
  memoryOptionsMb?: number[];
  autoPortForward: boolean;
  properties: MinecraftServerProperties;
}

export interface MinecraftServerProperties {
  onlineMode: boolean;
  maxPlayers: number;
  difficulty: string;
  gameMode: string;
  pvp: boolean;
  allowFlight: boolean;
  whiteList: boolean;
  enableCommandBlock: boolean;
  spawnProtection: number;
  viewDistance: number;
  simulationDistance: number;
  motd: string;
}

export interface UpdateMinecraftServerSettingsRequest {
  serverPort: number;
  memoryMb: number;
  autoPortForward: boolean;
  properties: MinecraftServerProperties;
}

export interface MinecraftMemoryInfo {
  totalMb: number;
  availableMb: number;
  maxServerMb: number;
  optionsMb: number[];
  recommendedMb: number;
}

export interface DiskSpaceInfo {
  path: string;
  mountPath: string;
  totalBytes: number;
  freeBytes: number;
  usedBytes: number;
  usedPercent: number;
  lowSpace: boolean;
  thresholdBytes: number;
}

export interface MinecraftWorld {
  id: string;
  name: string;
  path: string;
  minecraftVersion: string;
  dataVersion: number;
  sizeBytes: number;
  modifiedAt: string;
}

export interface PaperPluginOption {
  id: string;
  name: string;
  description: string;
  iconUrl?: string;
  recommended: boolean;
}

export interface ConnectionStatusEvent {
  connected: boolean;
  host: string;
  port: number;
  error: string;
  reconnecting: boolean;
  retryInSeconds: number;
}

export interface QuickConnectDisconnected {
  success: boolean;
  forwardingCount: number;
}

export interface ReconnectStarted {
  timeout: number;
}

export interface ReconnectTick {
  remaining: number;
  total: number;
}

export interface ReconnectError {
  error: string;
  attempt: number;
  maxAttempts: number;
}

export interface MinecraftServerProgress {
  serverId?: string;
  stage: string;
  message: string;
  itemName?: string;
  progress: number;
  downloadedBytes?: number;
  totalBytes?: number;
  bytesPerSecond?: number;
  etaSeconds?: number;
}

export interface MinecraftServerStatusEvent {
  serverId: string;
  name?: string;
  port?: number;
  running: boolean;
  ready: boolean;
  stage: string;
  progress: number;
  downloadedBytes?: number;
  totalBytes?: number;
  bytesPerSecond?: number;
  etaSeconds?: number;
  pid?: number;
  error?: string;
  recovered: boolean;
  autoPortForward: boolean;
  portForwarding: boolean;
  externalAddress?: string;
  portForwardError?: string;
  installedPlugins: InstalledPlugin[];
}

export interface MinecraftServerLogEvent {
  serverId: string;
  entry: MinecraftConsoleEntry;
}

export interface MinecraftPluginProgress {
  serverId: string;
  projectId: string;
  name: string;
  progress: number;
  downloadedBytes?: number;
  totalBytes?: number;
  bytesPerSecond?: number;
  etaSeconds?: number;
}
