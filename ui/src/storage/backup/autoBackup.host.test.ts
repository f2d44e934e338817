import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import { storageApi } from '../../shell/api';
import type { Connection } from '../../shell/records';
import { DataStore } from '../dataStore';
import type { SecretVault } from './customSync';
import type { DriveTokens } from './drive';
import { deferred } from '../../test/deferred';
import { fakeDrive, type FakeDrive } from '../../test/fakeDrive';

const T1 = '2024-01-01T00:00:00.000Z';
const conn = (id: string): Connection =>
  ({ id, name: id, host: id + '.example', port: 22, username: 'root', created_at: T1, updated_at: T1 }) as Connection;

let posts: unknown[];
let answer: () => Promise<Response>;
let enabled: boolean;

const memoryVault = (): SecretVault => {
  const kept = new Map<string, string>();
  return { get: async (k) => kept.get(k) ?? null, set: async (k, v) => void kept.set(k, v), delete: async (k) => void kept.delete(k) };
};

async function storeWith(drive?: { tokens: DriveTokens; google: FakeDrive }) {
  const store = new DataStore(storageApi, {
    driveTokens: drive?.tokens,
    googleFetch: drive?.google.fetch,
    vault: memoryVault(),
    autoBackupEnabled: { read: async () => enabled, write: async (on) => void (enabled = on) },
    fetch: async (_url, init) => {
      posts.push(JSON.parse(String(init.body)));
      return answer();
    },
  });
  const stop = store.startAutoBackup();
  await store.start();
  await store.custom.setConfig({ apiUrl: 'https://backup.example/api', apiSecret: 's3cret' });
  return { store, stop };
}

beforeEach(() => {
  vi.useFakeTimers();
  host.reset();
  posts = [];
  enabled = true;
  answer = async () => new Response(JSON.stringify({ success: true }), { status: 200 });
  let list: Connection[] = [];
  host.on('storage_load_connections', () => list);
  host.on('storage_load_keychain', () => []);
  host.on('storage_load_port_forwards', () => []);
  host.on('storage_save_connections', (a) => void (list = a.connections as Connection[]));
  host.on('storage_save_keychain', () => null);
  host.on('storage_save_port_forwards', () => null);
  host.on('storage_backup_data_with_frontend_data', () => 'BACKUP-TEXT');
});

afterEach(() => {
  vi.useRealTimers();
});

const edit = (store: DataStore, name: string) => store.addConnection({ name, host: name, port: 22, username: 'u' });

