// The token store's services inside the page: the back end's token file, the
// refresh command, the platform's clock and random source, and local storage
// for the keys older versions used.
import { isDesktopHost } from '../shell/bridge';
import { storageApi } from '../shell/api';
import { readLocal, removeLocal } from '../shell/localStore';
import { oauthApi } from './oauthApi';
import type { TokenStoreServices } from './tokenStoreCore';

export function hostTokenServices(): TokenStoreServices {
  return {
    inHost: isDesktopHost,
    load: () => storageApi.loadTokens(),
    save: (record) => storageApi.saveTokens(record),
    // A missing token is refused by the back end with its own text.
    refresh: (refreshToken) => oauthApi.refreshToken(refreshToken as string),
    now: () => Date.now(),
    randomBytes: (count) => crypto.getRandomValues(new Uint8Array(count)),
    legacy: { get: readLocal, remove: removeLocal },
  };
}
