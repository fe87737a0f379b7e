import { describe, expect, it } from 'vitest';
import type { MinecraftConsoleEntry, MinecraftServer, MinecraftServerProperties } from '../bridge/records';
import {
  appendConsole,
  applyStatusEvent,
  compareMinecraftVersions,
  forwardingState,
  formatProgress,
  memoryChoice,
  parsePluginIncompatible,
  parseStartupFailure,
  serverPhase,
  suggestPort,
  validateCreateForm,
  validateSettings,
  versionsForWorld,
  type CreateForm,
} from './minecraftServers';

const server = (over: Partial<MinecraftServer> = {}): MinecraftServer => ({
  id: 'a', name: 'Friends', minecraftVersion: '1.21.4', paperBuild: '100', directory: '/srv/a', port: 25565, memoryMb: 2048,
  levelName: 'world', worldSource: '', createdAt: '', updatedAt: '', running: false, ready: false, startupStage: 'stopped',
  startupProgress: 0, recovered: false, autoPortForward: true, portForwarding: false, installedPlugins: [], ...over,
});

describe('serverPhase', () => {
  it.each([
    [{ running: false, ready: false, recovered: false, startupStage: 'stopped' }, 'stopped'],
    [{ running: false, ready: false, recovered: false, startupStage: 'downloading_java' }, 'downloading'],
    [{ running: true, ready: false, recovered: false, startupStage: 'loading_plugins' }, 'starting'],
    [{ running: true, ready: false, recovered: true, startupStage: 'recovering' }, 'starting'],
    [{ running: true, ready: true, recovered: false, startupStage: 'ready' }, 'ready'],
    [{ running: true, ready: true, recovered: true, startupStage: 'recovered' }, 'recovered'],
    [{ running: true, ready: false, recovered: false, startupStage: 'stopping' }, 'stopping'],
  ])('%o is %s', (input, phase) => {
    expect(serverPhase(input)).toBe(phase);
  });
});

describe('formatProgress', () => {
  it.each([
    [{ progress: 0.424 }, { percent: 42 }],
    [{ progress: 1.7 }, { percent: 100 }],
    [{ progress: 0.5, downloadedBytes: 1536 * 1024, totalBytes: 4 * 1024 * 1024, bytesPerSecond: 512 * 1024, etaSeconds: 5 },
      { percent: 50, bytes: '1.5 MB / 4.0 MB', speed: '512 KB/s', etaSeconds: 5 }],
    [{ progress: 0, downloadedBytes: 2048 }, { percent: 0, bytes: '2.0 KB' }],
  ])('%o', (figures, shown) => {
    expect(formatProgress(figures, 'en')).toEqual(shown);
  });
});

describe('applyStatusEvent', () => {
  it('takes the live state of the named server only, forwarding address included', () => {
    const list = [server(), server({ id: 'b', name: 'Other' })];
    const next = applyStatusEvent(list, {
      serverId: 'a', running: true, ready: true, stage: 'ready', progress: 1, recovered: false, autoPortForward: true,
      portForwarding: true, externalAddress: '203.0.113.5:30001', installedPlugins: [], pid: 42,
    });
    expect(next[0]).toMatchObject({ running: true, ready: true, startupStage: 'ready', pid: 42, externalAddress: '203.0.113.5:30001', name: 'Friends', port: 25565 });
    expect(next[1]).toBe(list[1]);
  });
});

describe('forwardingState', () => {
  it.each([
    [server({ running: true, portForwarding: true, externalAddress: '203.0.113.5:30001' }), { kind: 'exposed', address: '203.0.113.5:30001' }],
    [server({ running: true, portForwardError: 'PORT_FORWARD_FAILED: no ports' }), { kind: 'error', error: 'PORT_FORWARD_FAILED: no ports' }],
    [server({ running: true }), { kind: 'pending' }],
    [server({ running: true, autoPortForward: false }), { kind: 'off' }],
    [server(), { kind: 'off' }],
  ])('%#', (record, state) => {
    expect(forwardingState(record)).toEqual(state);
  });
});

describe('appendConsole', () => {
  const lines = (from: number, n: number): MinecraftConsoleEntry[] =>
    Array.from({ length: n }, (_, i) => ({ timestamp: '', stream: 'stdout', line: String(from + i) }));
  it.each([
    [3, 2, 5, ['0', '1', '2', '3', '4']],
    [4, 3, 5, ['2', '3', '4', '5', '6']],
    [0, 7, 5, ['2', '3', '4', '5', '6']],
  ])('%i lines plus %i, limit %i', (had, added, limit, expected) => {
    expect(appendConsole(lines(0, had), lines(had, added), limit).map((l) => l.line)).toEqual(expected);
  });
});

