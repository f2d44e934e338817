// The in-memory copy of the three record lists the user edits. Every change is
// made to the whole list and the whole list is saved; the list in memory changes
// only after its save succeeded. Each list has one queue, so a change always
// starts from the list that the change before it left behind.
import type { AIModel, Connection, PortForwardRule, SSHKey } from '../shell/records';
import { failureText, type ActionResult } from '../shell/actionResult';
import { aiApi, storageApi } from '../shell/api';
import { settingsStore } from '../shell/settingsStore';
import { LOCAL_STORAGE_UPDATED_EVENT } from '../shell/localStore';
import { clearAllLocalData } from './clearAllLocalData';
import { applyBackupData, type ApplyOptions } from './backup/apply';
import { collectFrontendData } from './backup/collect';
import { mergeConnections, mergeKeychain } from './backup/merge';
import { AutoBackup } from './backup/autoBackup';
import { CustomSync, type KvFile, type SecretVault } from './backup/customSync';
import type { FetchLike } from './backup/customServer';
import { customSyncFile, secretVault } from './backup/hostStores';

export type ListName = 'connections' | 'keychain' | 'portForwards';

type Stamped = { id: string; created_at: string; updated_at?: string | null };

/** What a caller gives for a new record: the store makes `id` and the times. */
export type NewRecord<T extends Stamped> = Omit<T, 'id' | 'created_at' | 'updated_at'> &
  Partial<Pick<T, 'id' | 'created_at' | 'updated_at'>>;
/** Fields laid over a record; a field given as undefined removes it. */
export type RecordChanges<T> = Partial<T>;

export interface StoreSnapshot {
  connections: Connection[];
  keychain: SSHKey[];
  portForwards: PortForwardRule[];
  loading: boolean;
  error: string | null;
  /** Per list, the cause of its last failed load (the back end's own text); null once loaded. */
  loadFailures: Record<ListName, string | null>;
}

/** The storage commands the store needs (`storageApi` in the application). */
export interface ListBackend {
  loadConnections(): Promise<Connection[]>;
  saveConnections(list: Connection[]): Promise<void>;
  loadKeychain(): Promise<SSHKey[]>;
  saveKeychain(list: SSHKey[]): Promise<void>;
  loadPortForwards(): Promise<PortForwardRule[]>;
  savePortForwards(list: PortForwardRule[]): Promise<void>;
}

/** The back-end commands of backup and restore (`storageApi` in the application). */
export interface BackupBackend {
  backupDataWithFrontendData(
    commandHistory: unknown,
    notes: unknown,
    snippets: unknown,
    osTypes: Record<string, string>,
    settings: Record<string, unknown>,
    aiContexts: unknown[],
  ): Promise<string>;
  decryptBackup(backupText: string): Promise<unknown>;
}

export interface AiModelBackend {
  loadModels(): Promise<AIModel[]>;
  saveModels(models: AIModel[]): Promise<void>;
}

/** The Google Drive target, when the account side provides one. */
export interface CloudTarget {
  getValidAccessToken(): Promise<string | null>;
  backupToCloud(): Promise<ActionResult>;
}

export interface DataStoreOptions {
  now?: () => string;
  newId?: () => string;
  clearAll?: () => Promise<ActionResult>;
  backup?: BackupBackend;
  ai?: AiModelBackend;
  cloud?: CloudTarget;
  customSyncFile?: KvFile;
  vault?: SecretVault;
  fetch?: FetchLike;
  serverLimitMs?: number;
  autoBackupEnabled?: { read(): Promise<boolean>; write(on: boolean): Promise<void> };
}

// A placeholder token the account side hands out when no real sign-in exists.
const NOT_A_TOKEN = 'zyzq_rjumfo_dzbar';

const SAVE_FAILURE: Record<ListName, string> = {
  connections: 'Failed to save connections:',
  keychain: 'Failed to save keychain:',
  portForwards: 'Failed to save port forwarding rules:',
};

const LIST_NAMES: ListName[] = ['connections', 'keychain', 'portForwards'];
const NO_LOAD_FAILURES: Record<ListName, string | null> = { connections: null, keychain: null, portForwards: null };

type Lists = Pick<StoreSnapshot, ListName>;

