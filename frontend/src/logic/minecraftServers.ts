// What the local Minecraft servers view derives from the client's records: a server's phase and progress, the
// figures of a download, the memory choice, the console buffer, form checks and the structured error texts.
import type {
  MinecraftConsoleEntry,
  MinecraftMemoryInfo,
  MinecraftServer,
  MinecraftServerProperties,
  MinecraftServerStatusEvent,
} from '../bridge/records';
import { formatBytes } from './bytes';

export const DEFAULT_GAME_PORT = 25565;
export const MIN_PORT = 1024;
export const MAX_PORT = 65535;
export const CONSOLE_LIMIT = 1000;

export type ServerPhase = 'stopped' | 'downloading' | 'starting' | 'ready' | 'recovered' | 'stopping';

// The stage words the client reports; anything else is shown as the client's own message.
export const KNOWN_STAGES = [
  'preparing', 'backup', 'copying_world', 'downloading_paper', 'installing_plugins', 'configuring', 'downloading_java',
  'starting', 'starting_jvm', 'loading_server', 'loading_plugins', 'preparing_world', 'generating_spawn', 'ready',
  'stopping', 'stopped', 'recovering', 'recovered', 'complete',
] as const;

export function stageKey(stage: string): string | null {
  return (KNOWN_STAGES as readonly string[]).includes(stage) ? `minecraftServers.stage.${stage}` : null;
}

type PhaseInput = Pick<MinecraftServer, 'running' | 'ready' | 'recovered' | 'startupStage'>;

export function serverPhase(server: PhaseInput): ServerPhase {
  if (!server.running) return server.startupStage === 'downloading_java' ? 'downloading' : 'stopped';
  if (server.startupStage === 'stopping') return 'stopping';
  if (server.ready) return server.recovered ? 'recovered' : 'ready';
  return 'starting';
}

// Whether start is offered (stopped) or stop/restart (running in any form).
export function isActive(phase: ServerPhase): boolean {
  return phase !== 'stopped';
}

export function percent(fraction: number | undefined): number {
  const value = Math.round(Math.min(1, Math.max(0, fraction || 0)) * 100);
  return Number.isFinite(value) ? value : 0;
}

export interface ProgressFigures {
  progress: number;
  downloadedBytes?: number;
  totalBytes?: number;
  bytesPerSecond?: number;
  etaSeconds?: number;
}

export interface ShownProgress {
  percent: number;
  // "12.5 MB / 40.0 MB", or only the downloaded amount when the total is unknown.
  bytes?: string;
  speed?: string;
  etaSeconds?: number;
}

export function formatProgress(figures: ProgressFigures, locale: string): ShownProgress {
  const shown: ShownProgress = { percent: percent(figures.progress) };
  const done = figures.downloadedBytes ?? 0;
  const total = figures.totalBytes ?? 0;
  if (done > 0) shown.bytes = total > 0 ? `${formatBytes(done, locale)} / ${formatBytes(total, locale)}` : formatBytes(done, locale);
  if ((figures.bytesPerSecond ?? 0) > 0) shown.speed = `${formatBytes(figures.bytesPerSecond!, locale)}/s`;
  if ((figures.etaSeconds ?? 0) > 0) shown.etaSeconds = figures.etaSeconds;
  return shown;
}

// The record as it stands after a status event; the event carries the whole live state of the server.
export function applyStatusEvent(servers: MinecraftServer[], event: MinecraftServerStatusEvent): MinecraftServer[] {
  return servers.map((server) => {
    if (server.id !== event.serverId) return server;
    return {
      ...server,
      name: event.name || server.name,
      port: event.port || server.port,
      running: event.running,
      ready: event.ready,
      startupStage: event.stage,
      startupProgress: event.progress,
      pid: event.pid,
      recovered: event.recovered,
      autoPortForward: event.autoPortForward,
      portForwarding: event.portForwarding,
      externalAddress: event.externalAddress,
      portForwardError: event.portForwardError,
      installedPlugins: event.installedPlugins ?? server.installedPlugins,
    };
  });
}

export function replaceServer(servers: MinecraftServer[], server: MinecraftServer): MinecraftServer[] {
  return servers.some((s) => s.id === server.id) ? servers.map((s) => (s.id === server.id ? server : s)) : [...servers, server];
}

export type Forwarding =
  | { kind: 'exposed'; address: string }
  | { kind: 'error'; error: string }
  | { kind: 'pending' }
  | { kind: 'off' };

export function forwardingState(server: MinecraftServer): Forwarding {
  if (server.portForwarding && server.externalAddress) return { kind: 'exposed', address: server.externalAddress };
  if (server.portForwardError) return { kind: 'error', error: server.portForwardError };
  if (server.autoPortForward && server.running) return { kind: 'pending' };
  return { kind: 'off' };
}

// Keeps the newest `limit` lines.
export function appendConsole(lines: MinecraftConsoleEntry[], added: MinecraftConsoleEntry[], limit = CONSOLE_LIMIT): MinecraftConsoleEntry[] {
  const all = added.length ? [...lines, ...added] : lines;
  return all.length > limit ? all.slice(all.length - limit) : all;
}

export interface MemoryChoice {
  options: number[];
  value: number;
}

// The memory sizes offered, and the one selected: the current size when it is allowed (a size set earlier stays
// selectable), else the machine's recommendation, else the smallest option.
export function memoryChoice(info: MinecraftMemoryInfo | null | undefined, current?: number): MemoryChoice {
  const options = info?.optionsMb?.length ? [...info.optionsMb] : [1024];
  const max = info?.maxServerMb || Math.max(...options);
  if (current && current >= 1024 && current <= max && !options.includes(current)) {
    options.push(current);
    options.sort((a, b) => a - b);
  }
  if (current && options.includes(current)) return { options, value: current };
  const recommended = info?.recommendedMb ?? 0;
  return { options, value: options.includes(recommended) ? recommended : options[0] };
}