describe('automatic backup', () => {
  it('two changes 3 s apart give one backup 5 s after the second; the load at start gives none', async () => {
    const { store, stop } = await storeWith();
    await vi.advanceTimersByTimeAsync(10000);
    expect(posts).toEqual([]);
    await edit(store, 'a');
    await vi.advanceTimersByTimeAsync(3000);
    await edit(store, 'b');
    await vi.advanceTimersByTimeAsync(4900);
    expect(posts).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(posts).toEqual([{ action: 'backup', data: 'BACKUP-TEXT' }]);
    await vi.advanceTimersByTimeAsync(20000);
    expect(posts).toHaveLength(1);
    stop();
  });

  it('a restore schedules nothing, and automatic backup works again 100 ms after a failed one', async () => {
    const { store, stop } = await storeWith();
    host.on('storage_decrypt_backup', () => ({ connections: [conn('c2')] }));
    await store.restoreData('TEXT');
    await vi.advanceTimersByTimeAsync(10000);
    expect(posts).toEqual([]);

    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_save_keychain', () => {
      throw 'Failed to write keychain file';
    });
    await expect(store.restoreData('TEXT')).rejects.toBe('Failed to write keychain file');
    await vi.advanceTimersByTimeAsync(100);
    window.dispatchEvent(new CustomEvent('localStorageUpdated'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(posts).toHaveLength(1);
    stop();
  });

  it('drops a run that comes while one is in flight', async () => {
    const { store, stop } = await storeWith();
    const first = deferred<Response>();
    answer = () => first.promise;
    await edit(store, 'a');
    await vi.advanceTimersByTimeAsync(5000);
    expect(posts).toHaveLength(1);
    await edit(store, 'b');
    await vi.advanceTimersByTimeAsync(5000);
    expect(posts).toHaveLength(1);
    first.resolve(new Response('{}', { status: 200 }));
    await vi.advanceTimersByTimeAsync(20000);
    expect(posts).toHaveLength(1);
    stop();
  });

  it('notes and snippets changed by another document schedule; other keys do not', async () => {
    const { stop } = await storeWith();
    window.dispatchEvent(new StorageEvent('storage', { key: 'conn:history:id:c1' }));
    await vi.advanceTimersByTimeAsync(6000);
    expect(posts).toEqual([]);
    window.dispatchEvent(new StorageEvent('storage', { key: 'conn:snippets:id:c1' }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(posts).toHaveLength(1);
    stop();
  });

  it('switching on skips the first list change; off schedules nothing', async () => {
    enabled = false;
    const { store, stop } = await storeWith();
    await edit(store, 'a');
    await vi.advanceTimersByTimeAsync(6000);
    expect(posts).toEqual([]);
    await store.updateAutoBackupSetting(true);
    expect(enabled).toBe(true);
    await edit(store, 'b');
    await vi.advanceTimersByTimeAsync(6000);
    expect(posts).toEqual([]);
    await edit(store, 'c');
    await vi.advanceTimersByTimeAsync(5000);
    expect(posts).toHaveLength(1);
    stop();
  });

  const signedIn = (getValidAccessToken: () => Promise<string | null>) => ({
    tokens: { getValidAccessToken, forceTokenRefresh: async () => null, hasRefreshToken: () => false },
    google: fakeDrive('ya29.token'),
  });

  it('signed in to Google Drive, the backup goes there only', async () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    const drive = signedIn(async () => 'ya29.token');
    const { store, stop } = await storeWith(drive);
    await edit(store, 'a');
    await vi.advanceTimersByTimeAsync(5000);
    expect(drive.google.files.map((f) => [f.name, f.content])).toEqual([['default.json', 'BACKUP-TEXT']]);
    expect(posts).toEqual([]);
    stop();
  });

  it('with the placeholder token the backup goes to the custom server', async () => {
    const drive = signedIn(async () => 'zyzq_rjumfo_dzbar');
    const { store, stop } = await storeWith(drive);
    await edit(store, 'a');
    await vi.advanceTimersByTimeAsync(5000);
    expect(drive.google.requests).toEqual([]);
    expect(posts).toHaveLength(1);
    stop();
  });

  it('a failed token refresh ends the run without trying the custom server', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const drive = signedIn(async () => {
      throw new Error('refresh failed');
    });
    const { store, stop } = await storeWith(drive);
    await edit(store, 'a');
    await vi.advanceTimersByTimeAsync(5000);
    expect(posts).toEqual([]);
    expect(drive.google.requests).toEqual([]);
    expect(error).toHaveBeenCalledWith('Auto-backup failed:', expect.any(Error));
    stop();
  });

  it('an automatic run that comes due during a manual backup uploads after it, not over it', async () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    const drive = signedIn(async () => 'ya29.token');
    const { store, stop } = await storeWith(drive);
    const held = deferred<void>();
    drive.google.gates.upload = held.promise;
    const manual = store.drive.backupToCloud();
    await edit(store, 'a');
    await vi.advanceTimersByTimeAsync(5000);
    // The manual backup waits in its upload; the automatic one has sent nothing.
    expect(drive.google.calls().map((c) => c.split(' ')[0])).toEqual(['GET', 'POST', 'PATCH']);
    held.resolve();
    expect((await manual).success).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(drive.google.calls().map((c) => c.split(' ')[0])).toEqual(['GET', 'POST', 'PATCH', 'GET', 'PATCH']);
    expect(drive.google.files).toHaveLength(1);
    stop();
  });
});
