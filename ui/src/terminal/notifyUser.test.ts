import { describe, expect, it, vi } from 'vitest';
import { notifyUser, type NotifyDeps } from './notifyUser';

function deps(overrides: Partial<NotifyDeps>): NotifyDeps & { shown: [string, string][]; asked: number } {
  const result = {
    shown: [] as [string, string][],
    asked: 0,
    inDesktopHost: true,
    notificationsEnabled: async () => true,
    isPermissionGranted: async () => true,
    requestPermission: async () => {
      result.asked += 1;
      return 'granted';
    },
    notify: async (title: string, body: string) => void result.shown.push([title, body]),
    ...overrides,
  };
  return result;
}

const fail = async (): Promise<never> => {
  throw new Error('host gone');
};

describe('notifyUser', () => {
  it.each<[string, Partial<NotifyDeps>, boolean, number]>([
    ['permitted', {}, true, 0],
    ['outside the desktop host', { inDesktopHost: false }, false, 0],
    ['switched off in the settings', { notificationsEnabled: async () => false }, false, 0],
    ['asks and is granted', { isPermissionGranted: async () => false }, true, 1],
    ['asks and is refused', { isPermissionGranted: async () => false, requestPermission: async () => 'denied' }, false, 0],
    ['asks and gets no answer', { isPermissionGranted: async () => false, requestPermission: async () => 'default' }, false, 0],
  ])('%s', async (_name, overrides, shown, asked) => {
    const d = deps(overrides);
    await notifyUser('Connected', 'Connected to web', d);
    expect(d.shown).toEqual(shown ? [['Connected', 'Connected to web']] : []);
    if (asked) expect(d.asked).toBe(asked);
  });

  it.each<[string, Partial<NotifyDeps>]>([
    ['the settings read', { notificationsEnabled: fail }],
    ['the permission check', { isPermissionGranted: fail }],
    ['the permission request', { isPermissionGranted: async () => false, requestPermission: fail }],
    ['showing it', { notify: fail }],
  ])('a failure of %s is logged, never thrown', async (_name, overrides) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(notifyUser('Terminal', 'Connect to the terminal first', deps(overrides))).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('Notification failed:', 'host gone');
  });
});
