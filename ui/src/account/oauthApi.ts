// The sign-in commands. They go to the host's own invoke, never to the mock:
// outside the desktop host each call fails instead of pretending to sign in.
// A rejection is the back end's error text, unchanged.
import { hostInvoke } from '../shell/bridge';
import type { OAuthClientConfig } from '../shell/records';

export interface OAuthStart {
  url: string;
  state: string;
}

export interface OAuthCallback {
  code: string;
  state: string;
}

/** Google's token answer as the back end hands it over. */
export interface OAuthTokenAnswer {
  access_token?: string;
  refresh_token?: string;
  expires_in?: number;
  [member: string]: unknown;
}

/** Google's user-info answer; a member Google leaves out is absent. */
export interface OAuthUserInfo {
  id?: string;
  email?: string;
  name?: string;
  picture?: string;
  [member: string]: unknown;
}

export interface OAuthSignIn {
  tokens: OAuthTokenAnswer;
  user: OAuthUserInfo;
}

export const oauthApi = {
  getClientConfig: () => hostInvoke<OAuthClientConfig>('get_oauth_client_config'),
  startFlow: () => hostInvoke<OAuthStart>('start_oauth_flow'),
  /** Given the sign-in's state, the wait also ends when that sign-in is cancelled or replaced. */
  waitForCallback: async (timeoutSeconds = 60, forState?: string): Promise<OAuthCallback> => {
    const args = forState === undefined ? { timeoutSeconds } : { timeoutSeconds, state: forState };
    const [code, state] = await hostInvoke<[string, string]>('wait_for_oauth_callback', args);
    return { code, state };
  },
  cancelFlow: () => hostInvoke<null>('cancel_oauth_flow'),
  exchangeCode: (code: string, state: string) => hostInvoke<OAuthSignIn>('exchange_oauth_code', { code, state }),
  refreshToken: (refreshToken: string) => hostInvoke<OAuthTokenAnswer>('refresh_oauth_token', { refreshToken }),
};
