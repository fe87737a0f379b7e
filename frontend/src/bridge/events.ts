// Generated from the client's table of events by `tarnwick-bridge-typings`. Do not edit: change the table in
// src/bridge/event_table.cpp and regenerate (a test keeps the two equal).
// The page's own, emitted inside the page and never by the client: "promo:applied".
import type * as R from './records';

export interface BridgeEvents {
  'connection:status': R.ConnectionStatusEvent;
  'quickconnect:connected': R.QuickConnectResult;
  'quickconnect:disconnected': R.QuickConnectDisconnected;
  'reconnect:started': R.ReconnectStarted;
  'reconnect:tick': R.ReconnectTick;
  'reconnect:error': R.ReconnectError;
  'reconnect:success': null;
  'reconnect:timeout': null;
  'reconnect:cancelled': null;
  'game:status': R.GameStatusEvent;
  'api:health': R.APIHealthEvent;
  'app:region-changed': R.RegionChange;
  'minecraft-server:progress': R.MinecraftServerProgress;
  'minecraft-server:status': R.MinecraftServerStatusEvent;
  'minecraft-server:log': R.MinecraftServerLogEvent;
  'minecraft-plugin:progress': R.MinecraftPluginProgress;
  'promo:applied': R.ApplyPromoCodeResponse;
}

export type EventName = keyof BridgeEvents;