function overlay<T extends object>(record: T, changes: Partial<T>): T {
  const next = { ...record, ...changes } as Record<string, unknown>;
  for (const key of Object.keys(changes)) {
    if ((changes as Record<string, unknown>)[key] === undefined) delete next[key];
  }
  return next as T;
}

export class DataStore {
  private state: StoreSnapshot = { connections: [], keychain: [], portForwards: [], loading: true, error: null, loadFailures: NO_LOAD_FAILURES };
  private readonly listeners = new Set<() => void>();
  private readonly tails: Record<ListName, Promise<unknown>> = {
    connections: Promise.resolve(),
    keychain: Promise.resolve(),
    portForwards: Promise.resolve(),
  };
  // Until a load has succeeded, a list in memory may be empty only because its file
  // could not be read: saving it would write that empty list over the stored records.
  private refusal: Record<ListName, { cause: unknown } | null>;
  private started = false;
  private firstLoadPending = true;
  private busy = 0;
  private readonly now: () => string;
  private readonly newId: () => string;
  private readonly clearAll: () => Promise<ActionResult>;
  private readonly backupApi: BackupBackend;
  private readonly ai: AiModelBackend;
  private readonly cloud: CloudTarget | undefined;
  readonly autoBackup: AutoBackup;
  readonly custom: CustomSync;

  constructor(
    private readonly api: ListBackend,
    options: DataStoreOptions = {},
  ) {
    this.now = options.now ?? (() => new Date().toISOString());
    this.newId = options.newId ?? (() => crypto.randomUUID());
    this.clearAll = options.clearAll ?? clearAllLocalData;
    this.backupApi = options.backup ?? storageApi;
    this.ai = options.ai ?? aiApi;
    this.cloud = options.cloud;
    const switchStore = options.autoBackupEnabled ?? {
      read: () => settingsStore.getAutoBackup(),
      write: (on: boolean) => settingsStore.setAutoBackup(on),
    };
    this.custom = new CustomSync({
      file: options.customSyncFile ?? customSyncFile(),
      vault: options.vault ?? secretVault,
      backupData: () => this.backupData(),
      restoreData: (text) => this.restoreData(text),
      withLoading: (task) => this.withLoading(task),
      fetch: options.fetch,
      limitMs: options.serverLimitMs,
    });
    this.autoBackup = new AutoBackup({
      readEnabled: switchStore.read,
      writeEnabled: switchStore.write,
      run: () => this.autoBackupRun(),
    });
    const notLoaded = { cause: 'The stored lists have not been loaded yet' };
    this.refusal = { connections: notLoaded, keychain: notLoaded, portForwards: notLoaded };
  }

  // ---- subscription (React's external-store shape) ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): StoreSnapshot => this.state;

  private set(patch: Partial<StoreSnapshot>): void {
    this.state = { ...this.state, ...patch };
    this.state.loading = this.firstLoadPending || this.busy > 0;
    for (const listener of [...this.listeners]) listener();
    if (LIST_NAMES.some((name) => name in patch)) this.autoBackup.listChanged();
  }

  /** Runs a task with `loading` set for its whole length. */
  private async withLoading<T>(task: () => Promise<T>): Promise<T> {
    this.busy += 1;
    this.set({});
    try {
      return await task();
    } finally {
      this.busy -= 1;
      this.set({});
    }
  }

  /** Runs `task` after everything already queued on the given lists. */
  private enqueue<R>(lists: ListName[], task: () => Promise<R>): Promise<R> {
    const before = Promise.all(lists.map((name) => this.tails[name]));
    const run = before.then(task);
    const settled = run.catch(() => {});
    for (const name of lists) this.tails[name] = settled;
    return run;
  }

  // ---- loading ----

  /** Reads the automatic-backup switch and listens for changes; returns the disposer. Call before `start`. */
  startAutoBackup = (): (() => void) => {
    void this.autoBackup.start();
    const stop = this.autoBackup.listen();
    return () => {
      stop();
      this.autoBackup.dispose();
    };
  };

  /** The first load; later calls do nothing (a remounted provider must not load twice). */
  start = (): Promise<void> => {
    if (this.started) return Promise.resolve();
    this.started = true;
    return this.refreshData();
  };

