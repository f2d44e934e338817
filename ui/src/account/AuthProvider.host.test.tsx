import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { AuthProvider, useAuth, type AuthContextValue } from './AuthProvider';
import { hostTokenServices } from './hostTokenServices';
import { createTokenStore, type TokenRecord } from './tokenStoreCore';

const URL_TO_GOOGLE = 'https://accounts.google.com/o/oauth2/v2/auth?client_id=x&state=st-1';
const GOOGLE_USER = {
  id: '1234',
  email: 'john.doe99@example.com',
  verified_email: true,
  name: 'John Doe',
  picture: 'https://lh3.googleusercontent.com/a/photo.png',
};
const BRIDGE = 'ab'.repeat(32);

let auth: AuthContextValue;
function Probe() {
  auth = useAuth();
  return <output data-testid="state">{JSON.stringify({ user: auth.user, in: auth.isAuthenticated, loading: auth.loading })}</output>;
}
const state = () => JSON.parse(screen.getByTestId('state').textContent ?? '{}') as { user: unknown; in: boolean; loading: boolean };

/** The token file as the fake host keeps it. */
let file: TokenRecord | null;

async function mount(inHost = true) {
  render(
    <AuthProvider tokens={createTokenStore(hostTokenServices())} inHost={inHost}>
      <Probe />
    </AuthProvider>,
  );
  await waitFor(() => expect(state().loading).toBe(false));
}

async function attempt(run: () => Promise<void>): Promise<unknown> {
  let failure: unknown = null;
  await act(async () => {
    await run().catch((error: unknown) => {
      failure = error;
    });
  });
  return failure;
}

/** Starts a call whose end the test brings about later; resolves to its failure or null. */
function start(run: () => Promise<void>): Promise<unknown> {
  let settled!: Promise<unknown>;
  act(() => {
    settled = run().then(
      () => null,
      (error: unknown) => error,
    );
  });
  return settled;
}

