// The one module that talks to the desktop host's bridge object. Everything
// else in the interface calls the back end and the host plugins through here.

export type InvokeArgs = Record<string, unknown>;
export type Unlisten = () => void;

export interface HostBridge {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  ackData(sessionId: string, bytes: number): void;
}

declare global {
  interface Window {
    __TARNVIK__?: HostBridge;
  }
}

function findHost(): HostBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const candidate = window.__TARNVIK__;
  return candidate && typeof candidate.invoke === 'function' ? candidate : undefined;
}

const host = findHost();

export const isDesktopHost: boolean = host !== undefined;

export const NO_HOST_ERROR = 'The desktop host is not available';

const EMPTY_BACKUP = JSON.stringify({ connections: [], keychain: [] });

/** Stand-in for the host outside the desktop window (browser dev server, tests). */
export function mockInvoke<T = unknown>(cmd: string, _args?: InvokeArgs): Promise<T> {
  // Argument values may hold passwords: only the name is logged.
  console.warn('Mock invoke called: ' + cmd);
  let answer: unknown = null;
  switch (cmd) {
    case 'storage_load_connections':
    case 'storage_load_keychain':
    case 'storage_load_port_forwards':
    case 'port_forward_list_running':
      answer = [];
      break;
    case 'storage_backup_data':
      answer = EMPTY_BACKUP;
      break;
  }
  return Promise.resolve(answer as T);
}

/** The host's own invoke; rejects outside the desktop host. */
export function hostInvoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  if (!host) return Promise.reject(NO_HOST_ERROR);
  return host.invoke(cmd, args) as Promise<T>;
}

/** The host's invoke inside the desktop host, `mockInvoke` outside it. */
export function invokeBackend<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  return isDesktopHost ? hostInvoke<T>(cmd, args) : mockInvoke<T>(cmd, args);
}

/** Subscribes to a host event; outside the host nothing ever arrives. */
export function listenHost<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  if (!host) return () => {};
  const unlisten = host.listen(event, (payload) => handler(payload as T));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    unlisten();
  };
}

export interface BackendEvent<T> {
  payload: T;
}

/**
 * The event subscription in its framework form: the handler gets an event object
 * carrying the payload. Outside the desktop host the subscription fails.
 */
export function listenBackendEvent<T = unknown>(event: string, handler: (event: BackendEvent<T>) => void): Promise<Unlisten> {
  if (!host) return Promise.reject(NO_HOST_ERROR);
  return Promise.resolve(listenHost<T>(event, (payload) => handler({ payload })));
}

/** Returns terminal-output credit to the host once the page has consumed the bytes. */
export function ackTerminalData(sessionId: string, bytes: number): void {
  host?.ackData(sessionId, bytes);
}
