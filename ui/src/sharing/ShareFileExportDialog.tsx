// Writes the chosen connections into a passphrase-protected share file.
import { useLayoutEffect } from 'react';
import { DialogFooter } from '../shell/DialogFooter';
import { fileDialogs } from '../shell/fileDialogs';
import { useStorage } from '../storage/StorageProvider';
import {
  ConnectionChoice,
  ErrorLine,
  PassphrasePair,
  ShareModal,
  chosenIn,
  passphraseProblem,
  useBusyAction,
  useSealForm,
} from './dialogParts';
import { SHARE_FILE_FILTERS, buildShareFile, shareFileName, shareFileText } from './shareFile';

const MIN_PASSPHRASE = 4;

export function ShareFileExportDialog({
  open,
  onClose,
  preselectedId,
}: {
  open: boolean;
  onClose: () => void;
  preselectedId: string | null;
}) {
  const { connections, keychain } = useStorage();
  const form = useSealForm(open, preselectedId);
  const { busy, error, setError, run, reset } = useBusyAction();

  useLayoutEffect(() => {
    if (open) reset();
  }, [open, reset]);

  const exportFile = () => {
    const picked = chosenIn(connections, form.chosen);
    if (picked.length === 0) return setError('Select at least one connection to share.');
    const problem = passphraseProblem(form, MIN_PASSPHRASE, `Passphrase must be at least ${MIN_PASSPHRASE} characters.`);
    if (problem) return setError(problem);
    void run(async () => {
      const text = shareFileText(await buildShareFile(picked, keychain, form.passphrase, form.includeCredentials));
      const written = await fileDialogs.saveTextFile(text, {
        title: 'Export Shared Connections',
        defaultPath: shareFileName(picked),
        filters: SHARE_FILE_FILTERS,
      });
      if (written) onClose();
    }, 'Failed to create share file.');
  };

  return (
    <ShareModal
      open={open}
      onClose={onClose}
      title="Share Connections"
      busy={busy}
      footer={
        <DialogFooter
          busy={busy}
          onCancel={onClose}
          primaryText="Export File"
          busyText="Exporting…"
          onPrimary={exportFile}
        />
      }
    >
      <div className="flex flex-col gap-3">
        <ConnectionChoice form={form} connections={connections} keychain={keychain} listClassName="max-h-64" />
        <PassphrasePair form={form} placeholder="Protects the file" />
        <p className="text-xs text-base-content/60">
          Share the passphrase separately (not with the file). The recipient needs it to import.
        </p>
      </div>
      <ErrorLine error={error} />
    </ShareModal>
  );
}
