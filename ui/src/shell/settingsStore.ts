// The interface's persistent settings in the host's key-value file "settings.json".
// No cache: every getter reads through the store plugin.
import { storePlugin } from './plugins';
import { DEFAULT_DARK_THEME, DEFAULT_LIGHT_THEME, isDarkTheme } from './themes';
import { DEFAULT_FONT_FAMILY, DEFAULT_FONT_SIZE } from './fonts';

export const SETTINGS_FILE = 'settings.json';

const utf8 = new TextEncoder();

export class SettingsStore {
  private opening: Promise<void> | null = null;

  constructor(private readonly path: string = SETTINGS_FILE) {}

  /** Opens the file once; concurrent callers share the same open. */
  init(): Promise<void> {
    if (!this.opening) {
      this.opening = storePlugin.load(this.path).then(
        () => undefined,
        (error: unknown) => {
          this.opening = null;
          throw error;
        },
      );
    }
    return this.opening;
  }

  async get<T = unknown>(key: string): Promise<T | null> {
    await this.init();
    try {
      const value = await storePlugin.get(this.path, key);
      return value === undefined || value === null ? null : (value as T);
    } catch (error) {
      console.error('Failed to get setting ' + key + ':', error);
      return null;
    }
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.init();
    try {
      await storePlugin.set(this.path, key, value);
      await storePlugin.save(this.path);
    } catch (error) {
      console.error('Failed to set setting ' + key + ':', error);
      throw error;
    }
  }

  async getSize(): Promise<number> {
    await this.init();
    try {
      let total = 0;
      for (const [, value] of await storePlugin.entries(this.path)) {
        if (value === null || value === undefined) continue;
        total += utf8.encode(JSON.stringify(value)).length;
      }
      return total;
    } catch (error) {
      console.error('Failed to calculate settings size:', error);
      return 0;
    }
  }

  async clear(): Promise<void> {
    await this.init();
    try {
      await storePlugin.clear(this.path);
      await storePlugin.save(this.path);
    } catch (error) {
      console.error('Failed to clear settings:', error);
      throw error;
    }
  }

  async getNotificationsEnabled(): Promise<boolean> {
    return (await this.get<boolean>('notificationsEnabled')) ?? true;
  }
  setNotificationsEnabled(on: boolean): Promise<void> {
    return this.set('notificationsEnabled', on);
  }

  async getThemeMode(): Promise<'light' | 'dark'> {
    return (await this.get<string>('themeMode')) === 'dark' ? 'dark' : 'light';
  }
  setThemeMode(mode: 'light' | 'dark'): Promise<void> {
    return this.set('themeMode', mode);
  }

  async getThemeName(): Promise<string> {
    const name = await this.get<string>('themeName');
    if (name !== null) return name;
    return (await this.getThemeMode()) === 'dark' ? DEFAULT_DARK_THEME : DEFAULT_LIGHT_THEME;
  }
  async setThemeName(name: string): Promise<void> {
    await this.set('themeName', name);
    await this.setThemeMode(isDarkTheme(name) ? 'dark' : 'light');
  }

  async getAutoBackup(): Promise<boolean> {
    return (await this.get<boolean>('autoBackup')) ?? false;
  }
  setAutoBackup(on: boolean): Promise<void> {
    return this.set('autoBackup', on);
  }

  async getSavePasswords(): Promise<boolean> {
    return (await this.get<boolean>('savePasswords')) ?? true;
  }
  setSavePasswords(on: boolean): Promise<void> {
    return this.set('savePasswords', on);
  }

  async getDeleteCloudBackupOnUninstall(): Promise<boolean> {
    return (await this.get<boolean>('deleteCloudBackupOnUninstall')) ?? false;
  }
  setDeleteCloudBackupOnUninstall(on: boolean): Promise<void> {
    return this.set('deleteCloudBackupOnUninstall', on);
  }

  async getFontSize(): Promise<number> {
    const size = await this.get<unknown>('fontSize');
    return typeof size === 'number' && size > 0 ? size : DEFAULT_FONT_SIZE;
  }
  setFontSize(size: number): Promise<void> {
    return this.set('fontSize', size);
  }

  async getFontFamily(): Promise<string> {
    const family = await this.get<unknown>('fontFamily');
    return typeof family === 'string' && family !== '' ? family : DEFAULT_FONT_FAMILY;
  }
  setFontFamily(id: string): Promise<void> {
    return this.set('fontFamily', id);
  }

  async getShareAlias(): Promise<string> {
    const alias = await this.get<unknown>('shareAlias');
    return typeof alias === 'string' ? alias : '';
  }
  setShareAlias(alias: string): Promise<void> {
    return this.set('shareAlias', alias);
  }
}

export const settingsStore = new SettingsStore();
