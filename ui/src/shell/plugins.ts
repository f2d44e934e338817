// Typed wrappers over the host plugins used by the shell.
import { invokeBackend, listenHost, type Unlisten } from './bridge';

export const windowPlugin = {
  minimize: () => invokeBackend<null>('plugin:window|minimize'),
  toggleMaximize: () => invokeBackend<null>('plugin:window|toggle_maximize'),
  close: () => invokeBackend<null>('plugin:window|close'),
  startDragging: () => invokeBackend<null>('plugin:window|start_dragging'),
  isMaximized: async () => (await invokeBackend<boolean | null>('plugin:window|is_maximized')) === true,
  onResized: (handler: (size: { width: number; height: number }) => void): Unlisten =>
    listenHost('window-resized', handler),
};

export const appPlugin = {
  version: () => invokeBackend<string | null>('plugin:app|version'),
};

export const clipboardPlugin = {
  writeText: (text: string) => invokeBackend<null>('plugin:clipboard|write_text', { text }),
  readText: async () => (await invokeBackend<string | null>('plugin:clipboard|read_text')) ?? '',
};

export type NotificationPermission = 'granted' | 'denied' | 'default';

export const notificationPlugin = {
  isPermissionGranted: async () =>
    (await invokeBackend<boolean | null>('plugin:notification|is_permission_granted')) === true,
  // The host grants notifications to its own window: asking is the same as checking.
  requestPermission: async (): Promise<NotificationPermission> =>
    (await notificationPlugin.isPermissionGranted()) ? 'granted' : 'denied',
  notify: (title: string, body?: string) => invokeBackend<null>('plugin:notification|notify', { title, body }),
};

export const openerPlugin = {
  openUrl: (url: string) => invokeBackend<null>('plugin:opener|open_url', { url }),
};

export const processPlugin = {
  restart: () => invokeBackend<null>('plugin:process|restart'),
};

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}

export const updaterPlugin = {
  check: () => invokeBackend<UpdateInfo | null>('plugin:updater|check'),
  // The host keeps the found release, then the verified package, between calls:
  // download fetches and checks the signature without writing anything,
  // install swaps the executable; the new version runs after the restart.
  download: () => invokeBackend<null>('plugin:updater|download'),
  install: () => invokeBackend<null>('plugin:updater|install'),
};

export const storePlugin = {
  load: (path: string) => invokeBackend<null>('plugin:store|load', { path }),
  get: (path: string, key: string) => invokeBackend<unknown>('plugin:store|get', { path, key }),
  set: (path: string, key: string, value: unknown) => invokeBackend<null>('plugin:store|set', { path, key, value }),
  delete: (path: string, key: string) => invokeBackend<boolean | null>('plugin:store|delete', { path, key }),
  clear: (path: string) => invokeBackend<null>('plugin:store|clear', { path }),
  entries: async (path: string) =>
    (await invokeBackend<[string, unknown][] | null>('plugin:store|entries', { path })) ?? [],
  save: (path: string) => invokeBackend<null>('plugin:store|save', { path }),
};

// The desktop's protected storage (the keyring, else an encrypted file of the back end).
export const secretPlugin = {
  get: async (key: string) => (await invokeBackend<string | null>('plugin:secret|get', { key })) ?? null,
  set: (key: string, value: string) => invokeBackend<null>('plugin:secret|set', { key, value }),
  delete: (key: string) => invokeBackend<null>('plugin:secret|delete', { key }),
};
