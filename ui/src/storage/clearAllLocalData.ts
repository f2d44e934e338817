// Wipes this device's data: running forwards and starts under way stopped, the encrypted lists emptied,
// the settings store cleared. The data store provider reuses it and also resets its lists.
import { portForwardApi, storageApi } from '../shell/api';
import { settingsStore } from '../shell/settingsStore';
import { failureText, type ActionResult } from '../shell/actionResult';

export async function clearAllLocalData(): Promise<ActionResult> {
  try {
    const ruleIds = [...(await portForwardApi.listRunning()), ...(await portForwardApi.listStarting())];
    for (const ruleId of ruleIds) {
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
    await settingsStore.clear();
    return { success: true, type: 'success', message: 'All local data cleared' };
  } catch (error) {
    return { success: false, type: 'error', message: 'Failed to clear local data', error: failureText(error, String(error)) };
  }
}
