// Backup to, restore from and sync with the user's Google Drive. The actions of
// one window run one after another: a manual backup, a sync and an automatic
// backup never upload over each other, and a restore never reads a file that a
// backup is halfway through replacing.
import type { ActionResult } from '../../shell/actionResult';
import {
  createBackupFile,
  downloadBackup,
  findBackupFile,
  logTokenScopes,
  uploadBackup,
  type DriveDeps,
  type DriveTokens,
} from './drive';
import { driveErrorResult } from './driveErrors';
import type { FetchLike } from './customServer';

// A placeholder the account side may hold instead of a real sign-in.
export const PLACEHOLDER_TOKEN = 'zyzq_rjumfo_dzbar';

const NOT_SIGNED_IN: ActionResult = {
  success: false,
  type: 'error',
  message: 'Not authenticated with Google Drive. Please sign in via the desktop app.',
};

export interface DriveTargetDeps {
  tokens: DriveTokens;
  fetch?: FetchLike;
  backupData(): Promise<string>;
  restoreData(text: string): Promise<void>;
  /** Runs the task with the store's `loading` set. */
  withLoading<T>(task: () => Promise<T>): Promise<T>;
}

/** A token to send, or null when there is no sign-in (none, or the placeholder). */
export async function usableToken(tokens: DriveTokens): Promise<string | null> {
  const token = await tokens.getValidAccessToken();
  return token && token !== PLACEHOLDER_TOKEN ? token : null;
}

export class DriveTarget {
  private readonly drive: DriveDeps;
  private tail: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: DriveTargetDeps) {
    this.drive = { tokens: deps.tokens, fetch: deps.fetch ?? ((url, init) => fetch(url, init)) };
  }

  get tokens(): DriveTokens {
    return this.deps.tokens;
  }

  /** Runs the action after every Drive action started before it. */
  private serial(action: () => Promise<ActionResult>): Promise<ActionResult> {
    const run = this.tail.then(() => this.deps.withLoading(action));
    this.tail = run.catch(() => {});
    return run;
  }

  backupToCloud = (): Promise<ActionResult> => this.serial(() => this.backup());

  restoreFromCloud = (): Promise<ActionResult> => this.serial(() => this.restore());

  syncNow = (): Promise<ActionResult> =>
    this.serial(async () => {
      try {
        const result = await this.backup();
        return result.success ? { ...result, message: 'Data synced successfully' } : result;
      } catch (error) {
        console.error('Sync failed:', error);
        return driveErrorResult('sync', error);
      }
    });

  private async backup(): Promise<ActionResult> {
    try {
      let token = await usableToken(this.deps.tokens);
      if (!token) return NOT_SIGNED_IN;
      void logTokenScopes(this.drive.fetch, token);
      const found = await findBackupFile(this.drive, token);
      token = found.token;
      const text = await this.deps.backupData();
      if (found.id) {
        await uploadBackup(this.drive, token, found.id, text, 'Upload failed (update).');
      } else {
        const made = await createBackupFile(this.drive, token);
        await uploadBackup(this.drive, made.token, made.id, text, 'Upload failed (create).');
      }
      return { success: true, type: 'success', message: 'Data backed up successfully' };
    } catch (error) {
      console.error('Failed to backup to cloud:', error);
      return driveErrorResult('backup', error);
    }
  }

  private async restore(): Promise<ActionResult> {
    try {
      const token = await usableToken(this.deps.tokens);
      if (!token) return NOT_SIGNED_IN;
      const found = await findBackupFile(this.drive, token);
      if (!found.id) return { success: false, type: 'error', message: 'No cloud backup found' };
      await this.deps.restoreData(await downloadBackup(this.drive, found.token, found.id));
      return { success: true, type: 'success', message: 'Data restored successfully' };
    } catch (error) {
      console.error('Failed to restore from cloud:', error);
      return driveErrorResult('restore', error);
    }
  }
}
