// The page's side of the bridge: operations are called by name with positional JSON arguments over one WebSocket,
// and the client pushes named events over the same socket.
import type { OperationName, Operations } from './operations';
import type { BridgeEvents, EventName } from './events';

export type Result<K extends OperationName> = ReturnType<Operations[K]>;

export interface Bridge {
  call<K extends OperationName>(op: K, ...args: Parameters<Operations[K]>): Promise<Result<K>>;
  subscribe<E extends EventName>(event: E, handler: (payload: BridgeEvents[E]) => void): () => void;
  // Delivers an event to this page's own subscribers only.
  emitLocal<E extends EventName>(event: E, payload: BridgeEvents[E]): void;
}

// The error of a failed call; `message` is the client's error text, unchanged.
export class BridgeCallError extends Error {
  constructor(message: string, readonly op: string) {
    super(message);
    this.name = 'BridgeCallError';
  }
}

export const CONNECTION_LOST = 'APP_CONNECTION_LOST: the connection to the application was lost';

export type LinkState = 'connecting' | 'open' | 'closed';

// Only what the bridge needs of a WebSocket, so tests can hand in a fake.
export interface SocketLike {
  readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

export interface WebSocketBridgeOptions {
  url: string;
  // Offered to the client with each connection (they carry the page's key).
  protocols?: string[];
  createSocket?: (url: string, protocols?: string[]) => SocketLike;
  // Delays before each reconnection attempt; the last one repeats.
  backoffMs?: number[];
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  onStateChange?: (state: LinkState) => void;
}

const OPEN = 1;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  op: string;
}

export class EventHub {
  private handlers = new Map<string, Set<(payload: unknown) => void>>();

  subscribe(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler);
    return () => {
      set!.delete(handler);
    };
  }

  dispatch(event: string, payload: unknown): void {
    const set = this.handlers.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        // One broken view must not keep the event from the others.
        console.error(`handler of ${event} failed`, error);
      }
    }
  }
}

export class WebSocketBridge implements Bridge {
  private socket: SocketLike | null = null;
  private nextId = 1;
  private pending = new Map<number, Pending>();
  // Calls made while the socket is not open; sent as soon as it is.
  private queue: string[] = [];
  private hub = new EventHub();
  private attempt = 0;
  private timer: unknown = null;
  private stopped = false;
  private readonly backoff: number[];

  constructor(private readonly options: WebSocketBridgeOptions) {
    this.backoff = options.backoffMs ?? [250, 500, 1000, 2000, 4000];
    this.connect();
  }

  call<K extends OperationName>(op: K, ...args: Parameters<Operations[K]>): Promise<Result<K>> {
    const id = this.nextId++;
    const message = JSON.stringify({ id, op, args });
    return new Promise<Result<K>>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject, op });
      if (this.socket && this.socket.readyState === OPEN) {
        this.socket.send(message);
      } else {
        this.queue.push(message);
      }
    });
  }

  subscribe<E extends EventName>(event: E, handler: (payload: BridgeEvents[E]) => void): () => void {
    return this.hub.subscribe(event, handler as (payload: unknown) => void);
  }

  emitLocal<E extends EventName>(event: E, payload: BridgeEvents[E]): void {
    this.hub.dispatch(event, payload);
  }

  close(): void {
    this.stopped = true;
    if (this.timer !== null) this.clearTimer(this.timer);
    this.socket?.close();
    this.failAll();
  }

  private connect(): void {
    if (this.stopped) return;
    this.options.onStateChange?.('connecting');
    const create = this.options.createSocket ?? ((url, protocols) => new WebSocket(url, protocols) as unknown as SocketLike);
    const socket = create(this.options.url, this.options.protocols);
    this.socket = socket;
    socket.onopen = () => {
      this.attempt = 0;
      this.options.onStateChange?.('open');
      const queued = this.queue;
      this.queue = [];
      for (const message of queued) socket.send(message);
    };
    socket.onmessage = (ev) => this.receive(ev.data);
    socket.onerror = () => {
      // onclose follows and does the work.
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.options.onStateChange?.('closed');
      this.failSent();
      this.scheduleReconnect();
    };
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    const delay = this.backoff[Math.min(this.attempt, this.backoff.length - 1)];
    this.attempt++;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.connect();
    }, delay);
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string') return;
    let message: { id?: number; result?: unknown; error?: unknown; event?: string; payload?: unknown };
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (typeof message.event === 'string') {
      this.hub.dispatch(message.event, message.payload ?? null);
      return;
    }
    if (typeof message.id !== 'number') return;
    const call = this.pending.get(message.id);
    if (!call) return;
    this.pending.delete(message.id);
    if (message.error !== undefined && message.error !== null) {
      call.reject(new BridgeCallError(String(message.error), call.op));
    } else {
      call.resolve(message.result ?? null);
    }
  }

  // Calls already sent cannot be answered by a new socket: they fail. Queued ones wait for the next socket.
  private failSent(): void {
    const queuedIds = new Set(this.queue.map((m) => (JSON.parse(m) as { id: number }).id));
    for (const [id, call] of this.pending) {
      if (queuedIds.has(id)) continue;
      this.pending.delete(id);
      call.reject(new BridgeCallError(CONNECTION_LOST, call.op));
    }
  }

  private failAll(): void {
    this.queue = [];
    for (const [id, call] of this.pending) {
      this.pending.delete(id);
      call.reject(new BridgeCallError(CONNECTION_LOST, call.op));
    }
  }

  private setTimer(fn: () => void, ms: number): unknown {
    return (this.options.setTimer ?? ((f, t) => setTimeout(f, t)))(fn, ms);
  }

  private clearTimer(handle: unknown): void {
    (this.options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>)))(handle);
  }
}

// The text of any failure, for showing: a call's error text as the client wrote it.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
