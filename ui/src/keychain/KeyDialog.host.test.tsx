import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { KeyDialog } from './KeyDialog';
import { StorageProvider, useStorage } from '../storage/StorageProvider';
import type { SSHKey } from '../shell/records';
import { keyTextFingerprint } from './keyText';

const PEM = '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjE\n-----END OPENSSH PRIVATE KEY-----';
const PUBLIC = 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPHx me@host';
const CERT = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----';

let stored: SSHKey[] = [];

const single: SSHKey = {
  id: 'pub1',
  name: 'laptop',
  key_type: 'public',
  algorithm: 'Ed25519',
  content: PUBLIC,
  description: 'Imported from laptop.pub',
  fingerprint: keyTextFingerprint(PUBLIC),
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
};

const bundle: SSHKey = {
  id: 'b1',
  name: 'web',
  key_type: 'bundle',
  algorithm: 'RSA',
  private_content: PEM,
  public_content: '',
  certificate_content: '',
  private_fingerprint: keyTextFingerprint(PEM),
  public_fingerprint: '',
  certificate_fingerprint: '',
  passphrase: 'pw',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
};

/** The page's part: open the dialog, optionally for an entry, and close it. */
function Harness({ editId }: { editId?: string }) {
  const { keychain, loading } = useStorage();
  const [open, setOpen] = useState(false);
  const keyData = keychain.find((key) => key.id === editId) ?? null;
  return (
    <>
      <button type="button" disabled={loading} onClick={() => setOpen(true)}>
        open
      </button>
      <KeyDialog open={open} onClose={() => setOpen(false)} keyData={keyData} />
    </>
  );
}

async function openDialog(editId?: string, keys: SSHKey[] = []) {
  stored = keys;
  render(
    <StorageProvider>
      <Harness editId={editId} />
    </StorageProvider>,
  );
  const opener = screen.getByRole('button', { name: 'open' }) as HTMLButtonElement;
  await waitFor(() => expect(opener.disabled).toBe(false));
  await act(async () => fireEvent.click(opener));
  return screen.getByRole('dialog');
}

const type = (dialog: HTMLElement, label: string, value: string) =>
  act(async () => fireEvent.change(within(dialog).getByLabelText(label), { target: { value } }));
const click = (element: HTMLElement) => act(async () => fireEvent.click(element));
const primary = (dialog: HTMLElement, name: string | RegExp) =>
  within(dialog).getByRole('button', { name }) as HTMLButtonElement;