describe('memoryChoice', () => {
  const info = { totalMb: 16384, availableMb: 8000, maxServerMb: 12288, optionsMb: [1024, 2048, 4096, 8192, 12288], recommendedMb: 4096 };
  it.each([
    [undefined, { options: info.optionsMb, value: 4096 }],
    [8192, { options: info.optionsMb, value: 8192 }],
    [3072, { options: [1024, 2048, 3072, 4096, 8192, 12288], value: 3072 }],
    [65536, { options: info.optionsMb, value: 4096 }],
  ])('current %s', (current, choice) => {
    expect(memoryChoice(info, current)).toEqual(choice);
  });
  it('offers the minimum when the machine figures are unknown', () => {
    expect(memoryChoice(null)).toEqual({ options: [1024], value: 1024 });
  });
});

describe('validateCreateForm', () => {
  const ok: CreateForm = { name: 'Friends', version: '1.21.4', port: 25565, memoryMb: 2048, worldMode: 'new', worldPath: '' };
  it.each([
    [{}, {}],
    [{ name: '   ' }, { name: 'minecraftServers.validation.nameRequired' }],
    [{ version: '' }, { version: 'minecraftServers.validation.versionRequired' }],
    [{ port: 1023 }, { port: 'minecraftServers.validation.port' }],
    [{ port: 65536 }, { port: 'minecraftServers.validation.port' }],
    [{ port: 1024 }, {}],
    [{ memoryMb: 3000 }, { memory: 'minecraftServers.validation.memory' }],
    [{ worldMode: 'import' as const }, { world: 'minecraftServers.validation.worldRequired' }],
    [{ worldMode: 'import' as const, worldPath: 'C:\\saves\\World' }, {}],
  ])('%o', (change, errors) => {
    expect(validateCreateForm({ ...ok, ...change }, [1024, 2048])).toEqual(errors);
  });
});

describe('validateSettings', () => {
  const properties: MinecraftServerProperties = {
    onlineMode: false, maxPlayers: 20, difficulty: 'easy', gameMode: 'survival', pvp: true, allowFlight: false, whiteList: false,
    enableCommandBlock: false, spawnProtection: 16, viewDistance: 10, simulationDistance: 10, motd: 'Hi',
  };
  it.each([
    [{}, {}],
    [{ maxPlayers: 0 }, { maxPlayers: 'minecraftServers.validation.maxPlayers' }],
    [{ spawnProtection: 1001 }, { spawnProtection: 'minecraftServers.validation.spawnProtection' }],
    [{ viewDistance: 33, simulationDistance: 1 }, { viewDistance: 'minecraftServers.validation.distance', simulationDistance: 'minecraftServers.validation.distance' }],
    // 67 Cyrillic letters are 134 bytes, 101 are 202.
    [{ motd: 'я'.repeat(67) }, {}],
    [{ motd: 'я'.repeat(101) }, { motd: 'minecraftServers.validation.motd' }],
  ])('%o', (change, errors) => {
    expect(validateSettings({ port: 25565, memoryMb: 2048, properties: { ...properties, ...change } }, [2048])).toEqual(errors);
  });
});

describe('structured errors', () => {
  it('reads a startup failure with its reason and console', () => {
    const text = 'SERVER_STARTUP_FAILED:{"serverId":"a","cause":"exited","reason":"Address already in use","console":[{"timestamp":"t","stream":"stdout","line":"x"}],"rolledBack":true}';
    expect(parseStartupFailure(text)).toEqual({ cause: 'exited', reason: 'Address already in use', console: [{ timestamp: 't', stream: 'stdout', line: 'x' }], rolledBack: true });
  });
  it.each(['SERVER_STARTUP_FAILED', 'SERVER_STARTUP_FAILED:{broken', 'PORT_IN_USE: 25565'])('%s has no details', (text) => {
    expect(parseStartupFailure(text)).toBeNull();
  });
  it.each([
    ['PLUGIN_INCOMPATIBLE:{"projectId":"geyser","name":"Geyser","minecraftVersion":"1.8.9"}', { name: 'Geyser', minecraftVersion: '1.8.9' }],
    ['PLUGIN_INCOMPATIBLE:{"projectId":"xyz","name":"","minecraftVersion":"1.21"}', { name: 'xyz', minecraftVersion: '1.21' }],
    ['PLUGIN_INCOMPATIBLE: plugin xyz is not available for Minecraft 1.21', null],
  ])('%s', (text, expected) => {
    expect(parsePluginIncompatible(text)).toEqual(expected);
  });
});

describe('versions', () => {
  it.each([
    ['1.21.4', '1.21', 1],
    ['1.9', '1.10', -1],
    ['1.21', '1.21.0', 0],
  ])('%s against %s', (a, b, sign) => {
    expect(Math.sign(compareMinecraftVersions(a, b))).toBe(sign);
  });
  it('offers only versions at least as new as an imported world', () => {
    const versions = [{ version: '1.21.4' }, { version: '1.21.1' }, { version: '1.20.6' }];
    expect(versionsForWorld(versions, '1.21.1').map((v) => v.version)).toEqual(['1.21.4', '1.21.1']);
  });
  it('suggests the next port no listed server uses', () => {
    expect(suggestPort([{ port: 25565 }, { port: 25566 }, { port: 25570 }])).toBe(25567);
  });
});
