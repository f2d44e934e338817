// Automatic backup: after the user's data changes and five quiet seconds pass,
// one run sends a backup. A burst of changes gives one run, 5 s after the last.
import { NOTES_PREFIX, SNIPPETS_PREFIX } from './collect';
import { LOCAL_STORAGE_UPDATED_EVENT } from '../../shell/localStore';

export const AUTO_BACKUP_DELAY_MS = 5000;
const SUPPRESS_TAIL_MS = 100;

export interface AutoBackupDeps {
  readEnabled(): Promise<boolean>;
  writeEnabled(enabled: boolean): Promise<void>;
  /** One backup to whichever target applies; its own failures are its business. */
  run(): Promise<void>;
}

export class AutoBackup {
  private enabled = false;
  // The first list change is the load at start, which is no change of the user's.
  private skipNextListChange = true;
  private suppressed = false;
  private inFlight = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private suppressTimer: ReturnType<typeof setTimeout> | undefined;
  private ready: Promise<void> = Promise.resolve();

  constructor(private readonly deps: AutoBackupDeps) {}

  /** Reads the stored switch; list changes are judged only once it is known. */
  start(): Promise<void> {
    this.ready = this.deps.readEnabled().then(
      (on) => void (this.enabled = on === true),
      () => void (this.enabled = false),
    );
    return this.ready;
  }

  /** Listens to the window's change events; returns the disposer. */
  listen(): () => void {
    const onStorage = (event: StorageEvent) => {
      const key = event.key ?? '';
      if (key.startsWith(NOTES_PREFIX) || key.startsWith(SNIPPETS_PREFIX)) this.trigger();
    };
    const onUpdated = () => this.trigger();
    window.addEventListener('storage', onStorage);
    window.addEventListener(LOCAL_STORAGE_UPDATED_EVENT, onUpdated);
    return () => {
      window.removeEventListener('storage', onStorage);
      window.removeEventListener(LOCAL_STORAGE_UPDATED_EVENT, onUpdated);
    };
  }

  /** A change of the connection, key or rule list. */
  listChanged(): void {
    void this.ready.then(() => {
      if (!this.active()) return;
      if (this.skipNextListChange) {
        this.skipNextListChange = false;
        return;
      }
      this.schedule();
    });
  }

  /** Keeps automatic backup off while a merge writes; `release` ends that 100 ms later. */
  suppress(): () => void {
    clearTimeout(this.suppressTimer);
    this.suppressed = true;
    return () => {
      clearTimeout(this.suppressTimer);
      this.suppressTimer = setTimeout(() => (this.suppressed = false), SUPPRESS_TAIL_MS);
    };
  }

  async updateSetting(enabled: boolean): Promise<void> {
    this.enabled = enabled;
    if (enabled) this.skipNextListChange = true;
    await this.deps.writeEnabled(enabled);
  }

  dispose(): void {
    clearTimeout(this.timer);
    clearTimeout(this.suppressTimer);
  }

  private active(): boolean {
    return this.enabled && !this.suppressed;
  }

  private trigger(): void {
    if (this.active()) this.schedule();
  }

  private schedule(): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.runOnce(), AUTO_BACKUP_DELAY_MS);
  }

  private async runOnce(): Promise<void> {
    if (this.inFlight) return;
    this.inFlight = true;
    try {
      await this.deps.run();
    } catch (error) {
      console.error('Auto-backup failed:', error);
    } finally {
      this.inFlight = false;
    }
  }
}
