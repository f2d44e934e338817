// The shares waiting for this device at the web service, one at a time: reject
// it, or open it with the sender's passphrase and merge its connections.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { Inbox, Loader2 } from 'lucide-react';
import { DialogFooter } from '../shell/DialogFooter';
import { useStorage } from '../storage/StorageProvider';
import { ErrorLine, PassphraseInput, ShareModal, messageOr, plural, useBusyAction } from './dialogParts';
import { MERGE_HINT } from './ShareFileImportDialog';
import { importSummary } from './shareFile';
import type { PendingShare, SharingClient } from './sharingClient';

type View = 'loading' | 'empty' | 'prompt' | 'passphrase' | 'error';

const shownAlias = (share: PendingShare) => (share.alias ?? '').trim() || 'Unknown';

export function SharedInboxDialog({
  open,
  onClose,
  onImported,
  client,
}: {
  open: boolean;
  onClose: () => void;
  onImported: (summary: string) => void;
  client: SharingClient;
}) {
  const { importSharedConnections } = useStorage();
  const [view, setView] = useState<View>('loading');
  const [shares, setShares] = useState<PendingShare[]>([]);
  const [index, setIndex] = useState(0);
  const [passphrase, setPassphrase] = useState('');
  const [shown, setShown] = useState(false);
  const { busy, error, setError, run, reset } = useBusyAction();
  // A list that arrives after the dialog closed or loaded again is dropped.
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setView('loading');
    setError(null);
    try {
      const list = await client.listPendingShares();
      if (generation.current !== mine) return;
      setShares(list);
      setIndex(0);
      setView(list.length > 0 ? 'prompt' : 'empty');
    } catch (failure) {
      if (generation.current !== mine) return;
      setError(messageOr(failure, 'Failed to check shared connections.'));
      setView('error');
    }
  }, [client, setError]);

  useLayoutEffect(() => {
    if (!open) return;
    setShares([]);
    setIndex(0);
    setPassphrase('');
    setShown(false);
    reset();
    void load();
    const loads = generation;
    return () => {
      loads.current++;
    };
  }, [open, load, reset]);

  const current = shares[index];

  const advance = () => {
    setPassphrase('');
    setShown(false);
    setError(null);
    if (index + 1 < shares.length) {
      setIndex(index + 1);
      setView('prompt');
    } else {
      setView('empty');
    }
  };

  const reject = () => {
    if (!current) return;
    void run(async () => {
      await client.rejectShare(current.id);
      advance();
    }, 'Failed to reject the share.');
  };

  const receive = () => {
    if (!current) return;
    if (!passphrase) return setError('Enter the passphrase.');
    void run(async () => {
      const payload = await client.openShare(current, passphrase);
      const added = await importSharedConnections(payload.connections, payload.keys ?? []);
      await client.markShareDelivered(current.id);
      onImported(importSummary(added, payload));
      advance();
    }, 'Failed to import the shared connection.');
  };

  const footer =
    view === 'prompt' ? (
      <DialogFooter
        busy={busy}
        cancelText="No, reject"
        onCancel={reject}
        primaryText="Yes, receive"
        onPrimary={() => {
          setError(null);
          setView('passphrase');
        }}
      />
    ) : view === 'passphrase' ? (
      <DialogFooter
        busy={busy}
        cancelText="Back"
        onCancel={() => setView('prompt')}
        primaryText="Import"
        busyText="Importing…"
        onPrimary={receive}
      />
    ) : (
      <button type="button" className="btn btn-sm btn-ghost" onClick={onClose}>
        Close
      </button>
    );

  return (
    <ShareModal open={open} onClose={onClose} title="Check Shared Connections" busy={busy} footer={footer}>
      {view === 'loading' && (
        <p className="flex items-center justify-center gap-2 py-6 text-sm text-base-content/70">
          <Loader2 className="size-4 animate-spin" aria-hidden="true" />
          Checking for shared connections…
        </p>
      )}
      {view === 'empty' && (
        <div className="flex flex-col items-center gap-1 py-6 text-center">
          <Inbox className="size-8 text-base-content/40" aria-hidden="true" />
          <p className="text-sm font-semibold">No shared connections</p>
          <p className="text-xs text-base-content/60">
            When someone shares a connection with your USER ID, it will appear here.
          </p>
        </div>
      )}
      {view === 'error' && (
        <div className="flex flex-col items-center gap-3 py-4 text-center">
          <p role="alert" className="text-sm text-error">
            {error}
          </p>
          <button type="button" className="btn btn-sm" onClick={() => void load()}>
            Try again
          </button>
        </div>
      )}
      {view === 'prompt' && current && (
        <div className="flex flex-col gap-2">
          {shares.length - index > 1 && (
            <p className="text-xs text-base-content/60">{shares.length - index} pending shares</p>
          )}
          <p className="text-sm">
            A user with Alias <strong>{shownAlias(current)}</strong> shared {plural(current.count, 'connection')} with
            you.
          </p>
          {current.has_key === true && <p className="text-xs text-warning">Includes SSH key(s)</p>}
          {current.note && <p className="text-sm italic">“{current.note}”</p>}
          <p className="text-sm font-medium">Receive this connection?</p>
        </div>
      )}
      {view === 'passphrase' && current && (
        <div className="flex flex-col gap-3">
          <p className="text-sm">
            From <strong>{shownAlias(current)}</strong> · {plural(current.count, 'connection')}
          </p>
          <PassphraseInput
            label="Passphrase"
            placeholder="Provided by the sender"
            value={passphrase}
            onChange={setPassphrase}
            shown={shown}
            onToggleShown={() => setShown((s) => !s)}
            autoFocus
            onEnter={receive}
          />
          <p className="text-xs text-base-content/60">{MERGE_HINT}</p>
        </div>
      )}
      {view !== 'error' && <ErrorLine error={error} />}
    </ShareModal>
  );
}
