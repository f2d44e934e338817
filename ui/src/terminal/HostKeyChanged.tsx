// The way out of a refused, changed server key: both fingerprints side by
// side and "Forget saved key", which asks first, forgets the saved key and
// connects again (the new key is then saved as on a first contact).
import { useEffect, useState } from 'react';
import { sshApi, type HostKeyChangedPayload } from '../shell/api';
import { failureText } from '../shell/actionResult';
import { ConfirmDialog } from '../shell/ConfirmDialog';

export const HOST_KEY_CHANGED_PREFIX = 'REMOTE HOST IDENTIFICATION HAS CHANGED';

export const isHostKeyChanged = (errorText: string | null | undefined): boolean =>
  typeof errorText === 'string' && errorText.startsWith(HOST_KEY_CHANGED_PREFIX);

/** The last refused key of host and port, from the back end's event. */
export function useChangedHostKey(host: string, port: number): HostKeyChangedPayload | null {
  const [changed, setChanged] = useState<HostKeyChangedPayload | null>(null);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let alive = true;
    void sshApi
      .onHostKeyChanged((payload) => {
        if (payload.host === host && payload.port === port) setChanged(payload);
      })
      .then((stop) => {
        if (alive) unlisten = stop;
        else stop();
      })
      .catch(() => {});
    return () => {
      alive = false;
      unlisten?.();
    };
  }, [host, port]);
  return changed;
}

export function HostKeyChangedPanel({
  host,
  port,
  changed,
  onForgotten,
}: {
  host: string;
  port: number;
  changed: HostKeyChangedPayload | null;
  onForgotten: () => void;
}) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const forget = async () => {
    setAsking(false);
    setBusy(true);
    setFailure(null);
    try {
      await sshApi.forgetHostKey(host, port);
      onForgotten();
    } catch (error) {
      setFailure(failureText(error, 'Failed to forget the saved key.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="mt-2 flex flex-col gap-1 text-xs" data-testid="host-key-changed">
      {changed && (
        <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-2 gap-y-0.5 font-mono">
          <dt>Saved key</dt>
          <dd className="break-all">{changed.saved_fingerprint}</dd>
          <dt>New key</dt>
          <dd className="break-all">{changed.new_fingerprint}</dd>
        </dl>
      )}
      {failure && <p role="alert">{failure}</p>}
      <div>
        <button type="button" className="btn btn-warning btn-xs" disabled={busy} onClick={() => setAsking(true)}>
          Forget saved key
        </button>
      </div>
      <ConfirmDialog
        open={asking}
        title="Forget Saved Key"
        message={`A changed key can mean that the server at ${host}:${port} was reinstalled or given new keys, but also that someone is intercepting the connection (a man-in-the-middle attack). Forget the saved key only if you know why it changed, for example from the server's administrator. The key the server offers now is saved when you connect again.`}
        confirmText="Forget and Connect"
        confirmColor="warning"
        onConfirm={() => void forget()}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}
