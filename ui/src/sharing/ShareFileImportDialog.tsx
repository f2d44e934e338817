// Reads a share file and merges its connections and keys into this device's lists.
import { useLayoutEffect, useState } from 'react';
import { FileUp } from 'lucide-react';
import { DialogFooter } from '../shell/DialogFooter';
import { fileDialogs } from '../shell/fileDialogs';
import { useStorage } from '../storage/StorageProvider';
import { ErrorLine, PassphraseInput, ShareModal, messageOr, useBusyAction } from './dialogParts';
import { SHARE_FILE_FILTERS, importSummary, openShareFile } from './shareFile';

export const MERGE_HINT =
  'Imported connections are merged into your list. Duplicates (same host, port and username) are skipped.';

const baseName = (path: string) => path.split(/[/\\]/).pop() ?? path;

export function ShareFileImportDialog({
  open,
  onClose,
  onImported,
}: {
  open: boolean;
  onClose: () => void;
  onImported: (summary: string) => void;
}) {
  const { importSharedConnections } = useStorage();
  const [file, setFile] = useState<{ name: string; text: string } | null>(null);
  const [passphrase, setPassphrase] = useState('');
  const [shown, setShown] = useState(false);
  const { busy, error, setError, run, reset } = useBusyAction();

  useLayoutEffect(() => {
    if (!open) return;
    setFile(null);
    setPassphrase('');
    setShown(false);
    reset();
  }, [open, reset]);

  const choose = async () => {
    try {
      const picked = await fileDialogs.showOpenDialog({
        title: 'Import Shared Connections',
        multiple: false,
        filters: SHARE_FILE_FILTERS,
      });
      const path = picked.filePaths[0];
      if (picked.canceled || path === undefined) return;
      const text = await fileDialogs.readFile(path);
      setFile({ name: baseName(path), text });
      setError(null);
    } catch (failure) {
      setError(messageOr(failure, 'Failed to read file.'));
    }
  };

  const importFile = () => {
    if (!file) return setError('Choose a share file first.');
    if (!passphrase) return setError('Enter the passphrase.');
    void run(async () => {
      const payload = await openShareFile(file.text, passphrase);
      const added = await importSharedConnections(payload.connections, payload.keys ?? []);
      onImported(importSummary(added, payload));
      onClose();
    }, 'Failed to import file.');
  };

  return (
    <ShareModal
      open={open}
      onClose={onClose}
      title="Import Connections"
      busy={busy}
      footer={
        <DialogFooter
          busy={busy}
          onCancel={onClose}
          primaryText="Import"
          busyText="Importing…"
          onPrimary={importFile}
          primaryDisabled={file === null}
        />
      }
    >
      <div className="flex flex-col gap-3">
        <div className="flex flex-col gap-1">
          <span className="text-sm font-medium">Share file</span>
          <button type="button" className="btn btn-sm justify-start" disabled={busy} onClick={() => void choose()}>
            <FileUp className="size-4" aria-hidden="true" />
            {file ? (
              <>
                <span className="truncate">{file.name}</span>
                <span className="ml-auto text-xs text-base-content/60">Change</span>
              </>
            ) : (
              'Choose a .tarnvik file…'
            )}
          </button>
        </div>
        <PassphraseInput
          label="Passphrase"
          placeholder="Provided by the sender"
          value={passphrase}
          onChange={setPassphrase}
          shown={shown}
          onToggleShown={() => setShown((s) => !s)}
          onEnter={importFile}
        />
        <p className="text-xs text-base-content/60">{MERGE_HINT}</p>
      </div>
      <ErrorLine error={error} />
    </ShareModal>
  );
}