// "4 GB" for whole gibibytes, else "1536 MB".
export function memoryLabel(mb: number): string {
  return mb % 1024 === 0 ? `${mb / 1024} GB` : `${mb} MB`;
}

export function validPort(port: number): boolean {
  return Number.isInteger(port) && port >= MIN_PORT && port <= MAX_PORT;
}

// The first port from the default up that no listed server uses, so a second server does not collide.
export function suggestPort(servers: Pick<MinecraftServer, 'port'>[]): number {
  const used = new Set(servers.map((s) => s.port));
  let port = DEFAULT_GAME_PORT;
  while (used.has(port) && port < MAX_PORT) port++;
  return port;
}

export interface CreateForm {
  name: string;
  version: string;
  port: number;
  memoryMb: number;
  worldMode: 'new' | 'import';
  worldPath: string;
}

export type FormErrors = Partial<Record<'name' | 'version' | 'port' | 'memory' | 'world', string>>;

// Message keys per field; empty when the form may be sent.
export function validateCreateForm(form: CreateForm, memoryOptions: number[]): FormErrors {
  const errors: FormErrors = {};
  if (!form.name.trim()) errors.name = 'minecraftServers.validation.nameRequired';
  if (!form.version.trim()) errors.version = 'minecraftServers.validation.versionRequired';
  if (!validPort(form.port)) errors.port = 'minecraftServers.validation.port';
  if (!memoryOptions.includes(form.memoryMb)) errors.memory = 'minecraftServers.validation.memory';
  if (form.worldMode === 'import' && !form.worldPath.trim()) errors.world = 'minecraftServers.validation.worldRequired';
  return errors;
}

export interface SettingsForm {
  port: number;
  memoryMb: number;
  properties: MinecraftServerProperties;
}

export type SettingsErrors = Partial<Record<'port' | 'memory' | 'maxPlayers' | 'spawnProtection' | 'viewDistance' | 'simulationDistance' | 'motd', string>>;

const within = (value: number, low: number, high: number) => Number.isInteger(value) && value >= low && value <= high;

// The same bounds the client enforces, so the user learns of a wrong value before saving.
export function validateSettings(form: SettingsForm, memoryOptions: number[]): SettingsErrors {
  const errors: SettingsErrors = {};
  const p = form.properties;
  if (!validPort(form.port)) errors.port = 'minecraftServers.validation.port';
  if (!memoryOptions.includes(form.memoryMb)) errors.memory = 'minecraftServers.validation.memory';
  if (!within(p.maxPlayers, 1, 1000)) errors.maxPlayers = 'minecraftServers.validation.maxPlayers';
  if (!within(p.spawnProtection, 0, 1000)) errors.spawnProtection = 'minecraftServers.validation.spawnProtection';
  if (!within(p.viewDistance, 2, 32)) errors.viewDistance = 'minecraftServers.validation.distance';
  if (!within(p.simulationDistance, 2, 32)) errors.simulationDistance = 'minecraftServers.validation.distance';
  if (new TextEncoder().encode(p.motd).length > 200) errors.motd = 'minecraftServers.validation.motd';
  return errors;
}

export function hasErrors(errors: object): boolean {
  return Object.keys(errors).length > 0;
}

export interface StartupFailure {
  cause: string;
  reason?: string;
  console: MinecraftConsoleEntry[];
  rolledBack: boolean;
}

// "SERVER_STARTUP_FAILED:{json}" as the client writes it; null for any other text or unreadable details.
export function parseStartupFailure(text: string): StartupFailure | null {
  const at = text.indexOf('SERVER_STARTUP_FAILED:');
  if (at < 0) return null;
  try {
    const record = JSON.parse(text.slice(at + 'SERVER_STARTUP_FAILED:'.length)) as Partial<StartupFailure>;
    if (typeof record !== 'object' || record === null) return null;
    return {
      cause: String(record.cause ?? ''),
      reason: record.reason ? String(record.reason) : undefined,
      console: Array.isArray(record.console) ? record.console : [],
      rolledBack: record.rolledBack === true,
    };
  } catch {
    return null;
  }
}

// "PLUGIN_INCOMPATIBLE:{json}": which plugin and version, for the sentence.
export function parsePluginIncompatible(text: string): { name: string; minecraftVersion: string } | null {
  const at = text.indexOf('PLUGIN_INCOMPATIBLE:');
  if (at < 0) return null;
  try {
    const record = JSON.parse(text.slice(at + 'PLUGIN_INCOMPATIBLE:'.length)) as { projectId?: string; name?: string; minecraftVersion?: string };
    return { name: String(record.name || record.projectId || ''), minecraftVersion: String(record.minecraftVersion ?? '') };
  } catch {
    return null;
  }
}

const versionParts = (v: string) => v.split('.').map((p) => Number.parseInt(p, 10) || 0);

export function compareMinecraftVersions(a: string, b: string): number {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

export function newestFirst<T extends { version: string }>(versions: T[]): T[] {
  return [...versions].sort((a, b) => compareMinecraftVersions(b.version, a.version));
}

// A world imported into an older server refuses to load; those versions are not offered for it.
export function versionsForWorld<T extends { version: string }>(versions: T[], worldVersion: string | undefined): T[] {
  if (!worldVersion) return versions;
  return versions.filter((v) => compareMinecraftVersions(v.version, worldVersion) >= 0);
}
