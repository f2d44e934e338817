import { storageApi } from '../api';
import { settingsStore } from '../settingsStore';

const utf8 = new TextEncoder();

/** Bytes of the settings store plus the compact JSON of the connection and key lists. */
export async function computeStorageUsage(): Promise<number> {
  let total = 0;
  try {
    total += await settingsStore.getSize();
  } catch {
    // An unreadable store counts as empty.
  }
  try {
    const [connections, keychain] = await Promise.all([storageApi.loadConnections(), storageApi.loadKeychain()]);
    if (Array.isArray(connections) || Array.isArray(keychain)) {
      const text = JSON.stringify({
        connections: Array.isArray(connections) ? connections : [],
        keychain: Array.isArray(keychain) ? keychain : [],
      });
      total += utf8.encode(text).length;
    }
  } catch {
    // Lists that cannot be loaded add nothing.
  }
  return total;
}
