// Desktop notifications from the terminal views. Never fails toward its caller:
// a notification is a courtesy, not part of the action that sent it.
import { isDesktopHost } from '../shell/bridge';
import { notificationPlugin } from '../shell/plugins';
import { settingsStore } from '../shell/settingsStore';

export interface NotifyDeps {
  inDesktopHost: boolean;
  notificationsEnabled(): Promise<boolean>;
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  notify(title: string, body: string): Promise<unknown>;
}

const hostDeps: NotifyDeps = {
  inDesktopHost: isDesktopHost,
  notificationsEnabled: () => settingsStore.getNotificationsEnabled(),
  isPermissionGranted: () => notificationPlugin.isPermissionGranted(),
  requestPermission: () => notificationPlugin.requestPermission(),
  notify: (title, body) => notificationPlugin.notify(title, body),
};

export async function notifyUser(title: string, body: string, deps: NotifyDeps = hostDeps): Promise<void> {
  try {
    if (!deps.inDesktopHost) return;
    if (!(await deps.notificationsEnabled())) return;
    let permitted = await deps.isPermissionGranted();
    if (!permitted) permitted = (await deps.requestPermission()) === 'granted';
    if (!permitted) return;
    await deps.notify(title, body);
  } catch (error) {
    console.warn('Notification failed:', error instanceof Error ? error.message : error);
  }
}
