// The page's token store: one record for the life of the page, kept in the back
// end's token file. See tokenStoreCore.ts for the rules.
import { isDesktopHost } from '../shell/bridge';
import { storageApi } from '../shell/api';
import { readLocal, removeLocal } from '../shell/localStore';
import { oauthApi } from './oauthApi';
import { createTokenStore } from './tokenStoreCore';

export type { TokenRecord } from './tokenStoreCore';

const store = createTokenStore({
  inHost: isDesktopHost,
  load: () => storageApi.loadTokens(),
  save: (record) => storageApi.saveTokens(record),
  // The back end refuses a missing token with its own text.
  refresh: (refreshToken) => oauthApi.refreshToken(refreshToken as string),
  now: () => Date.now(),
  randomBytes: (count) => crypto.getRandomValues(new Uint8Array(count)),
  legacy: { get: readLocal, remove: removeLocal },
});

export const {
  ensureTokensLoaded,
  setTokens,
  clearSessionTokens,
  getValidAccessToken,
  forceTokenRefresh,
  hasRefreshToken,
  refreshAccessToken,
  getBridgeToken,
  persistTokens,
} = store;
