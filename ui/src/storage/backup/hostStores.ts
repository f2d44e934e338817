// The host's stores behind the custom server's configuration: the store file
// "custom-sync.json" (opened on first use, then held open) and protected storage.
import { secretPlugin, storePlugin } from '../../shell/plugins';
import { CUSTOM_SYNC_FILE, type KvFile, type SecretVault } from './customSync';

export function customSyncFile(path: string = CUSTOM_SYNC_FILE): KvFile {
  let opening: Promise<void> | null = null;
  const open = () => {
    opening ??= storePlugin.load(path).then(
      () => undefined,
      (error: unknown) => {
        opening = null;
        throw error;
      },
    );
    return opening;
  };
  return {
    get: async (key) => {
      await open();
      return storePlugin.get(path, key);
    },
    set: async (key, value) => {
      await open();
      await storePlugin.set(path, key, value);
    },
    delete: async (key) => {
      await open();
      await storePlugin.delete(path, key);
    },
    save: async () => {
      await open();
      await storePlugin.save(path);
    },
  };
}

export const secretVault: SecretVault = {
  get: (key) => secretPlugin.get(key),
  set: async (key, value) => void (await secretPlugin.set(key, value)),
  delete: async (key) => void (await secretPlugin.delete(key)),
};
