// This installation's device id, the user id the web service knows it by.
import { invokeBackend } from '../shell/bridge';

export const deviceApi = {
  /** The id, or the empty text when the back end has none (the mock outside the host). */
  getUserId: async () => (await invokeBackend<string | null>('get_device_user_id')) || '',
};
