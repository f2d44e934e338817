import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { notifyUser } from './notifyUser';

describe('notifyUser in the desktop host', () => {
  beforeEach(() => {
    host.reset();
    host.on('plugin:notification|is_permission_granted', () => true);
    host.on('plugin:notification|notify', () => null);
  });

  it.each<[string, unknown, boolean]>([
    ['never set', undefined, true],
    ['switched on', true, true],
    ['switched off', false, false],
  ])('honours notificationsEnabled when %s', async (_name, setting, shown) => {
    if (setting !== undefined) host.memory.set('settings.json', new Map([['notificationsEnabled', setting]]));
    await notifyUser('Disconnected', 'Lost connection to web. Reconnecting...');
    expect(host.callsOf('plugin:notification|notify')).toEqual(
      shown ? [{ title: 'Disconnected', body: 'Lost connection to web. Reconnecting...' }] : [],
    );
  });

  it('shows nothing without permission', async () => {
    host.on('plugin:notification|is_permission_granted', () => false);
    await notifyUser('Connected', 'Connected to web');
    expect(host.callsOf('plugin:notification|notify')).toEqual([]);
  });
});