  refreshData = (): Promise<void> => {
    this.started = true;
    this.busy += 1;
    this.set({ error: null });
    return this.enqueue(LIST_NAMES, async () => {
      const outcomes = await Promise.allSettled([
        this.api.loadConnections(),
        this.api.loadKeychain(),
        this.api.loadPortForwards(),
      ]);
      const [connections, keychain, portForwards] = outcomes;
      if (connections.status === 'fulfilled' && keychain.status === 'fulfilled' && portForwards.status === 'fulfilled') {
        this.refusal = { connections: null, keychain: null, portForwards: null };
        this.finishLoad({
          connections: connections.value,
          keychain: keychain.value,
          portForwards: portForwards.value,
          loadFailures: NO_LOAD_FAILURES,
        });
        return;
      }
      const failures = outcomes.map((o) => (o.status === 'rejected' ? { cause: o.reason as unknown } : null));
      const first = failures.find((f) => f !== null)!;
      console.error('Failed to load data:', first.cause);
      // No list was replaced: each refuses saves with its own load failure, else the first one.
      LIST_NAMES.forEach((name, index) => (this.refusal[name] = failures[index] ?? first));
      const loadFailures = { ...NO_LOAD_FAILURES };
      LIST_NAMES.forEach((name, index) => {
        const failure = failures[index];
        if (failure) loadFailures[name] = failureText(failure.cause, 'Failed to load data');
      });
      this.finishLoad({ error: first.cause instanceof Error ? first.cause.message : 'Failed to load data', loadFailures });
    });
  };

  private finishLoad(patch: Partial<StoreSnapshot>): void {
    this.busy -= 1;
    this.firstLoadPending = false;
    this.set(patch);
  }

  // ---- list changes ----

  private async save<K extends ListName>(name: K, list: Lists[K]): Promise<void> {
    const refusal = this.refusal[name];
    try {
      if (refusal) throw refusal.cause;
      switch (name) {
        case 'connections':
          await this.api.saveConnections(list as Connection[]);
          break;
        case 'keychain':
          await this.api.saveKeychain(list as SSHKey[]);
          break;
        default:
          await this.api.savePortForwards(list as PortForwardRule[]);
      }
    } catch (cause) {
      console.error(SAVE_FAILURE[name], cause);
      throw cause;
    }
    this.set({ [name]: list } as Partial<StoreSnapshot>);
  }

  /** Computes the new list from the current one when its turn comes, then saves it. */
  private change<K extends ListName, R = void>(
    name: K,
    compute: (current: Lists[K]) => { list: Lists[K]; result?: R; skip?: boolean },
  ): Promise<R> {
    return this.enqueue([name], async () => {
      const { list, result, skip } = compute(this.state[name]);
      if (!skip) await this.save(name, list);
      return result as R;
    });
  }

  private stamp<T extends Stamped>(fields: NewRecord<T>, time: string): T {
    const record = { ...fields, id: this.newId(), created_at: time, updated_at: time } as Record<string, unknown>;
    // A field given as undefined is absent: the record holds no such key at all.
    for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
    return record as T;
  }

  private add<K extends ListName>(name: K, fields: NewRecord<Lists[K][number]>): Promise<Lists[K][number]> {
    return this.change(name, (current) => {
      const record = this.stamp(fields, this.now()) as Lists[K][number];
      return { list: [...current, record] as Lists[K], result: record };
    });
  }

  private update<K extends ListName>(name: K, id: string, changes: RecordChanges<Lists[K][number]>): Promise<void> {
    return this.change(name, (current) => {
      const time = this.now();
      const list = (current as Stamped[]).map((record) =>
        record.id === id ? { ...overlay(record, changes as Partial<Stamped>), updated_at: time } : record,
      );
      return { list: list as Lists[K] };
    });
  }

  private remove<K extends ListName>(name: K, id: string): Promise<void> {
    return this.change(name, (current) => ({
      list: (current as Stamped[]).filter((record) => record.id !== id) as Lists[K],
    }));
  }

  addConnection = async (fields: NewRecord<Connection>): Promise<void> => {
    await this.add('connections', fields);
  };
  updateConnection = (id: string, changes: RecordChanges<Connection>) => this.update('connections', id, changes);
  deleteConnection = (id: string) => this.remove('connections', id);

  addKey = async (fields: NewRecord<SSHKey>): Promise<void> => {
    await this.add('keychain', fields);
  };
  addKeys = (keys: NewRecord<SSHKey>[]): Promise<void> =>
    this.change('keychain', (current) => {
      if (keys.length === 0) return { list: current, skip: true };
      const time = this.now();
      return { list: [...current, ...keys.map((key) => this.stamp<SSHKey>(key, time))] };
    });
  updateKey = (id: string, changes: RecordChanges<SSHKey>) => this.update('keychain', id, changes);
  deleteKey = (id: string) => this.remove('keychain', id);

