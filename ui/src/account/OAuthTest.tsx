// Developer page (route /oauth-test, no menu entry): checks that the back end
// has a Google client configuration. It shows the public client id only.
import { useCallback, useEffect, useState } from 'react';
import { CheckCircle2, RefreshCw, XCircle } from 'lucide-react';
import { isDesktopHost } from '../shell/bridge';
import { oauthApi } from './oauthApi';

interface Outcome {
  clientId: string;
  loaded: boolean;
  error: string | null;
}

function Check({ label, ok }: { label: string; ok: boolean }) {
  const Icon = ok ? CheckCircle2 : XCircle;
  return (
    <li className="flex items-center gap-2" data-testid={`check-${label}`} data-ok={ok}>
      <Icon className={`size-4 ${ok ? 'text-success' : 'text-error'}`} aria-label={ok ? 'passed' : 'failed'} />
      <span>{label}</span>
    </li>
  );
}

export default function OAuthTest({ inHost = isDesktopHost }: { inHost?: boolean }) {
  const [busy, setBusy] = useState(true);
  const [outcome, setOutcome] = useState<Outcome | null>(null);

  const run = useCallback(async () => {
    setBusy(true);
    try {
      const config = await oauthApi.getClientConfig();
      setOutcome({ clientId: config?.client_id ?? '', loaded: true, error: null });
    } catch (error) {
      console.error('OAuth test error:', error);
      setOutcome({ clientId: '', loaded: false, error: error instanceof Error ? error.message : 'Unknown error occurred' });
    } finally {
      setBusy(false);
    }
  }, []);

  useEffect(() => {
    void run();
  }, [run]);

  const idValid = Boolean(outcome?.loaded && outcome.clientId);
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-4">
      <div className="app-shell-card px-6 py-5">
        <h1 className="text-2xl font-semibold">OAuth Configuration Test</h1>
        <p className="mt-1 text-sm text-base-content/70">
          This page tests whether the back end loads the Google client configuration.
        </p>
      </div>

      <section className="app-section px-6 py-5" aria-label="Test Results">
        <h2 className="mb-3 text-lg font-semibold">Test Results</h2>
        {busy ? (
          <p className="flex items-center gap-2 text-sm" role="status">
            <span className="loading loading-spinner loading-sm" />
            Testing OAuth configuration...
          </p>
        ) : (
          outcome && (
            <div className="flex flex-col gap-4">
              {outcome.error && (
                <div role="alert" className="alert alert-error">
                  {outcome.error}
                </div>
              )}
              <div>
                <div className="text-sm font-medium">Client ID</div>
                <code className="break-all text-sm" data-testid="client-id">
                  {outcome.clientId || '-'}
                </code>
              </div>
              <div className="flex items-center gap-2">
                <span className="text-sm font-medium">Configuration Status</span>
                <span className={`badge ${idValid ? 'badge-success' : 'badge-error'}`}>
                  {idValid ? 'Configured' : 'Not Configured'}
                </span>
              </div>
              <ul className="flex flex-col gap-1 text-sm">
                <Check label="Configuration Loaded" ok={outcome.loaded} />
                <Check label="Client ID Valid" ok={idValid} />
                <Check label="API Working" ok={outcome.loaded} />
              </ul>
            </div>
          )
        )}
        <button type="button" className="btn btn-primary btn-sm mt-4" disabled={busy} onClick={() => void run()}>
          <RefreshCw className={`size-4 ${busy ? 'animate-spin' : ''}`} aria-hidden="true" />
          {busy ? 'Testing...' : 'Run Tests Again'}
        </button>
      </section>

      <div className="alert alert-info text-sm">
        <div>
          <strong>Note:</strong> The back end supplies the Google client credentials; the client secret is never handed
          to the interface.
          {!inHost && (
            <>
              {' '}
              <strong>Development Mode:</strong> Running in browser using fallback configuration.
            </>
          )}
        </div>
      </div>
    </div>
  );
}