describe('KeyDialog', () => {
  beforeEach(() => {
    host.reset();
    host.on('storage_load_connections', () => []);
    host.on('storage_load_port_forwards', () => []);
    host.on('storage_load_keychain', () => stored);
    host.on('storage_save_keychain', (args) => {
      stored = args.keychain as SSHKey[];
      return null;
    });
  });

  it('adding only a public key saves a bundle with empty private and certificate parts', async () => {
    const dialog = await openDialog();
    expect(within(dialog).getByText('Add SSH Keys')).toBeTruthy();
    const add = primary(dialog, 'Add Keys');
    expect(add.disabled).toBe(true);
    expect(within(dialog).getByText('Fingerprints appear automatically when content is entered.')).toBeTruthy();

    await type(dialog, 'Key Name', '  laptop  ');
    expect(add.disabled).toBe(true);
    await type(dialog, 'Public Key', PUBLIC);
    expect(within(dialog).getByText('Public FP: ' + keyTextFingerprint(PUBLIC))).toBeTruthy();
    await type(dialog, 'Algorithm', 'Ed25519');
    expect((within(dialog).getByLabelText('Public Key') as HTMLTextAreaElement).placeholder).toBe(
      'ssh-ed25519 AAAA... user@host',
    );
    await type(dialog, 'Description', 'my laptop');
    await click(add);

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({
      name: 'laptop',
      key_type: 'bundle',
      algorithm: 'Ed25519',
      private_content: '',
      public_content: PUBLIC,
      certificate_content: '',
      private_fingerprint: '',
      public_fingerprint: keyTextFingerprint(PUBLIC),
      certificate_fingerprint: '',
      passphrase: '',
      description: 'my laptop',
    });
    expect(stored[0]!.content ?? null).toBeNull();
  });

  it('a private key inside blank lines is stored trimmed, with the fingerprint of the text as typed', async () => {
    const dialog = await openDialog();
    await type(dialog, 'Key Name', 'k');
    await type(dialog, 'Private Key', '\n\n' + PEM + '\n\n');
    await click(primary(dialog, 'Add Keys'));
    await waitFor(() => expect(stored).toHaveLength(1));
    expect(stored[0]!.private_content).toBe(PEM);
    expect(stored[0]!.private_fingerprint).toBe(keyTextFingerprint('\n\n' + PEM + '\n\n'));
  });

  it('bad texts are named under their fields and nothing is saved; typing clears the error', async () => {
    const dialog = await openDialog();
    await type(dialog, 'Key Name', 'k');
    await type(dialog, 'Private Key', 'not a key');
    await type(dialog, 'Certificate', PEM);
    await click(primary(dialog, 'Add Keys'));
    const privateField = within(dialog).getByLabelText('Private Key');
    expect(privateField.getAttribute('aria-invalid')).toBe('true');
    expect(within(dialog).getByText('Invalid private key format')).toBeTruthy();
    expect(within(dialog).getByText('Invalid certificate format')).toBeTruthy();
    // The error stands in place of the help text.
    expect(within(dialog).queryByText('Paste the private key (PEM/OpenSSH).')).toBeNull();
    expect(host.callsOf('storage_save_keychain')).toHaveLength(0);

    await type(dialog, 'Private Key', PEM);
    expect(within(dialog).queryByText('Invalid private key format')).toBeNull();
    expect(within(dialog).getByText('Paste the private key (PEM/OpenSSH).')).toBeTruthy();
    expect(within(dialog).getByText('Invalid certificate format')).toBeTruthy();
  });

  it('a failed save keeps the dialog open with its banner and keeps the list', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_save_keychain', () => {
      throw 'Failed to write keychain file: disk full';
    });
    const dialog = await openDialog();
    await type(dialog, 'Key Name', 'k');
    await type(dialog, 'Certificate', CERT);
    await click(primary(dialog, 'Add Keys'));
    await waitFor(() => expect(within(dialog).getByRole('alert').textContent).toBe('Failed to save key(s). Please try again.'));
    expect(screen.getByRole('dialog')).toBe(dialog);
    expect(error).toHaveBeenCalledWith('Error saving key(s):', 'Failed to write keychain file: disk full');
    expect(primary(dialog, 'Add Keys').disabled).toBe(false);
    expect(stored).toEqual([]);
  });

  it('while saving, the button says so and the dialog cannot be closed', async () => {
    let finish: () => void = () => {};
    host.on('storage_save_keychain', () => new Promise((resolve) => (finish = () => resolve(null))));
    const dialog = await openDialog();
    await type(dialog, 'Key Name', 'k');
    await type(dialog, 'Public Key', PUBLIC);
    await click(primary(dialog, 'Add Keys'));
    const saving = primary(dialog, 'Saving...');
    expect(saving.disabled).toBe(true);
    expect((within(dialog).getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    await click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await click(screen.getByRole('button', { name: 'Close dialog' }));
    await click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.getByRole('dialog')).toBe(dialog);
    await act(async () => finish());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('each opening starts from the entry again', async () => {
    const dialog = await openDialog();
    await type(dialog, 'Key Name', 'draft');
    await click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await click(screen.getByRole('button', { name: 'open' }));
    expect((within(screen.getByRole('dialog')).getByLabelText('Key Name') as HTMLInputElement).value).toBe('');
  });

  it('Generate Key Pair asks the back end for a real pair and fills both texts with their fingerprints', async () => {
    const made = { privateKey: PEM + '\n', publicKey: PUBLIC };
    host.on('generate_ssh_key_pair', () => made);
    const dialog = await openDialog();
    await type(dialog, 'Key Name', ' work ');
    await type(dialog, 'Algorithm', 'Ed25519');
    await type(dialog, 'Passphrase', 'pw');
    await click(within(dialog).getByRole('button', { name: 'Generate Key Pair' }));
    await waitFor(() => expect((within(dialog).getByLabelText('Public Key') as HTMLTextAreaElement).value).toBe(PUBLIC));
    expect(host.callsOf('generate_ssh_key_pair')).toEqual([{ algorithm: 'Ed25519', passphrase: 'pw', comment: 'work' }]);
    expect((within(dialog).getByLabelText('Private Key') as HTMLTextAreaElement).value).toBe(made.privateKey);
    expect(within(dialog).getByText(`Public FP: ${keyTextFingerprint(PUBLIC)}`)).toBeTruthy();
  });

  it('Generate Key Pair refuses DSA without a call and shows a failure without touching the texts', async () => {
    const dialog = await openDialog();
    await type(dialog, 'Algorithm', 'DSA');
    await click(within(dialog).getByRole('button', { name: 'Generate Key Pair' }));
    expect(within(dialog).getByRole('alert').textContent).toBe('Key pairs can be generated as RSA, ECDSA or Ed25519 only.');
    expect(host.callsOf('generate_ssh_key_pair')).toEqual([]);

    host.on('generate_ssh_key_pair', () => {
      throw 'no random bytes available';
    });
    await type(dialog, 'Algorithm', 'RSA');
    await click(within(dialog).getByRole('button', { name: 'Generate Key Pair' }));
    await waitFor(() => expect(within(dialog).getByRole('alert').textContent).toBe('Failed to generate the key pair.'));
    expect((within(dialog).getByLabelText('Private Key') as HTMLTextAreaElement).value).toBe('');
  });

  describe('editing', () => {
    it('an imported public key opens the single-key form; changing its type to Certificate stores it', async () => {
      const dialog = await openDialog('pub1', [single]);
      expect(within(dialog).getByText('Edit SSH Key')).toBeTruthy();
      const kind = within(dialog).getByLabelText('Type') as HTMLSelectElement;
      expect(kind.value).toBe('public');
      expect([...kind.options].map((option) => option.textContent)).toEqual(['Private Key', 'Public Key', 'Certificate']);
      expect(within(dialog).queryByLabelText('Passphrase')).toBeNull();
      expect(within(dialog).getByRole('region', { name: 'Fingerprint' }).textContent).toContain(keyTextFingerprint(PUBLIC));

      await type(dialog, 'Type', 'certificate');
      await click(primary(dialog, 'Update Key'));
      expect(within(dialog).getByText('Invalid certificate format')).toBeTruthy();

      await type(dialog, 'Key Content', '\n' + CERT + '\n');
      await click(primary(dialog, 'Update Key'));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      expect(stored).toHaveLength(1);
      expect(stored[0]).toMatchObject({
        id: 'pub1',
        name: 'laptop',
        key_type: 'certificate',
        content: CERT,
        fingerprint: keyTextFingerprint('\n' + CERT + '\n'),
        created_at: single.created_at,
      });
      expect(stored[0]!.updated_at! > single.updated_at!).toBe(true);
    });

    it('a private single key asks for its passphrase; a blank content blocks the save', async () => {
      const dialog = await openDialog('pub1', [{ ...single, key_type: 'private', content: PEM, passphrase: 'pw' }]);
      const passphrase = within(dialog).getByLabelText('Passphrase') as HTMLInputElement;
      expect(passphrase.type).toBe('password');
      expect(passphrase.value).toBe('pw');
      await type(dialog, 'Key Content', '   ');
      expect(primary(dialog, 'Update Key').disabled).toBe(true);
      // A blank text keeps the last fingerprint.
      expect(within(dialog).getByRole('region', { name: 'Fingerprint' }).textContent).toContain(keyTextFingerprint(PUBLIC));
    });

    it('the Generate New tab turns the entry into the generated private key and saves it with its passphrase', async () => {
      host.on('generate_ssh_key_pair', () => ({ privateKey: PEM + '\n', publicKey: 'ssh-ed25519 AAAAnew laptop' }));
      const dialog = await openDialog('pub1', [single]);
      await click(within(dialog).getByRole('tab', { name: 'Generate New' }));
      expect(within(dialog).getByText('Generate a new SSH key pair. This creates both private and public keys.')).toBeTruthy();
      const algorithm = within(dialog).getByLabelText('Algorithm') as HTMLSelectElement;
      expect([...algorithm.options].map((option) => option.textContent)).toEqual([
        'RSA (2048 bit)',
        'ECDSA (256 bit)',
        'Ed25519 (256 bit)',
      ]);
      await type(dialog, 'Algorithm', 'ECDSA');
      await type(dialog, 'Passphrase', 'pw');
      await click(within(dialog).getByRole('button', { name: 'Generate Key Pair' }));
      const preview = within(dialog).getByLabelText('Generated Key Preview') as HTMLTextAreaElement;
      expect(preview.readOnly).toBe(true);
      await waitFor(() => expect(preview.value).toBe(PEM + '\n'));
      expect(host.callsOf('generate_ssh_key_pair')).toEqual([{ algorithm: 'ECDSA', passphrase: 'pw', comment: 'laptop' }]);

      await click(within(dialog).getByRole('tab', { name: 'Key Details' }));
      expect((within(dialog).getByLabelText('Type') as HTMLSelectElement).value).toBe('private');
      expect((within(dialog).getByLabelText('Key Content') as HTMLTextAreaElement).value).toBe(PEM + '\n');
      expect((within(dialog).getByLabelText('Passphrase') as HTMLInputElement).value).toBe('pw');
      await click(primary(dialog, 'Update Key'));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      expect(stored[0]).toMatchObject({
        id: 'pub1',
        key_type: 'private',
        algorithm: 'ECDSA',
        content: PEM,
        passphrase: 'pw',
        fingerprint: keyTextFingerprint(PEM + '\n'),
      });
    });

    it('a bundle opens the bundle form and its update keeps the id', async () => {
      const dialog = await openDialog('b1', [bundle]);
      expect(within(dialog).getByText('Edit Key Bundle')).toBeTruthy();
      expect((within(dialog).getByLabelText('Private Key') as HTMLTextAreaElement).value).toBe(PEM);
      expect(within(dialog).getByText('Private FP: ' + keyTextFingerprint(PEM))).toBeTruthy();
      await type(dialog, 'Public Key', PUBLIC);
      await click(primary(dialog, 'Update Key'));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      expect(stored).toEqual([
        expect.objectContaining({
          id: 'b1',
          key_type: 'bundle',
          private_content: PEM,
          public_content: PUBLIC,
          public_fingerprint: keyTextFingerprint(PUBLIC),
          passphrase: 'pw',
          created_at: bundle.created_at,
        }),
      ]);
    });
  });
});
