// What every view reaches through context: the bridge, the texts and the shell's services.
import { createContext } from 'preact';
import { useContext, useEffect, useRef } from 'preact/hooks';
import type { Bridge } from '../bridge/client';
import type { BridgeEvents, EventName } from '../bridge/events';
import type { BuildCapabilities, GetUserPlanResponse } from '../bridge/records';
import type { Params, Translator } from '../i18n/translate';

export interface I18n {
  t: Translator;
  locale: string;
  // Whether a catalogue has a text for the key (for error codes).
  has(key: string): boolean;
}

export const BridgeContext = createContext<Bridge | null>(null);
export const I18nContext = createContext<I18n>({ t: (k) => k, locale: 'en', has: () => false });

export function useBridge(): Bridge {
  const bridge = useContext(BridgeContext);
  if (!bridge) throw new Error('no bridge');
  return bridge;
}

export function useI18n(): I18n {
  return useContext(I18nContext);
}

export function useT(): Translator {
  return useContext(I18nContext).t;
}

// Subscribes for as long as the component is mounted; the latest handler is always the one called.
export function useEvent<E extends EventName>(event: E, handler: (payload: BridgeEvents[E]) => void): void {
  const bridge = useBridge();
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => bridge.subscribe(event, (p) => latest.current(p)), [bridge, event]);
}

export type View = 'home' | 'local-servers' | 'tokens' | 'stats' | 'plans' | 'settings';

// What a view is asked to do on arrival (the quick connect panel opens the server creation form).
export interface NavigateOptions {
  createServer?: boolean;
}

export interface Notice {
  id: number;
  tone: 'info' | 'success' | 'warning' | 'error';
  text: string;
  at: number;
}

export interface Shell {
  capabilities: BuildCapabilities | null;
  version: string;
  plan: GetUserPlanResponse | null;
  // False until the first answer (or failure) of GetUserPlan: nothing is said about the plan before.
  planLoaded: boolean;
  reloadPlan(): void;
  navigate(view: View, options?: NavigateOptions): void;
  notify(tone: Notice['tone'], text: string): void;
  confirm(message: string, options?: { title?: string; confirmLabel?: string; danger?: boolean; details?: string }): Promise<boolean>;
  toast(text: string): void;
  logout(): void;
}

export const ShellContext = createContext<Shell | null>(null);

export function useShell(): Shell {
  const shell = useContext(ShellContext);
  if (!shell) throw new Error('no shell');
  return shell;
}

export type { Params };
