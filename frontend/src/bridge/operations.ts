// Generated from the client's table of operations by `tarnwick-bridge-typings`. Do not edit: change the table in
// src/bridge/operation_table.cpp and regenerate (a test keeps the two equal).
import type * as R from './records';

export interface Operations {
  QuitApp(): null;
  ShowWindow(): null;
  GetAppVersion(): string;
  GetBuildCapabilities(): R.BuildCapabilities;
  GetClientInfo(): Record<string, string>;
  GetAppRegion(): string;
  GetAvailableLocales(): string[];
  GetDefaultLocale(): string;
  GetTelegramURL(): string;
  GetHelpURL(): string;
  GetPurchaseLink(plan: string): string;
  SetAppRegion(preference: string): R.RegionChange;
  GetAPIHealthStatus(): R.APIHealthEvent;
  ManualCheckAPIHealth(): null;
  GetCustomThemes(): R.CustomThemesResponse;
  OpenThemesDirectory(): null;
  GetState(): R.AppState;
  LoadSession(): R.SessionData | null;
  GetUpdateSettings(): R.UpdateSettings;
  SaveUpdateSettings(settings: R.UpdateSettings): null;
  Login(email: string, password: string): R.LoginResponse;
  Register(email: string, password: string): R.LoginResponse;
  Logout(): null;
  GetTokens(): R.Token[];
  CreateToken(proxyId: string, ports: R.PortSpec[], maxPorts: number, duration: string): R.Token;
  DeleteToken(tokenId: number): null;
  CompleteGoogleLogin(): R.GoogleLoginResult;
  OpenURL(url: string): null;
  GetProxies(): R.APIProxyInfo[];
  FindAvailablePorts(request: R.APIFindAvailablePortsRequest): R.APIFindAvailablePortsResponse;
  CheckPorts(ports: R.PortSpec[], proxyId: string): R.APIPortCheckResult;
  GetPortRanges(proxyId: string): R.APIPortRangesInfo;
  GetUserLimits(): R.APIUserLimits;
  GetProxyStats(proxyId: string): R.ProxyStatsResponse;
  GetUserStats(): R.UserStatsResponse;
  GetActiveSessions(): R.APISessionsResponse;
  GetSessions(params: Record<string, string>): R.APISessionsResponse;
  GetSessionStats(params: Record<string, string>): R.APISessionStatsResponse;
  GetPlans(): R.Plan[];
  GetUserPlan(): R.GetUserPlanResponse;
  ValidatePromoCode(code: string): R.ValidatePromoCodeResponse;
  ApplyPromoCode(code: string): R.ApplyPromoCodeResponse;
  DisconnectFromProxy(): null;
  GetConnectionStatus(): R.ConnectionStatus;
  QuickConnectMinecraftWithOptions(options: R.QuickConnectOptions): R.QuickConnectResult;
  GetQuickConnectProxyPings(): R.QuickConnectProxyPing[];
  CancelAutoReconnect(): null;
  GetConnectionSettings(): R.UpdateSettings;
  SaveConnectionSettings(settings: R.UpdateSettings): null;
  StartPortProbe(probeType: string): R.PortProbeJob;
  GetPortProbe(probeId: string): R.PortProbeJob;
  GetGames(): R.GameOption[];
  SetSelectedGame(id: string): string;
  GetSelectedGame(): string;
  DetectGame(id: string): R.GameStatusEvent;
  GetGameStatus(): R.GameStatusEvent;
  GetCustomForwardProfiles(): R.CustomForwardProfile[];
  ChooseCustomGameExecutable(): R.CustomExecutableInfo | null;
  SaveCustomForwardProfile(profile: R.CustomForwardProfile): R.CustomForwardProfile;
  DeleteCustomForwardProfile(id: string): null;
}

export type OperationName = keyof Operations;