beforeEach(() => {
  host.reset();
  file = null;
  host.on('storage_load_tokens', () => file);
  host.on('storage_save_tokens', (args) => ((file = args.tokens as TokenRecord), null));
  host.on('start_oauth_flow', () => ({ url: URL_TO_GOOGLE, state: 'st-1' }));
  host.on('plugin:opener|open_url', () => null);
  host.on('wait_for_oauth_callback', () => ['code-1', 'st-1']);
  host.on('exchange_oauth_code', () => ({
    tokens: { access_token: 'at-1', refresh_token: 'rt-1', expires_in: 3599, token_type: 'Bearer' },
    user: GOOGLE_USER,
  }));
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('desktop sign-in', () => {
  it('opens the system browser, waits 60 s for the callback, keeps the user and the tokens', async () => {
    await mount();
    const before = Date.now();
    await expect(attempt(() => auth.signInWithGoogle())).resolves.toBeNull();
    expect(host.callsOf('plugin:opener|open_url')).toEqual([{ url: URL_TO_GOOGLE }]);
    expect(host.callsOf('wait_for_oauth_callback')).toEqual([{ timeoutSeconds: 60, state: 'st-1' }]);
    expect(host.callsOf('exchange_oauth_code')).toEqual([{ code: 'code-1', state: 'st-1' }]);
    const user = { id: '1234', email: 'john.doe99@example.com', name: 'John Doe', picture: GOOGLE_USER.picture };
    expect(localStorage.getItem('user')).toBe(JSON.stringify(user));
    expect(state()).toEqual({ user, in: true, loading: false });
    expect(file).toMatchObject({ accessToken: 'at-1', refreshToken: 'rt-1', bridgeToken: null });
    expect(file!.expiresAt! - before).toBeGreaterThanOrEqual(3_599_000);
    expect(file!.expiresAt! - Date.now()).toBeLessThanOrEqual(3_599_000);
    // No token in local storage, none in the console.
    expect(Object.values(localStorage).join()).not.toMatch(/at-1|rt-1/);
  });

  it('a member the user-info answer lacks stays out; no expires_in saves a null expiry', async () => {
    host.on('exchange_oauth_code', () => ({ tokens: { access_token: 'at-1' }, user: { id: '9', email: 'a@b.c' } }));
    await mount();
    await attempt(() => auth.login());
    expect(localStorage.getItem('user')).toBe('{"id":"9","email":"a@b.c"}');
    expect(JSON.parse(JSON.stringify(file))).toEqual({ accessToken: 'at-1', refreshToken: null, expiresAt: null, bridgeToken: null });
  });

  it('falls back to a window of the web view when the opener fails', async () => {
    host.on('plugin:opener|open_url', () => {
      throw 'No handler for https';
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const open = vi.spyOn(window, 'open').mockReturnValue({} as Window);
    await mount();
    await expect(attempt(() => auth.login())).resolves.toBeNull();
    expect(open).toHaveBeenCalledWith(URL_TO_GOOGLE, '_blank');
    expect(state().in).toBe(true);
  });

  it.each([
    ['the browser cannot be opened', 'open', `Failed to open system browser for OAuth. Please copy and paste this URL into your browser: ${URL_TO_GOOGLE}`],
    ['no callback within 60 seconds', 'wait_for_oauth_callback', 'OAuth authentication failed: OAuth callback timeout'],
    ['the state differs', 'state', 'OAuth authentication failed: Error: Invalid state parameter - possible CSRF attack'],
    ['the exchange fails', 'exchange_oauth_code', 'OAuth authentication failed: Token exchange failed: 400 Bad Request'],
    ['the flow cannot start', 'start_oauth_flow', 'Failed to bind OAuth callback listener: address in use'],
  ])('%s: the caller gets the text, nobody is signed in', async (_name, breaks, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    if (breaks === 'open') {
      host.on('plugin:opener|open_url', () => {
        throw 'No handler for https';
      });
      vi.spyOn(window, 'open').mockReturnValue(null);
    } else if (breaks === 'state') {
      host.on('wait_for_oauth_callback', () => ['code-1', 'st-other']);
    } else if (breaks === 'start_oauth_flow') {
      host.on(breaks, () => {
        throw text;
      });
    } else {
      host.on(breaks, () => {
        throw breaks === 'exchange_oauth_code' ? 'Token exchange failed: 400 Bad Request' : 'OAuth callback timeout';
      });
    }
    await mount();
    const failure = await attempt(() => auth.login());
    expect(failure instanceof Error ? failure.message : failure).toBe(text);
    expect(error).toHaveBeenCalledWith('❌ Login failed:', failure);
    expect(state()).toEqual({ user: null, in: false, loading: false });
    expect(localStorage.getItem('user')).toBeNull();
    if (breaks !== 'exchange_oauth_code') expect(host.callsOf('exchange_oauth_code')).toEqual([]);
  });
});

describe('cancelling a sign-in', () => {
  it('during the wait: the back end is told, login resolves with nobody signed in and nothing logged as failed', async () => {
    let endWait: (error: string) => void = () => {};
    host.on('wait_for_oauth_callback', () => new Promise((_resolve, reject) => (endWait = reject)));
    host.on('cancel_oauth_flow', () => (endWait('OAuth sign-in was cancelled'), null));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mount();
    const done = start(() => auth.login());
    await waitFor(() => expect(host.callsOf('wait_for_oauth_callback')).toHaveLength(1));
    act(() => auth.cancelSignIn());
    await act(async () => expect(await done).toBeNull());
    expect(host.callsOf('cancel_oauth_flow')).toHaveLength(1);
    expect(error).not.toHaveBeenCalled();
    expect(state()).toEqual({ user: null, in: false, loading: false });
  });

  it('while the browser opens: no wait is started', async () => {
    let opened: () => void = () => {};
    host.on('plugin:opener|open_url', () => new Promise<null>((resolve) => (opened = () => resolve(null))));
    await mount();
    const done = start(() => auth.login());
    await waitFor(() => expect(host.callsOf('plugin:opener|open_url')).toHaveLength(1));
    act(() => auth.cancelSignIn());
    opened();
    await act(async () => expect(await done).toBeNull());
    expect(host.callsOf('wait_for_oauth_callback')).toEqual([]);
    expect(state().in).toBe(false);
  });

  it('in an ordinary browser: the pop-up is closed', async () => {
    const popup = { closed: false, close: vi.fn(), location: { href: '' } };
    vi.spyOn(window, 'open').mockReturnValue(popup as unknown as Window);
    await mount(false);
    const done = start(() => auth.login());
    await waitFor(() => expect(popup.location.href).toBe(URL_TO_GOOGLE));
    act(() => auth.cancelSignIn());
    await act(async () => expect(await done).toBeNull());
    expect(popup.close).toHaveBeenCalledTimes(1);
    expect(host.callsOf('exchange_oauth_code')).toEqual([]);
  });
});

describe('the session across starts and sign-out', () => {
  const user = { id: '1234', email: 'john.doe99@example.com', name: 'John Doe' };
  it.each([
    ['a stored user and an access token: signed in', true, { accessToken: 'at-1', refreshToken: 'rt-1' }, true],
    ['a stored user and an expired access token: still signed in', true, { accessToken: 'at-1', expiresAt: 1 }, true],
    ['a refresh token alone: signed out', true, { refreshToken: 'rt-1' }, false],
    ['tokens without a stored user: signed out', false, { accessToken: 'at-1', refreshToken: 'rt-1' }, false],
  ])('%s', async (_name, withUser, tokens, signedIn) => {
    if (withUser) localStorage.setItem('user', JSON.stringify(user));
    file = { accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: BRIDGE, ...tokens };
    await mount();
    expect(state()).toEqual({ user: signedIn ? user : null, in: signedIn, loading: false });
    expect(host.callsOf('storage_save_tokens')).toEqual([]);
  });

  it('an unreadable stored user signs out and clears the session tokens', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('user', '{not json');
    file = { accessToken: 'at-1', refreshToken: 'rt-1', expiresAt: 5, bridgeToken: BRIDGE };
    await mount();
    expect(state().in).toBe(false);
    expect(localStorage.getItem('user')).toBeNull();
    expect(file).toEqual({ accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: BRIDGE });
    expect(error.mock.calls[0]?.[0]).toBe('Error parsing saved user data:');
  });

  it('sign-out forgets the user and the session tokens but keeps the bridge token', async () => {
    localStorage.setItem('user', JSON.stringify(user));
    localStorage.setItem('accessToken', 'legacy-at');
    file = { accessToken: 'at-1', refreshToken: 'rt-1', expiresAt: 5, bridgeToken: BRIDGE };
    await mount();
    expect(state().in).toBe(true);
    await expect(attempt(() => auth.signOut())).resolves.toBeNull();
    expect(state()).toEqual({ user: null, in: false, loading: false });
    expect(localStorage.getItem('user')).toBeNull();
    expect(localStorage.getItem('accessToken')).toBeNull();
    expect(file).toEqual({ accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: BRIDGE });
  });

  it('useAuth outside a provider throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useAuth must be used within an AuthProvider');
  });
});

describe('sign-in in an ordinary browser', () => {
  function fakePopup() {
    return { closed: false, close: vi.fn(), location: { href: '' } };
  }

  it('a pop-up that posts the callback from our origin signs in', async () => {
    const popup = fakePopup();
    const open = vi.spyOn(window, 'open').mockReturnValue(popup as unknown as Window);
    await mount(false);
    const done = start(() => auth.login());
    await waitFor(() => expect(popup.location.href).toBe(URL_TO_GOOGLE));
    expect(open).toHaveBeenCalledWith('', 'google-sign-in', 'width=500,height=600,scrollbars=yes,resizable=yes');
    expect(sessionStorage.getItem('oauth_state')).toBe('st-1');
    // A message from elsewhere is ignored.
    window.dispatchEvent(new MessageEvent('message', { origin: 'https://evil.example', data: { type: 'oauth_callback', code: 'x', state: 'st-1' } }));
    window.dispatchEvent(
      new MessageEvent('message', { origin: window.location.origin, data: { type: 'oauth_callback', code: 'code-1', state: 'st-1' } }),
    );
    await act(async () => expect(await done).toBeNull());
    expect(host.callsOf('exchange_oauth_code')).toEqual([{ code: 'code-1', state: 'st-1' }]);
    await waitFor(() => expect(state().in).toBe(true));
    expect(sessionStorage.getItem('oauth_state')).toBeNull();
  });

  it.each([
    ['closed without a result', 1_000, 'OAuth authentication was cancelled or failed', false],
    ['no answer within 300 seconds', 300_000, 'OAuth authentication timed out', true],
  ])('a pop-up %s fails', async (_name, wait, text, closedByUs) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const popup = fakePopup();
    vi.spyOn(window, 'open').mockReturnValue(popup as unknown as Window);
    await mount(false);
    vi.useFakeTimers();
    const failure = start(() => auth.login());
    await vi.advanceTimersByTimeAsync(10);
    if (!closedByUs) popup.closed = true;
    await vi.advanceTimersByTimeAsync(wait);
    await act(async () => expect(((await failure) as Error).message).toBe(text));
    expect(popup.close).toHaveBeenCalledTimes(closedByUs ? 1 : 0);
    expect(host.callsOf('exchange_oauth_code')).toEqual([]);
  });

  it.each([
    ['a matching state signs in', 'st-1', true],
    ['a differing state is refused', 'st-other', false],
  ])('coming back by navigation: %s, and code and state leave the address', async (_name, kept, signedIn) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.history.replaceState(null, '', '/settings?code=code-1&state=st-1&tab=2');
    sessionStorage.setItem('oauth_state', kept);
    // The access token the exchange brings makes the stored user count on the check that follows.
    await mount(false);
    expect(state().in).toBe(signedIn);
    expect(window.location.pathname + window.location.search).toBe('/settings?tab=2');
    if (!signedIn) expect(error.mock.calls[0]?.[0]).toBe('OAuth authentication via redirect failed:');
    window.history.replaceState(null, '', '/');
  });
});
