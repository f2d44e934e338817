// Writes the chosen connections into a passphrase-protected share file.
import { useLayoutEffect, useState } from 'react';
import { fileDialogs } from '../shell/fileDialogs';
import { useStorage } from '../storage/StorageProvider';
import { ConnectionChoice, ErrorLine, FooterPair, PassphraseInput, ShareModal, chosenIn, useBusyAction } from './dialogParts';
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
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [includeCredentials, setIncludeCredentials] = useState(false);
  const [passphrase, setPassphrase] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [shown, setShown] = useState(false);
  const { busy, error, setError, run, reset } = useBusyAction();

  useLayoutEffect(() => {
    if (!open) return;
    setChosen(new Set(preselectedId === null ? [] : [preselectedId]));
    setIncludeCredentials(false);
    setPassphrase('');
    setConfirmation('');
    setShown(false);
    reset();
  }, [open, preselectedId, reset]);

  const exportFile = () => {
    const picked = chosenIn(connections, chosen);
    if (picked.length === 0) return setError('Select at least one connection to share.');
    if (passphrase.length < MIN_PASSPHRASE) return setError(`Passphrase must be at least ${MIN_PASSPHRASE} characters.`);
    if (confirmation !== passphrase) return setError('Passphrases do not match.');
    void run(async () => {
      const text = shareFileText(await buildShareFile(picked, keychain, passphrase, includeCredentials));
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
        <FooterPair
          busy={busy}
          secondary="Cancel"
          onSecondary={onClose}
          primary="Export File"
          busyPrimary="Exporting…"
          onPrimary={exportFile}
        />
      }
    >
      <div className="flex flex-col gap-3">
        <ConnectionChoice
          connections={connections}
          keychain={keychain}
          preselectedId={preselectedId}
          chosen={chosen}
          onChosen={setChosen}
          includeCredentials={includeCredentials}
          onIncludeCredentials={setIncludeCredentials}
          listClassName="max-h-64"
        />
        <PassphraseInput
          label="Passphrase"
          placeholder="Protects the file"
          value={passphrase}
          onChange={setPassphrase}
          shown={shown}
          onToggleShown={() => setShown((s) => !s)}
        />
        <PassphraseInput
          label="Confirm passphrase"
          placeholder="Re-enter passphrase"
          value={confirmation}
          onChange={setConfirmation}
          shown={shown}
        />
        <p className="text-xs text-base-content/60">
          Share the passphrase separately (not with the file). The recipient needs it to import.
        </p>
      </div>
      <ErrorLine error={error} />
    </ShareModal>
  );
}
