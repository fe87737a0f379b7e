// Checking from outside that the public address reaches the game: start a probe job, poll it, judge the results.
import type { PortProbeJob, PortProbeResult } from '../bridge/records';

export const PROBE_POLL_INTERVAL_MS = 1000;
export const PROBE_DEADLINE_MS = 35_000;

// A node failed when it could not reach the game, or timed out after the job was handed to it; a time-out while
// dispatching, or the service's own PROBE_TIMEOUT, says nothing about the address.
export function isFailedProbeResult(result: PortProbeResult): boolean {
  if (result.status === 'unreachable') return true;
  return result.status === 'timeout' && result.stage !== 'dispatch' && result.errorCode !== 'PROBE_TIMEOUT';
}

export interface ProbeVerdict {
  completed: boolean;
  failed: number;
  total: number;
}

export function evaluateProbe(job: PortProbeJob): ProbeVerdict {
  const results = job.results ?? [];
  return {
    completed: job.status === 'completed',
    failed: results.filter(isFailedProbeResult).length,
    total: results.length,
  };
}

// The probe type the service knows for a game; Rust and Valheim ask for the query port (the client falls back
// to the game port when that is not forwarded). A UDP game without a probe of its own cannot be checked: a TCP
// probe would only report it unreachable.
export function probeTypeForGame(gameId: string | undefined, protocol: string | undefined): string | null {
  switch (gameId) {
    case 'terraria':
      return 'terraria';
    case 'cs16':
      return 'cs16-a2s';
    case 'cs2':
      return 'cs2-a2s';
    case 'rust':
      return 'rust-a2s';
    case 'valheim':
      return 'valheim-a2s';
    case 'minecraft':
      if (protocol !== 'udp') return 'minecraft-java';
      return null;
    default:
      return protocol === 'udp' ? null : 'generic-tcp';
  }
}

export interface PollDeps {
  get(probeId: string): Promise<PortProbeJob>;
  sleep(ms: number): Promise<void>;
  now(): number;
  onUpdate?(job: PortProbeJob): void;
  cancelled?(): boolean;
}

// Polls every second until the job is completed; a job still running after 35 seconds gives null (no verdict).
export async function pollProbe(first: PortProbeJob, deps: PollDeps): Promise<PortProbeJob | null> {
  const started = deps.now();
  let job = first;
  while (job.status !== 'completed') {
    if (deps.now() - started >= PROBE_DEADLINE_MS) return null;
    await deps.sleep(PROBE_POLL_INTERVAL_MS);
    if (deps.cancelled?.()) return null;
    if (deps.now() - started > PROBE_DEADLINE_MS) return null;
    job = await deps.get(first.probeId);
    deps.onUpdate?.(job);
  }
  return job;
}
