// When re-establishing the tunnel takes long although the internet works, offer another relay: 30 seconds after
// reconnecting began, then every 15 seconds until there is something to offer, and once per reconnecting period.

export const LONG_RECONNECT_MS = 30_000;
export const LONG_RECONNECT_RETRY_MS = 15_000;

export interface LongReconnectDeps<Offer> {
  now(): number;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  // The relay to offer, or null when there is no session, token or alternative yet.
  find(): Promise<Offer | null>;
  offer(found: Offer): void;
}

export class LongReconnectOffer<Offer> {
  private reconnecting = false;
  private internet = true;
  private since = 0;
  private offered = false;
  private timer: unknown = null;
  // Bumped whenever a pending search must not act any more.
  private generation = 0;

  constructor(private readonly deps: LongReconnectDeps<Offer>) {}

  update(reconnecting: boolean, internet: boolean): void {
    if (reconnecting && !this.reconnecting) {
      this.since = this.deps.now();
      this.offered = false;
    }
    this.reconnecting = reconnecting;
    this.internet = internet;
    if (!reconnecting || !internet || this.offered) {
      this.stop();
      return;
    }
    if (this.timer === null) this.schedule(Math.max(0, this.since + LONG_RECONNECT_MS - this.deps.now()));
  }

  dispose(): void {
    this.stop();
  }

  private stop(): void {
    this.generation++;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
  }

  private schedule(ms: number): void {
    const generation = this.generation;
    this.timer = this.deps.setTimer(() => void this.fire(generation), ms);
  }

  private async fire(generation: number): Promise<void> {
    const found = await this.deps.find();
    if (generation !== this.generation || !this.reconnecting || !this.internet) return;
    if (!found) {
      this.schedule(LONG_RECONNECT_RETRY_MS);
      return;
    }
    this.offered = true;
    this.timer = null;
    this.deps.offer(found);
  }
}
