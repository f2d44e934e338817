// The keychain page: the list of keys, import and export of key files, and
// the dialogs to add, edit, view and delete entries. The list itself lives in
// the data store, which saves it after every change.
import { useState } from 'react';
import { Info, KeyRound, Plus, Upload } from 'lucide-react';
import { ConfirmDialog } from '../shell/ConfirmDialog';
import { failureText } from '../shell/actionResult';
import { Toast } from '../shell/Toast';
import { useToast } from '../shell/useToast';
import type { SSHKey } from '../shell/records';
import { LoadFailureNotice } from '../storage/LoadFailureNotice';
import { useStorage } from '../storage/StorageProvider';
import { KeyActionsMenu, menuPositionFor, type MenuPosition } from './KeyActionsMenu';
import { KeyCard } from './KeyCard';
import { KeyDetailsDialog } from './KeyDetailsDialog';
import { KeyDialog } from './KeyDialog';
import { exportKey, importKeyFiles } from './keyTransfer';

const KEYCHAIN_TOAST_MS = 3000;

function PageButtons({ small, onImport, onAdd }: { small?: boolean; onImport: () => void; onAdd: () => void }) {
  const size = small ? 'btn-sm' : '';
  return (
    <div className="flex flex-wrap gap-2">
      <button type="button" className={`btn btn-outline ${size}`} onClick={onImport}>
        <Upload className="size-4" aria-hidden="true" />
        Import Key
      </button>
      <button type="button" className={`btn btn-primary ${size}`} onClick={onAdd}>
        <Plus className="size-4" aria-hidden="true" />
        Add New Key
      </button>
    </div>
  );
}

function EmptyKeychain(props: { onImport: () => void; onAdd: () => void }) {
  return (
    <div className="app-shell-card mx-auto flex max-w-xl flex-col items-center gap-3 p-8 text-center">
      <KeyRound className="size-10 text-base-content/50" aria-hidden="true" />
      <h2 className="text-lg font-semibold">No keys in keychain yet</h2>
      <p className="text-sm text-base-content/70">Add SSH keys, certificates, or import existing key files to get started.</p>
      <PageButtons small {...props} />
      <section aria-label="Supported formats" className="alert alert-info mt-2 w-full items-start text-left">
        <Info className="size-4 shrink-0" aria-hidden="true" />
        <div className="text-sm">
          <div className="font-medium">Supported formats</div>
          <ul className="mt-1 list-disc pl-4">
            <li>OpenSSH private/public keys (`.pem`, `.pub`)</li>
            <li>PuTTY private keys (`.ppk`)</li>
            <li>X.509 certificates (`.crt`, `.cer`)</li>
          </ul>
        </div>
      </section>
    </div>
  );
}

export default function Keychain() {
  const { keychain, addKey, addKeys, deleteKey, loadFailures } = useStorage();
  const { toast, show, close } = useToast(KEYCHAIN_TOAST_MS);
  const [menu, setMenu] = useState<{ entry: SSHKey; position: MenuPosition } | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editing, setEditing] = useState<SSHKey | null>(null);
  const [viewing, setViewing] = useState<SSHKey | null>(null);
  const [deleting, setDeleting] = useState<SSHKey | null>(null);
  const [unprotected, setUnprotected] = useState<{ path: string; answer: (yes: boolean) => void } | null>(null);

  const confirmUnprotected = (path: string) =>
    new Promise<boolean>((resolve) => setUnprotected({ path, answer: resolve }));
  const answerUnprotected = (yes: boolean) => {
    unprotected?.answer(yes);
    setUnprotected(null);
  };

  const openDialog = (entry: SSHKey | null) => {
    setEditing(entry);
    setDialogOpen(true);
  };
  const closeDialog = () => {
    setDialogOpen(false);
    setEditing(null);
  };

  const startImport = () => void importKeyFiles({ addKey, addKeys }, show);

  const confirmDelete = async () => {
    const entry = deleting;
    setDeleting(null);
    if (!entry) return;
    try {
      await deleteKey(entry.id);
    } catch (error) {
      // The store keeps the entry listed; say why it is still there.
      console.error('Delete error:', error);
      show({ message: failureText(error, 'Failed to delete key.'), severity: 'error' });
    }
  };

  return (
    <div className="h-full overflow-y-auto p-4 md:p-6">
      <header className="mb-6 flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">SSH Keychain</h1>
          <p className="text-sm text-base-content/70">Manage your SSH keys, certificates, and imported key files.</p>
        </div>
        <PageButtons onImport={startImport} onAdd={() => openDialog(null)} />
      </header>

      <LoadFailureNotice list="keychain" />
      {keychain.length === 0 && loadFailures.keychain === null ? (
        <EmptyKeychain onImport={startImport} onAdd={() => openDialog(null)} />
      ) : (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 min-[1000px]:grid-cols-3">
          {keychain.map((entry) => (
            <KeyCard
              key={entry.id}
              entry={entry}
              onOpenMenu={(button) => setMenu({ entry, position: menuPositionFor(button.getBoundingClientRect()) })}
            />
          ))}
        </div>
      )}

      {menu && (
        <KeyActionsMenu
          entry={menu.entry}
          position={menu.position}
          available={keychain.some((entry) => entry.id === menu.entry.id)}
          onClose={() => setMenu(null)}
          onView={() => setViewing(menu.entry)}
          onEdit={() => openDialog(menu.entry)}
          onExport={(part) => void exportKey(menu.entry, part, show, confirmUnprotected)}
          onDelete={() => setDeleting(menu.entry)}
        />
      )}

      <KeyDialog open={dialogOpen} onClose={closeDialog} keyData={editing} />
      <KeyDetailsDialog open={viewing !== null} onClose={() => setViewing(null)} keyData={viewing} />
      <ConfirmDialog
        open={deleting !== null}
        title="Delete Key"
        message={`Are you sure you want to delete the key "${deleting?.name ?? ''}"? This action cannot be undone.`}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
      <ConfirmDialog
        open={unprotected !== null}
        title="Export Without Passphrase"
        message={`PuTTY key files are written without a passphrase: "${unprotected?.path ?? ''}" will hold this private key unprotected, and anyone who can read the file can use the key.`}
        confirmText="Export Unprotected"
        confirmColor="warning"
        onConfirm={() => answerUnprotected(true)}
        onCancel={() => answerUnprotected(false)}
      />
      <Toast toast={toast} onClose={close} />
    </div>
  );
}
