// The scripted local Minecraft servers of the development client: a creation that reports its stages, starts that
// walk through the startup stages, a console that answers commands, and forwarding that succeeds or fails.
import { BridgeCallError } from '../bridge/client';
import type { BridgeEvents, EventName } from '../bridge/events';
import type { OperationName } from '../bridge/operations';
import type * as R from '../bridge/records';

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
const now = () => new Date().toISOString();

const PROPERTIES: R.MinecraftServerProperties = {
  onlineMode: false, maxPlayers: 20, difficulty: 'easy', gameMode: 'survival', pvp: true, allowFlight: false, whiteList: false,
  enableCommandBlock: false, spawnProtection: 16, viewDistance: 10, simulationDistance: 10, motd: '',
};

export class MockMinecraft {
  private servers: R.MinecraftServer[] = [
    this.server('11111111-aaaa-4bbb-8ccc-000000000001', 'Friday night', 25565, { running: true, ready: true, startupStage: 'ready', startupProgress: 1, portForwarding: true, externalAddress: '203.0.113.10:30001', pid: 4242 }),
    this.server('11111111-aaaa-4bbb-8ccc-000000000002', 'Creative build', 25566, { autoPortForward: false, installedPlugins: [{ projectId: '1u6JkXh5', versionId: 'v1', name: 'WorldEdit', version: '7.3.9', fileName: 'worldedit-bukkit-7.3.9.jar', downloadedAt: now() }] }),
  ];
  private consoles = new Map<string, R.MinecraftConsoleEntry[]>();
  private properties = new Map<string, R.MinecraftServerProperties>();

  constructor(private readonly emit: <E extends EventName>(event: E, payload: BridgeEvents[E]) => void) {}

  private server(id: string, name: string, port: number, over: Partial<R.MinecraftServer> = {}): R.MinecraftServer {
    return {
      id, name, minecraftVersion: '1.21.4', paperBuild: '232', directory: `/home/player/.local/share/tarnwick/servers/${id}`, port, memoryMb: 4096,
      levelName: 'world', worldSource: '', createdAt: now(), updatedAt: now(), running: false, ready: false, startupStage: 'stopped', startupProgress: 0,
      recovered: false, autoPortForward: true, portForwarding: false, installedPlugins: [], ...over,
    };
  }

  private find(id: string, op: string): R.MinecraftServer {
    const found = this.servers.find((s) => s.id === id);
    if (!found) throw new BridgeCallError('server not found', op);
    return found;
  }

  private update(id: string, change: Partial<R.MinecraftServer>, error?: string): void {
    this.servers = this.servers.map((s) => (s.id === id ? { ...s, ...change } : s));
    const s = this.servers.find((x) => x.id === id)!;
    this.emit('minecraft-server:status', {
      serverId: id, name: s.name, port: s.port, running: s.running, ready: s.ready, stage: s.startupStage, progress: s.startupProgress, pid: s.pid,
      recovered: s.recovered, autoPortForward: s.autoPortForward, portForwarding: s.portForwarding, externalAddress: s.externalAddress,
      portForwardError: s.portForwardError, installedPlugins: s.installedPlugins, error,
    });
  }

  private log(id: string, line: string, stream = 'stdout'): void {
    const entry = { timestamp: now(), stream, line };
    this.consoles.set(id, [...(this.consoles.get(id) ?? []), entry].slice(-1000));
    this.emit('minecraft-server:log', { serverId: id, entry });
  }

  private async boot(id: string, progress?: (stage: string, fraction: number) => void): Promise<void> {
    this.update(id, { running: true, ready: false, startupStage: 'starting_jvm', startupProgress: 0.05, pid: 5000 + Math.floor(Math.random() * 999), portForwardError: undefined });
    for (const [stage, fraction, line] of [
      ['loading_server', 0.2, 'Starting minecraft server version 1.21.4'],
      ['loading_plugins', 0.4, 'Loading plugins'],
      ['preparing_world', 0.6, 'Preparing level "world"'],
      ['generating_spawn', 0.8, 'Preparing spawn area: 50%'],
      ['ready', 1, 'Done (4.213s)! For help, type "help"'],
    ] as const) {
      await wait(700);
      this.log(id, `[12:00:00 INFO]: ${line}`);
      this.update(id, { startupStage: stage, startupProgress: fraction, ready: stage === 'ready' });
      progress?.(stage, 0.97 + 0.03 * fraction);
    }
    const s = this.find(id, 'start');
    if (!s.autoPortForward) return;
    await wait(900);
    if (s.port === 25567) this.update(id, { portForwarding: false, portForwardError: 'PORT_FORWARD_FAILED: no free public ports on the relay' });
    else this.update(id, { portForwarding: true, externalAddress: `203.0.113.10:${30000 + (s.port % 100)}` });
  }

