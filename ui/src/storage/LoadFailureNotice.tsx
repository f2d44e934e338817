// Where a list would be, after its file failed to load: the cause, that
// nothing will be written over the file, and what the user can do about it.
import { useState } from 'react';
import { AlertTriangle, RotateCcw } from 'lucide-react';
import { useStorage } from './StorageProvider';
import type { ListName } from './dataStore';

const WHAT: Record<ListName, { text: string; file: string }> = {
  connections: { text: 'Your saved connections', file: 'connections.enc' },
  keychain: { text: 'Your keychain', file: 'keychain.enc' },
  portForwards: { text: 'Your port forwarding rules', file: 'port-forwards.enc' },
};

export function LoadFailureNotice({ list }: { list: ListName }) {
  const { loadFailures, refreshData, loading } = useStorage();
  const [retrying, setRetrying] = useState(false);
  const cause = loadFailures[list];
  if (!cause) return null;
  const retry = async () => {
    setRetrying(true);
    try {
      await refreshData();
    } finally {
      setRetrying(false);
    }
  };
  return (
    <div role="alert" className="alert alert-error alert-soft m-2 flex flex-col items-start gap-2 text-sm">
      <div className="flex items-center gap-2 font-semibold">
        <AlertTriangle className="size-4 shrink-0" aria-hidden="true" />
        {`${WHAT[list].text} could not be loaded`}
      </div>
      <p className="break-words [overflow-wrap:anywhere]">{cause}</p>
      <p className="text-xs">
        {`Nothing is saved until it loads, so the file is never written over. If the file's permissions changed, give it back to your user. If it comes from another installation, move "${WHAT[list].file}" out of the app's data folder (usually ~/.local/share/com.qorv.tarnvik/release) to start with an empty list. Then try again.`}
      </p>
      <button type="button" className="btn btn-sm" disabled={retrying || loading} onClick={() => void retry()}>
        <RotateCcw className="size-4" aria-hidden="true" />
        Try Again
      </button>
    </div>
  );
}
