// An in-memory stand-in for the desktop host's bridge object, installed on
// window before the bridge module loads (see vi.hoisted in the tests).
import type { HostBridge, InvokeArgs } from '../shell/bridge';

type Handler = (args: InvokeArgs) => unknown;

export interface FakeHost {
  bridge: HostBridge;
  calls: { cmd: string; args: InvokeArgs | undefined }[];
  /** Store files as the host would have written them on save. */
  saved: Map<string, Record<string, unknown>>;
  memory: Map<string, Map<string, unknown>>;
  /** What the host's protected storage holds, by key. */
  secrets: Map<string, string>;
  on(cmd: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  /** How many handlers listen to the event now. */
  listenerCount(event: string): number;
  callsOf(cmd: string): (InvokeArgs | undefined)[];
  reset(): void;
}

export function installFakeHost(): FakeHost {
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const memory = new Map<string, Map<string, unknown>>();
  const saved = new Map<string, Record<string, unknown>>();
  const secrets = new Map<string, string>();
  const calls: FakeHost['calls'] = [];

  const file = (args: InvokeArgs) => {
    const path = String(args.path);
    let entries = memory.get(path);
    if (!entries) memory.set(path, (entries = new Map()));
    return entries;
  };
  const defaults: Record<string, Handler> = {
    'plugin:store|load': (a) => (file(a), null),
    'plugin:store|get': (a) => file(a).get(String(a.key)) ?? null,
    'plugin:store|set': (a) => (file(a).set(String(a.key), a.value), null),
    'plugin:store|has': (a) => file(a).has(String(a.key)),
    'plugin:store|delete': (a) => file(a).delete(String(a.key)),
    'plugin:store|clear': (a) => (file(a).clear(), null),
    'plugin:store|keys': (a) => [...file(a).keys()],
    'plugin:store|entries': (a) => [...file(a).entries()],
    'plugin:store|save': (a) => (saved.set(String(a.path), Object.fromEntries(file(a))), null),
    'plugin:secret|get': (a) => secrets.get(String(a.key)) ?? null,
    'plugin:secret|set': (a) => (secrets.set(String(a.key), String(a.value)), null),
    'plugin:secret|delete': (a) => (secrets.delete(String(a.key)), null),
    'plugin:app|version': () => '0.1.7',
    'plugin:window|is_maximized': () => false,
    'plugin:window|minimize': () => null,
    'plugin:window|toggle_maximize': () => null,
    'plugin:window|close': () => null,
    'plugin:window|start_dragging': () => null,
    // No rule is starting unless a test says so.
    port_forward_list_starting: () => [],
  };

  const bridge: HostBridge = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = handlers.get(cmd) ?? defaults[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args ?? {}));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    ackData() {},
  };
  window.__TARNVIK__ = bridge;

  return {
    bridge,
    calls,
    saved,
    memory,
    secrets,
    on: (cmd, handler) => void handlers.set(cmd, handler),
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler(payload)),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    reset() {
      handlers.clear();
      listeners.clear();
      memory.clear();
      saved.clear();
      secrets.clear();
      calls.length = 0;
    },
  };
}
