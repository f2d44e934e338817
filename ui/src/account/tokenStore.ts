// The page's token store: one record for the life of the page, kept in the back
// end's token file. See tokenStoreCore.ts for the rules.
import { hostTokenServices } from './hostTokenServices';
import { createTokenStore } from './tokenStoreCore';

export type { TokenRecord } from './tokenStoreCore';

/** The one store of the page; the provider takes it as a whole. */
const store = createTokenStore(hostTokenServices());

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
