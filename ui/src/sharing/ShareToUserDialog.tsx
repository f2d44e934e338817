// Sends the chosen connections, sealed with a passphrase, to another installation's USER ID.
import { useLayoutEffect, useState } from 'react';
import { DialogFooter } from '../shell/DialogFooter';
import { FormField } from '../shell/FormField';
import { settingsStore } from '../shell/settingsStore';
import { useStorage } from '../storage/StorageProvider';
import {
  ConnectionChoice,
  ErrorLine,
  PassphrasePair,
  ShareModal,
  chosenIn,
  passphraseProblem,
  plural,
  useBusyAction,
  useSealForm,
} from './dialogParts';
import type { SharingClient } from './sharingClient';

// Longer than a share file's: this passphrase travels next to a ciphertext that a third party holds.
const MIN_PASSPHRASE = 12;
const TOO_SHORT = `Passphrase must be at least ${MIN_PASSPHRASE} characters. Use a strong, unique passphrase — it is the only thing protecting the shared credentials.`;

export function ShareToUserDialog({
  open,
  onClose,
  preselectedId,
  onShared,
  client,
}: {
  open: boolean;
  onClose: () => void;
  preselectedId: string | null;
  onShared: (summary: string) => void;
  client: SharingClient;
}) {
  const { connections, keychain } = useStorage();
  const form = useSealForm(open, preselectedId);
  const [target, setTarget] = useState('');
  const [alias, setAlias] = useState('');
  const { busy, error, setError, run, reset } = useBusyAction();

  useLayoutEffect(() => {
    if (!open) return;
    setTarget('');
    setAlias('');
    reset();
    let current = true;
    settingsStore.getShareAlias().then(
      // What the user typed meanwhile stays.
      (stored) => current && setAlias((typed) => typed || stored),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [open, reset]);

  const share = () => {
    const picked = chosenIn(connections, form.chosen);
    if (picked.length === 0) return setError('Select at least one connection to share.');
    if (!target.trim()) return setError('Enter the target USER ID.');
    const problem = passphraseProblem(form, MIN_PASSPHRASE, TOO_SHORT);
    if (problem) return setError(problem);
    void run(async () => {
      await client.shareToUser(picked, keychain, form.passphrase, form.includeCredentials, target, alias);
      await settingsStore.setShareAlias(alias.trim()).catch(() => {});
      onShared(`Shared ${plural(picked.length, 'connection')} to ${target.trim()}.`);
      onClose();
    }, 'Failed to share connections.');
  };

  return (
    <ShareModal
      open={open}
      onClose={onClose}
      title="Share Connection"
      busy={busy}
      footer={
        <DialogFooter
          busy={busy}
          onCancel={onClose}
          primaryText="Share"
          busyText="Sharing…"
          onPrimary={share}
        />
      }
    >
      <div className="flex flex-col gap-3">
        <ConnectionChoice form={form} connections={connections} keychain={keychain} listClassName="max-h-40" />
        <FormField label="Target USER ID">
          {(control) => (
            <input
              {...control}
              type="text"
              className="input input-sm w-full font-mono"
              placeholder="Recipient's USER ID (from their Settings)"
              value={target}
              onChange={(e) => setTarget(e.target.value)}
            />
          )}
        </FormField>
        <FormField
          label={
            <>
              Alias <span className="font-normal text-base-content/60">(optional)</span>
            </>
          }
        >
          {(control) => (
            <input
              {...control}
              type="text"
              className="input input-sm w-full"
              placeholder="How the recipient sees you (e.g. your name)"
              value={alias}
              onChange={(e) => setAlias(e.target.value)}
            />
          )}
        </FormField>
        <PassphrasePair form={form} placeholder="Protects the shared connection" />
        <p className="text-xs text-base-content/60">
          Send the passphrase to the recipient separately. They enter it to receive the connection.
        </p>
      </div>
      <ErrorLine error={error} />
    </ShareModal>
  );
}
