import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { SettingsStore } from './settingsStore';

let store: SettingsStore;
const file = () => host.saved.get('settings.json');

describe('SettingsStore', () => {
  beforeEach(() => {
    host.reset();
    store = new SettingsStore();
  });

  it('returns the defaults from an empty store', async () => {
    expect({
      notifications: await store.getNotificationsEnabled(),
      themeMode: await store.getThemeMode(),
      themeName: await store.getThemeName(),
      autoBackup: await store.getAutoBackup(),
      savePasswords: await store.getSavePasswords(),
      deleteCloud: await store.getDeleteCloudBackupOnUninstall(),
      fontSize: await store.getFontSize(),
      fontFamily: await store.getFontFamily(),
      shareAlias: await store.getShareAlias(),
    }).toEqual({
      notifications: true,
      themeMode: 'light',
      themeName: 'tarnviklight',
      autoBackup: false,
      savePasswords: true,
      deleteCloud: false,
      fontSize: 14,
      fontFamily: 'default',
      shareAlias: '',
    });
  });

  it.each([
    ['fontSize', 0, () => store.getFontSize(), 14],
    ['fontSize', 'big', () => store.getFontSize(), 14],
    ['fontSize', 33, () => store.getFontSize(), 33],
    ['fontFamily', '', () => store.getFontFamily(), 'default'],
    ['themeName', 'not-a-theme', () => store.getThemeName(), 'not-a-theme'],
    ['themeMode', 'dark', () => store.getThemeName(), 'tarnvikdark'],
    ['notificationsEnabled', null, () => store.getNotificationsEnabled(), true],
  ])('stored %s = %j reads back as %j', async (key, value, read, expected) => {
    await store.set(key, value);
    await expect(read()).resolves.toEqual(expected);
  });

  it.each([
    ['nord', 'light'],
    ['dim', 'dark'],
    ['tarnvikdark', 'dark'],
  ])('setThemeName(%s) saves the name and mode %s', async (name, mode) => {
    await store.setThemeName(name);
    expect(file()).toEqual({ themeName: name, themeMode: mode });
  });

  it('saves the file before set resolves', async () => {
    await store.setFontSize(16);
    expect(file()).toEqual({ fontSize: 16 });
  });

  it('getSize counts the UTF-8 bytes of non-null values', async () => {
    await store.set('fontSize', 14);
    await store.set('themeName', 'dark');
    expect(await store.getSize()).toBe(8);
    await store.set('shareAlias', 'Åsa');
    await store.set('gone', null);
    expect(await store.getSize()).toBe(8 + 6);
  });

  it('opens the file once for concurrent first calls', async () => {
    await Promise.all([store.get('a'), store.get('b'), store.getSize()]);
    expect(host.callsOf('plugin:store|load')).toEqual([{ path: 'settings.json' }]);
  });

  it('clear empties and saves the file', async () => {
    await store.set('fontSize', 12);
    await store.clear();
    expect(file()).toEqual({});
  });

  it('a failed read logs and gives the default; a failed write reaches the caller', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('plugin:store|get', () => {
      throw 'read failed';
    });
    await expect(store.getSavePasswords()).resolves.toBe(true);
    expect(error).toHaveBeenCalledWith('Failed to get setting savePasswords:', 'read failed');
    host.on('plugin:store|save', () => {
      throw 'disk full';
    });
    await expect(store.setFontSize(15)).rejects.toBe('disk full');
    expect(error).toHaveBeenCalledWith('Failed to set setting fontSize:', 'disk full');
  });

  it('a failed open fails every call', async () => {
    host.on('plugin:store|load', () => {
      throw 'cannot open';
    });
    await expect(store.get('x')).rejects.toBe('cannot open');
    await expect(store.getSize()).rejects.toBe('cannot open');
    await expect(store.set('x', 1)).rejects.toBe('cannot open');
  });
});
