import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import { storageApi } from '../../shell/api';
import { DataStore } from '../dataStore';
import { CUSTOM_SYNC_FILE, decodeStoredText, encodeStoredText } from './customSync';

let posts: { url: string; headers: Record<string, string>; body: unknown }[];
let answer: Response;

const file = () => host.memory.get(CUSTOM_SYNC_FILE) ?? new Map<string, unknown>();

async function loadedStore() {
  const store = new DataStore(storageApi, {
    autoBackupEnabled: { read: async () => false, write: async () => {} },
    fetch: async (url, init) => {
      posts.push({ url, headers: init.headers as Record<string, string>, body: JSON.parse(String(init.body)) });
      return answer;
    },
  });
  await store.start();
  return store;
}

beforeEach(() => {
  host.reset();
  posts = [];
  answer = new Response('{"success":true}', { status: 200 });
  host.on('storage_load_connections', () => []);
  host.on('storage_load_keychain', () => []);
  host.on('storage_load_port_forwards', () => []);
  for (const cmd of ['storage_save_connections', 'storage_save_keychain', 'storage_save_port_forwards']) host.on(cmd, () => null);
  host.on('storage_backup_data_with_frontend_data', () => 'BACKUP');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('stored-text encoding', () => {
  it.each([
    ['https://bäckup.example/ü', 'https://bäckup.example/ü'],
    ['', null],
  ])('%s round-trips', (text, back) => {
    expect(decodeStoredText(text === '' ? '' : encodeStoredText(text))).toBe(back);
  });
  it('a value that is not base64 of UTF-8 reads as itself', () => {
    expect(decodeStoredText('not base64!')).toBe('not base64!');
    expect(decodeStoredText(btoa('\xff\xfe'))).toBe(btoa('\xff\xfe'));
  });
});

describe('custom server settings', () => {
  it('refuses a missing secret and changes nothing', async () => {
    const store = await loadedStore();
    await expect(store.custom.setConfig({ apiUrl: 'https://x', apiSecret: '' })).resolves.toEqual({
      success: false,
      type: 'error',
      message: 'Failed to save settings',
      error: 'API URL and Secret are required',
    });
    expect(file().size).toBe(0);
    expect(host.secrets.size).toBe(0);
  });

  it('keeps the URL encoded in the file and the secret only in protected storage', async () => {
    const store = await loadedStore();
    await expect(store.custom.setConfig({ apiUrl: 'https://b.example/api', apiSecret: 'top-secret' })).resolves.toMatchObject({
      success: true,
      message: 'Custom server settings saved',
    });
    const saved = host.saved.get(CUSTOM_SYNC_FILE)!;
    expect(saved['customSync:apiUrl']).toBe(btoa('https://b.example/api'));
    expect(saved['customSync:protected']).toBe(false);
    expect(JSON.stringify(saved)).not.toContain('top-secret');
    expect(JSON.stringify(saved)).not.toContain(btoa('top-secret'));
    expect(host.secrets.get('customSync:apiSecret')).toBe('top-secret');
    await expect(store.custom.getMeta()).resolves.toEqual({ configured: true, protected: false });
  });

  it('a view password guards revealing; saving without one removes the guard', async () => {
    const store = await loadedStore();
    await store.custom.setConfig({ apiUrl: 'https://b.example', apiSecret: 's1', viewPassword: 'pw' });
    const salt = file().get('customSync:pwSalt') as string;
    expect(salt).toMatch(/^[0-9a-f-]{36}$/);
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(`${salt}|pw`));
    const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    expect(file().get('customSync:pwHash')).toBe(hex);
    await expect(store.custom.getMeta()).resolves.toEqual({ configured: true, protected: true });
    for (const wrong of ['nope', '']) {
      await expect(store.custom.reveal(wrong)).resolves.toEqual({ success: false, type: 'error', message: 'Incorrect password' });
    }
    await expect(store.custom.reveal('pw')).resolves.toMatchObject({
      message: 'Settings revealed',
      data: { apiUrl: 'https://b.example', apiSecret: 's1' },
    });
    await store.custom.setConfig({ apiUrl: 'https://b.example', apiSecret: 's2' });
    expect(file().has('customSync:pwHash')).toBe(false);
    await expect(store.custom.reveal()).resolves.toMatchObject({ success: true, data: { apiSecret: 's2' } });
  });

  it('clearing keeps the generated secret; the generated one is stable until regenerated', async () => {
    const store = await loadedStore();
    const first = await store.custom.getOrCreateApiSecret();
    expect(first).toMatchObject({ success: true, message: 'API secret ready' });
    const secret = first.data!.apiSecret as string;
    expect(secret).toMatch(/^[A-Za-z0-9_-]{43}$/);
    await expect(store.custom.getOrCreateApiSecret()).resolves.toMatchObject({ data: { apiSecret: secret } });
    await store.custom.setConfig({ apiUrl: 'https://b.example', apiSecret: 's' });
    await expect(store.custom.clear()).resolves.toMatchObject({ success: true, message: 'Custom server settings cleared' });
    await expect(store.custom.getMeta()).resolves.toEqual({ configured: false, protected: false });
    expect(host.secrets.has('customSync:apiSecret')).toBe(false);
    await expect(store.custom.getOrCreateApiSecret()).resolves.toMatchObject({ data: { apiSecret: secret } });
    const next = await store.custom.regenerateApiSecret();
    expect(next).toMatchObject({ success: true, message: 'API secret regenerated' });
    expect(next.data!.apiSecret).not.toBe(secret);
    expect(JSON.stringify(host.saved.get(CUSTOM_SYNC_FILE))).not.toContain(next.data!.apiSecret as string);
  });

  it('a secret in the older base64 form is read, sent, moved to protected storage and removed from the file', async () => {
    host.memory.set(
      CUSTOM_SYNC_FILE,
      new Map<string, unknown>([
        ['customSync:apiUrl', btoa('https://old.example/api')],
        ['customSync:apiSecret', btoa('legacy-secret')],
      ]),
    );
    const store = await loadedStore();
    await expect(store.custom.backup()).resolves.toMatchObject({ success: true, message: 'Data backed up to server successfully' });
    expect(posts[0]).toEqual({
      url: 'https://old.example/api',
      headers: { 'Content-Type': 'application/json', 'X-API-KEY': 'legacy-secret' },
      body: { action: 'backup', data: 'BACKUP' },
    });
    expect(host.secrets.get('customSync:apiSecret')).toBe('legacy-secret');
    expect(host.saved.get(CUSTOM_SYNC_FILE)).toEqual({ 'customSync:apiUrl': btoa('https://old.example/api') });
  });
});

describe('backup and restore through the server', () => {
  it('without a configuration both fail with "Custom server not configured"', async () => {
    const store = await loadedStore();
    await expect(store.custom.backup()).resolves.toEqual({
      success: false,
      type: 'error',
      message: 'Backup to server failed',
      error: 'Custom server not configured',
    });
    await expect(store.custom.restore()).resolves.toMatchObject({ message: 'Restore from server failed', error: 'Custom server not configured' });
  });

  it('turns the server refusal and the decryption failure into the result', async () => {
    const store = await loadedStore();
    await store.custom.setConfig({ apiUrl: 'https://b.example', apiSecret: 's' });
    answer = new Response('Unauthorized', { status: 401 });
    await expect(store.custom.syncNow()).resolves.toMatchObject({ message: 'Backup to server failed', error: 'HTTP 401' });
    answer = new Response('{"success":true,"data":"CIPHER"}', { status: 200 });
    host.on('storage_decrypt_backup', () => {
      throw 'Failed to decrypt backup data: aead::Error';
    });
    await expect(store.custom.restore()).resolves.toMatchObject({
      message: 'Restore from server failed',
      error: 'Failed to decrypt backup data: aead::Error',
    });
  });

  it('holds loading while it runs and restores what the server hands back', async () => {
    const store = await loadedStore();
    await store.custom.setConfig({ apiUrl: 'https://b.example', apiSecret: 's' });
    answer = new Response('{"success":true,"data":"CIPHER"}', { status: 200 });
    host.on('storage_decrypt_backup', (a) => (a.backupData === 'CIPHER' ? { notes: [{ connection_id: 'id:1', notes: 'back' }] } : null));
    const running = store.custom.restore();
    expect(store.getSnapshot().loading).toBe(true);
    await expect(running).resolves.toEqual({ success: true, type: 'success', message: 'Data restored from server' });
    expect(store.getSnapshot().loading).toBe(false);
    expect(localStorage.getItem('conn:notes:id:1')).toBe('back');
  });
});
