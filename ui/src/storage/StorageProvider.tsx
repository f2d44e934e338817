// The data store as a React context: one store per provider, which wraps the whole
// application, so every page sees the same lists.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { storageApi } from '../shell/api';
import type { ActionResult } from '../shell/actionResult';
import type { Connection, PortForwardRule, SSHKey } from '../shell/records';
import { DataStore, type DataStoreOptions, type ListBackend, type NewRecord, type RecordChanges, type StoreSnapshot } from './dataStore';
import type { CustomSyncSettings } from './backup/customSync';

export type { NewRecord, RecordChanges } from './dataStore';

export interface StorageContextValue extends StoreSnapshot {
  /** Resolves once the whole list is saved; rejects with the save's error text. */
  addConnection(fields: NewRecord<Connection>): Promise<void>;
  updateConnection(id: string, changes: RecordChanges<Connection>): Promise<void>;
  deleteConnection(id: string): Promise<void>;
  addKey(fields: NewRecord<SSHKey>): Promise<void>;
  /** Appends all keys with one save; an empty list saves nothing. */
  addKeys(keys: NewRecord<SSHKey>[]): Promise<void>;
  updateKey(id: string, changes: RecordChanges<SSHKey>): Promise<void>;
  deleteKey(id: string): Promise<void>;
  /** Resolves to the stored rule, with its new id and times. */
  addPortForward(fields: NewRecord<PortForwardRule>): Promise<PortForwardRule>;
  updatePortForward(id: string, changes: RecordChanges<PortForwardRule>): Promise<void>;
  deletePortForward(id: string): Promise<void>;
  /** Loads the three lists again from the data files. */
  refreshData(): Promise<void>;
  /** Empties this device's lists and settings; never rejects. */
  clearAllLocalData(): Promise<ActionResult>;
  /** A backup text of everything; rejects with the back end's error. */
  backupData(): Promise<string>;
  /** Decrypts the text and merges it into this device's data; rejects on failure. */
  restoreData(text: string): Promise<void>;
  importSharedConnections(
    connections: Connection[] | null | undefined,
    keys: SSHKey[] | null | undefined,
  ): Promise<{ addedConnections: number; addedKeys: number }>;
  // The custom backup server; none of these rejects.
  setCustomSyncConfig(settings: CustomSyncSettings): Promise<ActionResult>;
  getCustomSyncConfigMeta(): Promise<{ configured: boolean; protected: boolean }>;
  revealCustomSyncConfig(password?: string): Promise<ActionResult>;
  clearCustomSyncConfig(): Promise<ActionResult>;
  getOrCreateApiSecret(): Promise<ActionResult>;
  regenerateApiSecret(): Promise<ActionResult>;
  backupToCustom(): Promise<ActionResult>;
  restoreFromCustom(): Promise<ActionResult>;
  syncNowCustom(): Promise<ActionResult>;
  /** Resolves once the switch is stored; rejects when the settings store fails. */
  updateAutoBackupSetting(enabled: boolean): Promise<void>;
  // The signed-in user's Google Drive; none of these rejects, and they run one at a time.
  backupToCloud(): Promise<ActionResult>;
  restoreFromCloud(): Promise<ActionResult>;
  syncNow(): Promise<ActionResult>;
}

const StorageContext = createContext<StorageContextValue | null>(null);

export function StorageProvider({
  children,
  backend = storageApi,
  options,
}: {
  children?: ReactNode;
  backend?: ListBackend;
  options?: DataStoreOptions;
}) {
  const [store] = useState(() => new DataStore(backend, options));
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => {
    // The switch is read first, so that the load's own list change is known as such.
    const stopAutoBackup = store.startAutoBackup();
    void store.start();
    return stopAutoBackup;
  }, [store]);
  const value = useMemo<StorageContextValue>(
    () => ({
      ...snapshot,
      addConnection: store.addConnection,
      updateConnection: store.updateConnection,
      deleteConnection: store.deleteConnection,
      addKey: store.addKey,
      addKeys: store.addKeys,
      updateKey: store.updateKey,
      deleteKey: store.deleteKey,
      addPortForward: store.addPortForward,
      updatePortForward: store.updatePortForward,
      deletePortForward: store.deletePortForward,
      refreshData: store.refreshData,
      clearAllLocalData: store.clearAllLocalData,
      backupData: store.backupData,
      restoreData: store.restoreData,
      importSharedConnections: store.importSharedConnections,
      setCustomSyncConfig: store.custom.setConfig,
      getCustomSyncConfigMeta: store.custom.getMeta,
      revealCustomSyncConfig: store.custom.reveal,
      clearCustomSyncConfig: store.custom.clear,
      getOrCreateApiSecret: store.custom.getOrCreateApiSecret,
      regenerateApiSecret: store.custom.regenerateApiSecret,
      backupToCustom: store.custom.backup,
      restoreFromCustom: store.custom.restore,
      syncNowCustom: store.custom.syncNow,
      updateAutoBackupSetting: store.updateAutoBackupSetting,
      backupToCloud: store.drive.backupToCloud,
      restoreFromCloud: store.drive.restoreFromCloud,
      syncNow: store.drive.syncNow,
    }),
    [snapshot, store],
  );
  return <StorageContext.Provider value={value}>{children}</StorageContext.Provider>;
}

export function useStorage(): StorageContextValue {
  const value = useContext(StorageContext);
  if (!value) throw new Error('useStorage must be used within a StorageProvider');
  return value;
}