  handles(op: OperationName): boolean {
    return op in this.ops;
  }

  async answer(op: OperationName, a: unknown[]): Promise<unknown> {
    return this.ops[op]!(a);
  }

  private ops: Partial<Record<OperationName, (a: unknown[]) => unknown>> = {
    GetMinecraftServers: () => this.servers,
    GetPaperVersions: () => ['1.21.4', '1.21.1', '1.20.6', '1.20.4', '1.19.4', '1.16.5', '1.12.2'].map((version) => ({ version, requiredJavaMajor: 21, javaAvailable: true })),
    GetMinecraftMemoryInfo: () => ({ totalMb: 16384, availableMb: 9100, maxServerMb: 12288, optionsMb: [1024, 2048, 3072, 4096, 6144, 8192, 12288], recommendedMb: 4096 }),
    GetMinecraftDiskSpaceInfo: () => ({ path: '/home/player/.local/share/tarnwick/servers', mountPath: '/home', totalBytes: 512e9, freeBytes: 1.4e9, usedBytes: 510.6e9, usedPercent: 99.7, lowSpace: new URLSearchParams(location.search).has('lowdisk'), thresholdBytes: 2 ** 31 }),
    DiscoverMinecraftWorlds: () => [
      { id: 'a'.repeat(40), name: 'Survival with Anna', path: '/home/player/.minecraft/saves/Survival with Anna', minecraftVersion: '1.21.1', dataVersion: 3955, sizeBytes: 84e6, modifiedAt: now() },
      { id: 'b'.repeat(40), name: 'Old castle', path: '/home/player/.minecraft/saves/Old castle', minecraftVersion: '1.20.4', dataVersion: 3700, sizeBytes: 212e6, modifiedAt: now() },
    ],
    CreatePaperServer: async (a) => {
      const request = a[0] as R.CreatePaperServerRequest;
      if (this.servers.some((s) => s.port === request.port)) throw new BridgeCallError(`PORT_IN_USE: ${request.port}`, 'CreatePaperServer');
      const id = crypto.randomUUID();
      const progress = (stage: string, fraction: number, extra: Partial<R.MinecraftServerProgress> = {}) =>
        this.emit('minecraft-server:progress', { serverId: id, stage, message: stage, progress: fraction, ...extra });
      progress('preparing', 0.03);
      for (let i = 1; i <= 10; i++) {
        await wait(250);
        progress('downloading_paper', 0.42 + 0.033 * i, { itemName: 'Paper', downloadedBytes: i * 5_000_000, totalBytes: 50_000_000, bytesPerSecond: 20_000_000, etaSeconds: Math.ceil((10 - i) / 4) });
      }
      progress('configuring', 0.92);
      if (request.name.toLowerCase().includes('fail')) {
        throw new BridgeCallError('SERVER_STARTUP_FAILED:{"serverId":"' + id + '","cause":"exited","reason":"[12:00:01 ERROR]: Failed to bind to port","console":[{"timestamp":"","stream":"stdout","line":"Starting minecraft server version 1.21.4"},{"timestamp":"","stream":"stdout","line":"[12:00:01 ERROR]: Failed to bind to port"}],"rolledBack":true}', 'CreatePaperServer');
      }
      this.servers = [...this.servers, this.server(id, request.name, request.port, { minecraftVersion: request.minecraftVersion, memoryMb: request.memoryMb, autoPortForward: request.autoPortForward })];
      await this.boot(id, (stage, fraction) => progress(stage, fraction));
      progress('complete', 1);
      return this.find(id, 'CreatePaperServer');
    },
    StartMinecraftServer: (a) => {
      void this.boot(this.find(a[0] as string, 'StartMinecraftServer').id);
      return null;
    },
    StopMinecraftServer: async (a) => {
      const id = this.find(a[0] as string, 'StopMinecraftServer').id;
      this.update(id, { startupStage: 'stopping', startupProgress: 1, ready: false });
      this.log(id, '> stop', 'command');
      await wait(800);
      this.update(id, { running: false, ready: false, startupStage: 'stopped', startupProgress: 0, pid: undefined, portForwarding: false, externalAddress: undefined, portForwardError: undefined });
      return null;
    },
    RestartMinecraftServer: async (a) => {
      await this.ops.StopMinecraftServer!(a);
      void this.boot(a[0] as string);
      return null;
    },
    DeleteMinecraftServer: (a) => {
      const s = this.find(a[0] as string, 'DeleteMinecraftServer');
      if (s.running) throw new BridgeCallError('stop the server before deleting it', 'DeleteMinecraftServer');
      this.servers = this.servers.filter((x) => x.id !== s.id);
      return null;
    },
    OpenMinecraftServerDirectory: () => null,
    RetryMinecraftServerPortForward: (a) => {
      const id = a[0] as string;
      this.update(id, { portForwardError: undefined });
      setTimeout(() => this.update(id, { portForwarding: true, externalAddress: '203.0.113.20:30777' }), 900);
      return null;
    },
    GetMinecraftServerConsole: (a) => this.consoles.get(a[0] as string) ?? [],
    SendMinecraftServerCommand: (a) => {
      const [id, command] = a as [string, string];
      this.log(id, `> ${command}`, 'command');
      setTimeout(() => this.log(id, `[12:00:05 INFO]: Unknown or incomplete command: ${command}`), 200);
      return null;
    },
    GetMinecraftServerSettings: (a) => {
      const s = this.find(a[0] as string, 'GetMinecraftServerSettings');
      return { serverId: s.id, serverPort: s.port, memoryMb: s.memoryMb, autoPortForward: s.autoPortForward, properties: this.properties.get(s.id) ?? { ...PROPERTIES, motd: s.name } };
    },
    UpdateMinecraftServerSettings: (a) => {
      const [id, request] = a as [string, R.UpdateMinecraftServerSettingsRequest];
      const s = this.find(id, 'UpdateMinecraftServerSettings');
      if (s.running) throw new BridgeCallError('stop the server before changing settings', 'UpdateMinecraftServerSettings');
      this.properties.set(id, request.properties);
      this.update(id, { port: request.serverPort || s.port, memoryMb: request.memoryMb, autoPortForward: request.autoPortForward });
      return this.find(id, 'UpdateMinecraftServerSettings');
    },
    GetPaperPluginCatalog: () => [
      { id: 'luckperms', name: 'LuckPerms', description: 'Permissions, groups and prefixes.', recommended: false },
      { id: 'geyser', name: 'Geyser', description: 'Let Bedrock players join.', recommended: false },
      { id: '1u6JkXh5', name: 'WorldEdit', description: 'Select, copy and paste parts of the world.', recommended: false },
      { id: '9eGKb6K1', name: 'Simple Voice Chat', description: 'Proximity voice chat with automatic UDP forwarding.', recommended: false },
    ],
    SearchPaperPlugins: (a) => ((a[0] as string).length < 2 ? [] : [{ id: 'chunky', name: 'Chunky', description: 'Pre-generates chunks.', recommended: false }]),
    InstallMinecraftPlugin: async (a) => {
      const [id, projectId] = a as [string, string];
      if (projectId === 'geyser') throw new BridgeCallError('PLUGIN_INCOMPATIBLE:{"projectId":"geyser","name":"Geyser","minecraftVersion":"1.21.4"}', 'InstallMinecraftPlugin');
      for (let i = 1; i <= 5; i++) {
        await wait(250);
        this.emit('minecraft-plugin:progress', { serverId: id, projectId, name: projectId, progress: i / 5, downloadedBytes: i * 400_000, totalBytes: 2_000_000, bytesPerSecond: 1_600_000 });
      }
      const s = this.find(id, 'InstallMinecraftPlugin');
      this.update(id, { installedPlugins: [...s.installedPlugins, { projectId, versionId: 'v', name: projectId, version: '1.0.0', fileName: `${projectId}.jar`, downloadedAt: now() }] });
      return this.find(id, 'InstallMinecraftPlugin');
    },
    RemoveMinecraftPlugin: (a) => {
      const [id, fileName] = a as [string, string];
      const s = this.find(id, 'RemoveMinecraftPlugin');
      this.update(id, { installedPlugins: s.installedPlugins.filter((p) => p.fileName !== fileName) });
      return this.find(id, 'RemoveMinecraftPlugin');
    },
    GetGameServersDirectory: () => '/home/player/.local/share/tarnwick',
    ChooseGameServersDirectory: () => {
      throw new BridgeCallError('application is not ready', 'ChooseGameServersDirectory');
    },
    ApplyGameServersDirectory: (a) => (a[0] as string) || '/home/player/.local/share/tarnwick',
  };
}
