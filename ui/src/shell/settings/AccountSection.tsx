// The Google account: who is signed in, and the buttons to sign in and out.
// A failed sign-in or sign-out is shown as the page's notice.
import { useState, type AnimationEvent } from 'react';
import { LogIn, LogOut } from 'lucide-react';
import type { ActionResult } from '../actionResult';
import { useAuth, type AuthUser } from '../../account/AuthProvider';
import { SettingsSection } from './SettingsSection';

function failureNotice(error: unknown, fallback: string): ActionResult {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return { success: false, type: 'error', message: message || fallback };
}

// The sign-in button's sheen plays to its end once a run, not on every visit
// to the page: it repaints the window every frame for two seconds (about a
// third of a core without a GPU).
const HIGHLIGHT_PLAYED_KEY = 'sign-in-highlight-played';

const HIGHLIGHT_ANIMATION = 'app-sheen';

function useSignInHighlight(): [boolean, (event: AnimationEvent<HTMLElement>) => void] {
  const [on, setOn] = useState(() => window.sessionStorage.getItem(HIGHLIGHT_PLAYED_KEY) === null);
  const played = (event: AnimationEvent<HTMLElement>) => {
    if (event.animationName !== HIGHLIGHT_ANIMATION) return;
    window.sessionStorage.setItem(HIGHLIGHT_PLAYED_KEY, '1');
    setOn(false);
  };
  return [on, played];
}

function Avatar({ user }: { user: AuthUser }) {
  const [broken, setBroken] = useState(false);
  if (user.picture && !broken) {
    return (
      <img
        src={user.picture}
        alt={user.name ?? 'Account picture'}
        className="size-12 rounded-full object-cover"
        referrerPolicy="no-referrer"
        onError={() => setBroken(true)}
      />
    );
  }
  return (
    <span
      aria-hidden="true"
      className="flex size-12 items-center justify-center rounded-full bg-primary text-lg font-semibold text-primary-content"
    >
      {(user.name?.charAt(0) || 'U').toUpperCase()}
    </span>
  );
}

export function AccountSection({ onNotice }: { onNotice: (notice: ActionResult | null) => void }) {
  const { user, isAuthenticated, loading, signInWithGoogle, signOut, cancelSignIn } = useAuth();
  const [busy, setBusy] = useState<'in' | 'out' | null>(null);
  const [highlight, highlightPlayed] = useSignInHighlight();

  const run = async (which: 'in' | 'out') => {
    setBusy(which);
    try {
      await (which === 'in' ? signInWithGoogle() : signOut());
      onNotice(null);
    } catch (error) {
      onNotice(failureNotice(error, which === 'in' ? 'Sign-in failed' : 'Sign-out failed'));
    } finally {
      setBusy(null);
    }
  };

  return (
    <SettingsSection title="Account">
      {isAuthenticated && user ? (
        <div className="flex flex-col gap-4 px-5 py-4 md:flex-row md:items-center" data-testid="account-signed-in">
          <Avatar user={user} />
          <div className="min-w-0 flex-1">
            <div className="flex flex-wrap items-center gap-2">
              <span className="font-medium" data-testid="account-name">
                {user.name}
              </span>
              <span className="badge badge-success badge-sm">Connected</span>
            </div>
            <div className="truncate text-sm text-base-content/70" data-testid="account-email">
              {user.email}
            </div>
          </div>
          <button type="button" className="btn btn-outline btn-sm" disabled={busy !== null} onClick={() => void run('out')}>
            {busy === 'out' ? <span className="loading loading-spinner loading-xs" /> : <LogOut className="size-4" aria-hidden="true" />}
            Sign Out
          </button>
        </div>
      ) : (
        <div className="flex flex-col gap-3 px-5 py-4 md:flex-row md:items-center">
          {busy === 'in' ? (
            <>
              <p className="flex flex-1 items-center gap-2 text-sm text-base-content/70" role="status">
                <span className="loading loading-spinner loading-xs" aria-hidden="true" />
                Continue in your browser: sign in with Google there, and this page updates by itself.
              </p>
              <button type="button" className="btn btn-ghost btn-sm" onClick={cancelSignIn}>
                Cancel
              </button>
            </>
          ) : (
            <>
              <p className="flex-1 text-sm text-base-content/70">Sign in to enable cloud backup and sync</p>
              <button
                type="button"
                className={`btn btn-primary btn-sm ${highlight ? 'sign-in-highlight' : ''}`}
                onAnimationEnd={highlightPlayed}
                disabled={busy !== null || loading}
                onClick={() => void run('in')}
              >
                <LogIn className="size-4" aria-hidden="true" />
                Sign in with Google
              </button>
            </>
          )}
        </div>
      )}
    </SettingsSection>
  );
}
