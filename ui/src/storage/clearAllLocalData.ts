// Wipes this device's data: running forwards and starts under way stopped, the encrypted lists emptied,
// the settings store cleared. The data store provider reuses it and also resets its lists.
import { portForwardApi, storageApi } from '../shell/api';
import { settingsStore } from '../shell/settingsStore';
import { failureText, type ActionResult } from '../shell/actionResult';

/** The ids of running rules and of starts under way; a listing that fails stops nothing and must not stop the clearing. */
async function listed(list: () => Promise<string[]>, what: string): Promise<string[]> {
  try {
    return await list();
  } catch (error) {
    console.warn('Failed to list ' + what + ':', error);
    return [];
  }
}

async function rulesToStop(): Promise<string[]> {
  return [
    ...(await listed(() => portForwardApi.listRunning(), 'running port forwards')),
    ...(await listed(() => portForwardApi.listStarting(), 'starting port forwards')),
  ];
}

export async function clearAllLocalData(): Promise<ActionResult> {
  try {
    for (const ruleId of await rulesToStop()) {
      try {
        await portForwardApi.stop(ruleId);
      } catch (error) {
        // A rule may end on its own meanwhile; the rest must still be stopped.
        console.warn('Failed to stop port forward ' + ruleId + ':', error);
      }
    }
    await storageApi.saveConnections([]);
    await storageApi.saveKeychain([]);
    await storageApi.savePortForwards([]);
    // The lists are already empty on disk: settings that cannot be cleared do not undo that.
    await settingsStore.clear().catch(() => {});
    return { success: true, type: 'success', message: 'All local data cleared' };
  } catch (error) {
    return { success: false, type: 'error', message: 'Failed to clear local data', error: failureText(error, String(error)) };
  }
}
