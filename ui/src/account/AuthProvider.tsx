// Who is signed in with Google, for the whole interface. The provider sits
// outside the data store's provider, so the store's Drive target can ask it.
// Sign-in and sign-out failures are logged and passed on to the caller; the
// provider itself shows nothing.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { isDesktopHost } from '../shell/bridge';
import { openerPlugin } from '../shell/plugins';
import { readLocal } from '../shell/localStore';
import { removeStoredUser, type AuthUser } from './authUser';
import { oauthApi } from './oauthApi';
import { browserSignIn, completeRedirectSignIn, desktopSignIn, type SignInServices } from './signIn';
import * as pageTokens from './tokenStore';
import type { TokenStore } from './tokenStoreCore';

export type { AuthUser } from './authUser';

export interface AuthContextValue {
  user: AuthUser | null;
  loading: boolean;
  isAuthenticated: boolean;
  login(): Promise<void>;
  logout(): Promise<void>;
  /** The same function as `login`. */
  signInWithGoogle(): Promise<void>;
  /** The same function as `logout`. */
  signOut(): Promise<void>;
  /**
   * Gives up the sign-in under way: its `login` then resolves with nobody
   * signed in. A sign-in that already got through stays signed in.
   */
  cancelSignIn(): void;
  checkAuthStatus(): Promise<void>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function AuthProvider({
  children,
  tokens = pageTokens,
  inHost = isDesktopHost,
}: {
  children?: ReactNode;
  /** The token store; the page's own unless a test gives one. */
  tokens?: TokenStore;
  inHost?: boolean;
}) {
  const [user, setUser] = useState<AuthUser | null>(null);
  const [isAuthenticated, setIsAuthenticated] = useState(false);
  const [loading, setLoading] = useState(true);

  const services = useMemo<SignInServices>(
    () => ({ oauth: oauthApi, tokens, openUrl: (url) => openerPlugin.openUrl(url), now: () => Date.now() }),
    [tokens],
  );

  const signedIn = useCallback((next: AuthUser) => {
    setUser(next);
    setIsAuthenticated(true);
  }, []);
  const signedOut = useCallback(() => {
    setUser(null);
    setIsAuthenticated(false);
  }, []);

  const checkAuthStatus = useCallback(async () => {
    try {
      const saved = readLocal('user');
      const record = await tokens.ensureTokensLoaded();
      // A refresh token alone is no session: the user record goes with the access token.
      if (saved && record.accessToken) {
        let parsed: AuthUser;
        try {
          parsed = JSON.parse(saved) as AuthUser;
        } catch (error) {
          console.error('Error parsing saved user data:', error);
          removeStoredUser();
          await tokens.clearSessionTokens();
          signedOut();
          return;
        }
        signedIn(parsed);
      } else {
        signedOut();
      }
    } catch (error) {
      console.error('Error checking auth status:', error);
      signedOut();
    } finally {
      setLoading(false);
    }
  }, [tokens, signedIn, signedOut]);

  const signingIn = useRef<AbortController | null>(null);
  const login = useCallback(async () => {
    setLoading(true);
    const controller = new AbortController();
    signingIn.current = controller;
    try {
      const next = inHost
        ? await desktopSignIn(services, window, controller.signal)
        : await browserSignIn(services, window, controller.signal);
      if (next) signedIn(next);
    } catch (error) {
      if (controller.signal.aborted) {
        console.info('Sign-in cancelled');
        return;
      }
      console.error('❌ Login failed:', error);
      throw error;
    } finally {
      if (signingIn.current === controller) signingIn.current = null;
      setLoading(false);
    }
  }, [inHost, services, signedIn]);
  const cancelSignIn = useCallback(() => signingIn.current?.abort(), []);

  const logout = useCallback(async () => {
    setLoading(true);
    try {
      removeStoredUser();
      await tokens.clearSessionTokens();
      signedOut();
    } catch (error) {
      console.error('Logout failed:', error);
      throw error;
    } finally {
      setLoading(false);
    }
  }, [tokens, signedOut]);

  // Development's strict mode mounts twice; a returned code can be exchanged only once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      if (!inHost) {
        try {
          const returned = await completeRedirectSignIn(services);
          if (returned) signedIn(returned);
        } catch (error) {
          console.error('OAuth authentication via redirect failed:', error);
        }
      }
      await checkAuthStatus();
    })();
    // Once per mount: all of these stay the same for the page's one store.
  }, [inHost, services, signedIn, checkAuthStatus]);

  const value = useMemo<AuthContextValue>(
    () => ({
      user,
      loading,
      isAuthenticated,
      login,
      logout,
      signInWithGoogle: login,
      signOut: logout,
      cancelSignIn,
      checkAuthStatus,
    }),
    [user, loading, isAuthenticated, login, logout, cancelSignIn, checkAuthStatus],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within an AuthProvider');
  return value;
}
