// Import of key files through the native open dialog and export of one entry
// (or one part of a bundle) through the save dialog.
import { keyConversionApi } from '../shell/api';
import { failureText } from '../shell/actionResult';
import { fileDialogs } from '../shell/fileDialogs';
import type { SSHKey } from '../shell/records';
import type { KeyDraft, KeyKind } from './keyDraft';
import { isPpkPath, planKeyExport, withFinalLineFeed, type ExportJob } from './keyExport';
import { importResultToast, planKeyImport } from './keyFiles';
import type { ToastMessage } from '../shell/useToast';

export interface ImportTarget {
  addKey(entry: KeyDraft): Promise<void>;
  addKeys(entries: KeyDraft[]): Promise<void>;
}

type Notify = (toast: ToastMessage) => void;
/** Asks whether a passphrase-protected key may be written unprotected to `path`. */
export type ConfirmUnprotected = (path: string) => Promise<boolean>;

export async function importKeyFiles(store: ImportTarget, notify: Notify): Promise<void> {
  const picked = await fileDialogs.showOpenDialog({
    title: 'Import Key',
    multiple: true,
    filters: [
      // "": names without an extension, as most private keys are (id_ed25519).
      { name: 'Key Files', extensions: ['', 'pem', 'pub', 'key', 'ppk', 'crt', 'cer'] },
      { name: 'All Files', extensions: ['*'] },
    ],
  });
  if (picked.canceled || picked.filePaths.length === 0) return;
  try {
    // Every file is read before anything is added, so a failed read adds nothing.
    const files = await Promise.all(
      picked.filePaths.map(async (path) => ({ path, text: await fileDialogs.readFile(path) })),
    );
    const plan = planKeyImport(files);
    if (plan.kind === 'bundle') {
      await store.addKey(plan.entry);
    } else {
      for (const path of plan.skipped) console.warn('Skipping unsupported or empty file:', path);
      if (plan.entries.length > 0) await store.addKeys(plan.entries);
    }
    notify(importResultToast(plan));
  } catch (error) {
    console.error('Import error:', error);
    notify({ message: failureText(error, 'Failed to import key(s).'), severity: 'error' });
  }
}

async function exportKeyFile(job: ExportJob, notify: Notify, confirmUnprotected: ConfirmUnprotected): Promise<void> {
  const target = await fileDialogs.showSaveDialog({
    title: 'Export Key',
    defaultPath: job.defaultName,
    filters: [
      { name: 'Key Files', extensions: ['pem', 'ppk', 'pub', 'key', 'crt'] },
      { name: 'All Files', extensions: ['*'] },
    ],
  });
  if (target.canceled) return;
  const toPpk = job.isPrivate && isPpkPath(target.filePath);
  // The PuTTY file is written without encryption: the user says so first.
  if (toPpk && job.passphrase && !(await confirmUnprotected(target.filePath))) return;
  try {
    const text =
      toPpk
        ? await keyConversionApi.convertPrivateKeyToPpk(job.text, job.passphrase, job.comment)
        : withFinalLineFeed(job.text);
    await fileDialogs.writeFile(target.filePath, text);
    notify({ message: `Exported key to "${target.filePath}".`, severity: 'success' });
  } catch (error) {
    console.error('Export failed:', error);
    // The back end's refusals arrive as bare texts; only error objects carry a message worth showing.
    const message = error instanceof Error && error.message ? error.message : 'Failed to export key.';
    notify({ message, severity: 'error' });
  }
}

export async function exportKey(
  entry: SSHKey,
  part: KeyKind | undefined,
  notify: Notify,
  confirmUnprotected: ConfirmUnprotected,
): Promise<void> {
  const plan = planKeyExport(entry, part);
  if (!plan.ok) {
    console.error('Export error:', new Error(plan.reason));
    return;
  }
  await exportKeyFile(plan.job, notify, confirmUnprotected);
}