  addPortForward = (fields: NewRecord<PortForwardRule>): Promise<PortForwardRule> => this.add('portForwards', fields);
  updatePortForward = (id: string, changes: RecordChanges<PortForwardRule>) => this.update('portForwards', id, changes);
  deletePortForward = (id: string) => this.remove('portForwards', id);

  /** Empties this device's data; waits for pending saves so none lands after the clearing. */
  clearAllLocalData = (): Promise<ActionResult> => {
    this.busy += 1;
    this.set({});
    return this.enqueue(LIST_NAMES, async () => {
      let result: ActionResult;
      try {
        result = await this.clearAll();
      } catch (cause) {
        result = { success: false, type: 'error', message: 'Failed to clear local data', error: failureText(cause, String(cause)) };
      }
      this.busy -= 1;
      if (result.success) {
        // The files now hold empty lists, so the empty lists in memory are safe to save.
        this.refusal = { connections: null, keychain: null, portForwards: null };
        this.set({ connections: [], keychain: [], portForwards: [] });
      } else {
        console.error('Clear all local data failed:', result.error);
        this.set({});
      }
      return result;
    });
  };

  // ---- backup and restore ----

  backupData = async (): Promise<string> => {
    try {
      const data = await collectFrontendData();
      return await this.backupApi.backupDataWithFrontendData(
        data.commandHistory,
        data.notes,
        data.snippets,
        data.osTypes,
        data.settings as Record<string, unknown>,
        data.aiContexts,
      );
    } catch (error) {
      console.error('Failed to backup data:', error);
      throw error;
    }
  };

  /** Merges a decrypted document into the lists and local storage; automatic backup stays off meanwhile. */
  applyBackupData = (document: unknown, options: ApplyOptions = {}): Promise<void> => {
    const release = this.autoBackup.suppress();
    const run = this.enqueue(LIST_NAMES, async () => {
      // Lists that could not be loaded would be merged from nothing: write nothing at all.
      const refusal = LIST_NAMES.map((name) => this.refusal[name]).find((r) => r !== null);
      if (refusal) throw refusal.cause;
      await applyBackupData(
        {
          lists: () => ({ connections: this.state.connections, keychain: this.state.keychain, portForwards: this.state.portForwards }),
          saveList: (name, list) => this.save(name, list),
          loadModels: () => this.ai.loadModels(),
          saveModels: (models) => this.ai.saveModels(models),
        },
        document,
        options,
      );
    });
    void run.then(release, release);
    return run;
  };

  restoreData = async (text: string): Promise<void> => {
    try {
      const document = await this.backupApi.decryptBackup(text);
      await this.applyBackupData(document, { applySettings: true });
      await this.refreshData();
    } catch (error) {
      console.error('Failed to restore/merge data:', error);
      throw error;
    }
  };

  /** Takes in another user's shared connections and keys; answers how much each list grew. */
  importSharedConnections = (
    connections: Connection[] | null | undefined,
    keys: SSHKey[] | null | undefined,
  ): Promise<{ addedConnections: number; addedKeys: number }> =>
    this.enqueue(LIST_NAMES, async () => {
      const before = { connections: this.state.connections.length, keys: this.state.keychain.length };
      await this.save('keychain', mergeKeychain(this.state.keychain, keys ?? []));
      await this.save('connections', mergeConnections(this.state.connections, connections ?? []));
      window.dispatchEvent(new CustomEvent(LOCAL_STORAGE_UPDATED_EVENT));
      return {
        addedConnections: this.state.connections.length - before.connections,
        addedKeys: this.state.keychain.length - before.keys,
      };
    });

  // ---- automatic backup ----

  updateAutoBackupSetting = (enabled: boolean): Promise<void> => this.autoBackup.updateSetting(enabled);

  private async autoBackupRun(): Promise<void> {
    const token = this.cloud ? await this.cloud.getValidAccessToken() : null;
    if (this.cloud && token && token !== NOT_A_TOKEN) {
      await this.cloud.backupToCloud();
      return;
    }
    if (await this.custom.hasUrl()) await this.custom.backup();
  }
}
