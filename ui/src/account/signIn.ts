// The two ways of signing in with Google. Inside the desktop host the back end
// listens on the loopback address and the system browser shows Google's page;
// in an ordinary browser (development) a pop-up, or the page itself, goes there
// and comes back through /oauth-callback.html.
//
// Progress goes to the developer console; no token or code ever does.
import { authUserFrom, storeUser, type AuthUser } from './authUser';
import type { OAuthStart, oauthApi } from './oauthApi';
import type { TokenStore } from './tokenStoreCore';

export const STATE_KEY = 'oauth_state';
export const CALLBACK_WAIT_S = 60;
export const BROWSER_TIMEOUT_MS = 300_000;
export const POPUP_CHECK_MS = 1_000;
export const POPUP_FEATURES = 'width=500,height=600,scrollbars=yes,resizable=yes';

export const OPEN_BROWSER_FAILED = 'Failed to open system browser for OAuth. Please copy and paste this URL into your browser: ';
export const AUTH_FAILED = 'OAuth authentication failed: ';
export const STATE_MISMATCH = 'Invalid state parameter - possible CSRF attack';
export const POPUP_CANCELLED = 'OAuth authentication was cancelled or failed';
export const BROWSER_TIMED_OUT = 'OAuth authentication timed out';
export const SIGN_IN_CANCELLED = 'Sign-in cancelled';

export interface SignInServices {
  oauth: Pick<typeof oauthApi, 'startFlow' | 'waitForCallback' | 'exchangeCode' | 'cancelFlow'>;
  tokens: Pick<TokenStore, 'setTokens'>;
  /** The opener plugin's open-URL operation. */
  openUrl(url: string): Promise<unknown>;
  now(): number;
}

/** A failure as text: a back-end text unchanged, an error object as its type and message. */
export function causeText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/** Exchanges the code, keeps the user and the tokens; returns the user. */
async function finishSignIn(services: SignInServices, code: string, state: string): Promise<AuthUser> {
  console.info('🔄 Exchanging the authorization code');
  const { tokens, user } = await services.oauth.exchangeCode(code, state);
  const authUser = authUserFrom(user);
  storeUser(authUser);
  // Without expires_in the expiry is NaN: never ahead of now, saved as null, refreshed at first use.
  await services.tokens.setTokens(tokens.access_token, tokens.refresh_token, services.now() + Number(tokens.expires_in) * 1000);
  return authUser;
}

function checkState(received: string, expected: string | null): void {
  if (received !== expected) throw new Error(STATE_MISMATCH);
}

function throwIfCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new Error(SIGN_IN_CANCELLED);
}

/**
 * Sign-in inside the desktop host. Aborting `signal` (the user gave up in the
 * browser) ends the wait for the callback with SIGN_IN_CANCELLED.
 */
export async function desktopSignIn(services: SignInServices, win: Window = window, signal?: AbortSignal): Promise<AuthUser> {
  console.info('🔐 Starting the Google sign-in');
  const { url, state }: OAuthStart = await services.oauth.startFlow();
  throwIfCancelled(signal);
  try {
    await services.openUrl(url);
    console.info('🌐 Opened the system browser');
  } catch (error) {
    console.warn('Opening the system browser failed, trying a window of the web view:', error);
    if (!win.open(url, '_blank')) throw new Error(OPEN_BROWSER_FAILED + url, { cause: error });
  }
  // The back end ends the wait once this sign-in is no longer the pending one.
  const cancel = () => void services.oauth.cancelFlow().catch(() => {});
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    throwIfCancelled(signal);
    console.info('⏳ Waiting for the browser to come back');
    const callback = await services.oauth.waitForCallback(CALLBACK_WAIT_S, state);
    checkState(callback.state, state);
    const user = await finishSignIn(services, callback.code, callback.state);
    console.info('✅ Signed in');
    return user;
  } catch (error) {
    throwIfCancelled(signal);
    throw new Error(AUTH_FAILED + causeText(error), { cause: error });
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

interface Returned {
  code: string;
  state: string;
}

function returnedIn(search: string): Returned | null {
  const query = new URLSearchParams(search);
  const code = query.get('code');
  const state = query.get('state');
  return code && state ? { code, state } : null;
}

/** Waits for the pop-up's message, its closing, the time-out or a cancel, whichever comes first. */
function waitForPopup(popup: Window, win: Window, signal?: AbortSignal): Promise<Returned> {
  return new Promise<Returned>((resolve, reject) => {
    const finish = (settle: () => void) => {
      win.removeEventListener('message', onMessage);
      signal?.removeEventListener('abort', onAbort);
      win.clearInterval(check);
      win.clearTimeout(limit);
      settle();
    };
    const onAbort = () =>
      finish(() => {
        popup.close();
        reject(new Error(SIGN_IN_CANCELLED));
      });
    const onMessage = (event: MessageEvent) => {
      if (event.origin !== win.location.origin) return;
      const data = event.data as { type?: unknown; code?: unknown; state?: unknown } | null;
      if (!data || data.type !== 'oauth_callback') return;
      finish(() => resolve({ code: String(data.code ?? ''), state: String(data.state ?? '') }));
    };
    const check = win.setInterval(() => {
      if (!popup.closed) return;
      const returned = returnedIn(win.location.search);
      finish(() => (returned ? resolve(returned) : reject(new Error(POPUP_CANCELLED))));
    }, POPUP_CHECK_MS);
    const limit = win.setTimeout(() => {
      finish(() => {
        popup.close();
        reject(new Error(BROWSER_TIMED_OUT));
      });
    }, BROWSER_TIMEOUT_MS);
    win.addEventListener('message', onMessage);
    signal?.addEventListener('abort', onAbort, { once: true });
    if (signal?.aborted) onAbort();
  });
}

/**
 * Sign-in in an ordinary browser. Resolves to null when the page itself went to
 * Google because the pop-up was blocked: it comes back by navigation.
 */
export async function browserSignIn(services: SignInServices, win: Window = window, signal?: AbortSignal): Promise<AuthUser | null> {
  const popup = win.open('', 'google-sign-in', POPUP_FEATURES);
  if (!popup) {
    const { url, state } = await services.oauth.startFlow();
    win.sessionStorage.setItem(STATE_KEY, state);
    win.location.assign(url);
    return null;
  }
  let start: OAuthStart;
  try {
    start = await services.oauth.startFlow();
  } catch (error) {
    popup.close();
    throw error;
  }
  popup.location.href = start.url;
  win.sessionStorage.setItem(STATE_KEY, start.state);
  const returned = await waitForPopup(popup, win, signal);
  checkState(returned.state, win.sessionStorage.getItem(STATE_KEY));
  const user = await finishSignIn(services, returned.code, returned.state);
  win.sessionStorage.removeItem(STATE_KEY);
  return user;
}

/**
 * Completes a browser sign-in that came back to the page's address; null when the
 * address carries none. Code and state leave the address in every case.
 */
export async function completeRedirectSignIn(services: SignInServices, win: Window = window): Promise<AuthUser | null> {
  const returned = returnedIn(win.location.search);
  if (!returned) return null;
  try {
    checkState(returned.state, win.sessionStorage.getItem(STATE_KEY));
    const user = await finishSignIn(services, returned.code, returned.state);
    win.sessionStorage.removeItem(STATE_KEY);
    return user;
  } finally {
    const address = new URL(win.location.href);
    address.searchParams.delete('code');
    address.searchParams.delete('state');
    win.history.replaceState(win.history.state, '', address.pathname + address.search + address.hash);
  }
}
