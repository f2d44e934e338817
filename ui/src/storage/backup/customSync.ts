// The custom backup server's configuration and the operations the settings page
// calls. The endpoint URL and the view password's salt and hash live in the
// store file "custom-sync.json"; the two API secrets live in the host's
// protected storage, never readable in that file.
import { failureText, type ActionResult } from '../../shell/actionResult';
import { fetchBackup, sendBackup, type FetchLike } from './customServer';

export const CUSTOM_SYNC_FILE = 'custom-sync.json';

export const KEY = {
  apiUrl: 'customSync:apiUrl',
  apiSecret: 'customSync:apiSecret',
  protected: 'customSync:protected',
  pwSalt: 'customSync:pwSalt',
  pwHash: 'customSync:pwHash',
  generatedSecret: 'customSync:generatedSecret',
} as const;

/** One key-value store file, opened on first use. */
export interface KvFile {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  save(): Promise<void>;
}

/** The host's protected storage: texts by key. */
export interface SecretVault {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

export interface CustomSyncDeps {
  file: KvFile;
  vault: SecretVault;
  backupData(): Promise<string>;
  restoreData(text: string): Promise<void>;
  /** Runs the task with the store's `loading` set. */
  withLoading<T>(task: () => Promise<T>): Promise<T>;
  fetch?: FetchLike;
  limitMs?: number;
}

export interface CustomSyncSettings {
  apiUrl?: string;
  apiSecret?: string;
  viewPassword?: string;
}

const utf8 = new TextEncoder();

export function encodeStoredText(text: string): string {
  try {
    let binary = '';
    for (const byte of utf8.encode(text)) binary += String.fromCharCode(byte);
    return btoa(binary);
  } catch {
    return text;
  }
}

export function decodeStoredText(value: unknown): string | null {
  if (value === undefined || value === null || value === '') return null;
  const stored = String(value);
  try {
    const bytes = Uint8Array.from(atob(stored), (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return stored;
  }
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', utf8.encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** 32 random bytes in URL-safe base64 without padding: 43 characters. */
export function generateApiSecret(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

const fail = (message: string, log: string, error: unknown): ActionResult => {
  console.error(log, error);
  return { success: false, type: 'error', message, error: failureText(error, String(error)) };
};

export class CustomSync {
  constructor(private readonly deps: CustomSyncDeps) {}

  /** A secret from protected storage; one still in the store file is moved there first. */
  private async readSecret(key: string): Promise<string | null> {
    const kept = await this.deps.vault.get(key);
    if (kept) return kept;
    const legacy = decodeStoredText(await this.deps.file.get(key));
    if (legacy === null) return null;
    await this.deps.vault.set(key, legacy);
    await this.deps.file.delete(key);
    await this.deps.file.save();
    return legacy;
  }

  private async readUrl(): Promise<string | null> {
    return decodeStoredText(await this.deps.file.get(KEY.apiUrl));
  }

  /** The endpoint and secret, or null while either is missing. */
  async target(): Promise<{ url: string; apiSecret: string } | null> {
    const url = await this.readUrl();
    const apiSecret = await this.readSecret(KEY.apiSecret);
    return url && apiSecret ? { url, apiSecret } : null;
  }

  async hasUrl(): Promise<boolean> {
    return Boolean(await this.readUrl());
  }

  setConfig = async ({ apiUrl, apiSecret, viewPassword }: CustomSyncSettings): Promise<ActionResult> => {
    try {
      if (!apiUrl || !apiSecret) throw new Error('API URL and Secret are required');
      const { file, vault } = this.deps;
      await file.set(KEY.apiUrl, encodeStoredText(apiUrl));
      await vault.set(KEY.apiSecret, apiSecret);
      // An old copy left in the file must not outlive the new secret.
      await file.delete(KEY.apiSecret);
      if (viewPassword) {
        const salt = crypto.randomUUID();
        await file.set(KEY.protected, true);
        await file.set(KEY.pwSalt, salt);
        await file.set(KEY.pwHash, await sha256Hex(`${salt}|${viewPassword}`));
      } else {
        await file.set(KEY.protected, false);
        await file.delete(KEY.pwSalt);
        await file.delete(KEY.pwHash);
      }
      await file.save();
      return { success: true, type: 'success', message: 'Custom server settings saved' };
    } catch (error) {
      return fail('Failed to save settings', 'Set custom sync config failed:', error);
    }
  };

  getMeta = async (): Promise<{ configured: boolean; protected: boolean }> => {
    try {
      const configured = (await this.target()) !== null;
      return { configured, protected: (await this.deps.file.get(KEY.protected)) === true };
    } catch (error) {
      console.error('Get custom sync config meta failed:', error);
      return { configured: false, protected: false };
    }
  };

  reveal = async (password = ''): Promise<ActionResult> => {
    try {
      const { file } = this.deps;
      if ((await file.get(KEY.protected)) === true) {
        const salt = (await file.get(KEY.pwSalt)) ?? '';
        const hash = await file.get(KEY.pwHash);
        const given = await sha256Hex(`${String(salt)}|${password ?? ''}`);
        if (!hash || given !== hash) return { success: false, type: 'error', message: 'Incorrect password' };
      }
      const apiUrl = (await this.readUrl()) ?? '';
      const apiSecret = (await this.readSecret(KEY.apiSecret)) ?? '';
      return { success: true, type: 'success', message: 'Settings revealed', data: { apiUrl, apiSecret } };
    } catch (error) {
      return fail('Failed to reveal settings', 'Reveal custom sync config failed:', error);
    }
  };

  clear = async (): Promise<ActionResult> => {
    try {
      const { file, vault } = this.deps;
      await vault.delete(KEY.apiSecret);
      for (const key of [KEY.apiUrl, KEY.apiSecret, KEY.protected, KEY.pwSalt, KEY.pwHash]) await file.delete(key);
      await file.save();
      return { success: true, type: 'success', message: 'Custom server settings cleared' };
    } catch (error) {
      return fail('Failed to clear settings', 'Clear custom sync config failed:', error);
    }
  };

  private async storeGenerated(): Promise<string> {
    const secret = generateApiSecret();
    await this.deps.vault.set(KEY.generatedSecret, secret);
    await this.deps.file.delete(KEY.generatedSecret);
    await this.deps.file.save();
    return secret;
  }

  getOrCreateApiSecret = async (): Promise<ActionResult> => {
    try {
      const apiSecret = (await this.readSecret(KEY.generatedSecret)) ?? (await this.storeGenerated());
      return { success: true, type: 'success', message: 'API secret ready', data: { apiSecret } };
    } catch (error) {
      return fail('Failed to load API secret', 'Get/create API secret failed:', error);
    }
  };

  regenerateApiSecret = async (): Promise<ActionResult> => {
    try {
      const apiSecret = await this.storeGenerated();
      return { success: true, type: 'success', message: 'API secret regenerated', data: { apiSecret } };
    } catch (error) {
      return fail('Failed to regenerate API secret', 'Regenerate API secret failed:', error);
    }
  };

  private async configured() {
    const target = await this.target();
    if (!target) throw new Error('Custom server not configured');
    return { ...target, fetch: this.deps.fetch, limitMs: this.deps.limitMs };
  }

  backup = (): Promise<ActionResult> =>
    this.deps.withLoading(async () => {
      try {
        const target = await this.configured();
        await sendBackup(target, await this.deps.backupData());
        return { success: true, type: 'success', message: 'Data backed up to server successfully' };
      } catch (error) {
        return fail('Backup to server failed', 'Custom backup failed:', error);
      }
    });

  restore = (): Promise<ActionResult> =>
    this.deps.withLoading(async () => {
      try {
        const target = await this.configured();
        await this.deps.restoreData(await fetchBackup(target));
        return { success: true, type: 'success', message: 'Data restored from server' };
      } catch (error) {
        return fail('Restore from server failed', 'Custom restore failed:', error);
      }
    });

  syncNow = async (): Promise<ActionResult> => {
    try {
      return await this.backup();
    } catch (error) {
      return fail('Custom sync failed', 'Custom sync failed:', error);
    }
  };
}
