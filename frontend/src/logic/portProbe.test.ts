import { describe, expect, it } from 'vitest';
import { evaluateProbe, pollProbe, probeTypeForGame } from './portProbe';
import type { PortProbeJob, PortProbeResult } from '../bridge/records';

const result = (status: string, extra: Partial<PortProbeResult> = {}): PortProbeResult => ({
  nodeId: 'n', region: 'eu', status, ...extra,
});
const job = (status: string, results: PortProbeResult[] = []): PortProbeJob => ({
  probeId: 'p1', sessionId: 's', proxyId: 'r', port: 30001, protocol: 'tcp', probeType: 'minecraft-java', status, results,
});

describe('evaluateProbe', () => {
  it('counts unreachable nodes and real time-outs as failed', () => {
    const verdict = evaluateProbe(
      job('completed', [
        result('reachable'),
        result('unreachable', { stage: 'connect' }),
        result('timeout', { stage: 'game' }),
        result('timeout', { stage: 'dispatch' }),
        result('timeout', { stage: 'connect', errorCode: 'PROBE_TIMEOUT' }),
      ]),
    );
    expect(verdict).toEqual({ completed: true, failed: 2, total: 5 });
  });
});

describe('pollProbe', () => {
  function clock(answers: PortProbeJob[]) {
    let now = 0;
    const asked: number[] = [];
    return {
      asked,
      deps: {
        now: () => now,
        sleep: async (ms: number) => {
          now += ms;
        },
        get: async () => {
          asked.push(now);
          return answers.shift() ?? job('running');
        },
      },
    };
  }

  it('polls every second until the job is completed', async () => {
    const { deps, asked } = clock([job('running'), job('completed', [result('reachable')])]);
    const done = await pollProbe(job('queued'), deps);
    expect(done?.status).toBe('completed');
    expect(asked).toEqual([1000, 2000]);
  });

  it('gives up after 35 seconds without a verdict', async () => {
    const { deps, asked } = clock([]);
    expect(await pollProbe(job('running'), deps)).toBeNull();
    expect(asked.length).toBe(35);
    expect(asked.at(-1)).toBe(35_000);
  });
});

describe('probeTypeForGame', () => {
  it.each([
    ['minecraft', 'tcp', 'minecraft-java'],
    ['minecraft', 'udp', null],
    ['rust', 'udp', 'rust-a2s'],
    ['valheim', 'udp', 'valheim-a2s'],
    ['cs2', 'udp', 'cs2-a2s'],
    ['cs16', 'udp', 'cs16-a2s'],
    ['terraria', 'tcp', 'terraria'],
    ['custom-factorio-1', 'udp', null],
    ['custom-web-1', 'tcp', 'generic-tcp'],
  ])('%s over %s probes as %s', (game, protocol, type) => {
    expect(probeTypeForGame(game, protocol)).toBe(type);
  });
});
