import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import Keychain from './Keychain';
import { StorageProvider, useStorage, type StorageContextValue } from '../storage/StorageProvider';
import type { SSHKey } from '../shell/records';
import { keyTextFingerprint } from './keyText';
import { menuPositionFor } from './KeyActionsMenu';

const OPENSSH_ED25519 =
  '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\nQyNTUxOQAAACDx\n-----END OPENSSH PRIVATE KEY-----\n';
const PUBLIC_ED25519 = 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPHx me@host\n';
const PUTTY_V3 =
  'PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: work\nPublic-Lines: 2\nAAAAC3Nz\nAAAA\nPrivate-Lines: 1\nAAAA\nPrivate-MAC: 00\n';
const CERTIFICATE = '-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n';
const CONVERTED = 'PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: converted\n';

let dir = '';
let stored: SSHKey[] = [];
let storage: StorageContextValue | null = null;

function Probe() {
  storage = useStorage();
  return null;
}

function file(name: string, text: string): string {
  const full = path.join(dir, name);
  writeFileSync(full, text);
  return full;
}

function entry(fields: Partial<SSHKey>): SSHKey {
  return { id: 'k1', name: 'id', created_at: '2024-03-04T05:06:07.000Z', updated_at: '2024-03-04T05:06:07.000Z', ...fields };
}

async function openPage(keys: SSHKey[] = []) {
  stored = keys;
  render(
    <StorageProvider>
      <Probe />
      <Keychain />
    </StorageProvider>,
  );
  await waitFor(() => expect(storage?.loading).toBe(false));
}

const press = (element: HTMLElement) => act(async () => fireEvent.click(element));
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const toastText = () => (screen.queryByRole('status') ?? screen.queryByRole('alert'))?.textContent ?? null;

function pickFiles(...paths: string[]) {
  host.on('plugin:dialog|open', () => paths);
}

async function importFiles(...paths: string[]) {
  pickFiles(...paths);
  await press(screen.getAllByRole('button', { name: 'Import Key' })[0]!);
}

async function openMenu(name: string) {
  await press(button(`Open actions for ${name}`));
  return screen.getByRole('menu');
}

describe('Keychain page', () => {
  beforeEach(() => {
    host.reset();
    storage = null;
    dir = mkdtempSync(path.join(tmpdir(), 'keychain-'));
    host.on('storage_load_connections', () => []);
    host.on('storage_load_port_forwards', () => []);
    host.on('storage_load_keychain', () => stored);
    host.on('storage_save_keychain', (args) => {
      stored = args.keychain as SSHKey[];
      return null;
    });
    host.on('plugin:fs|read_text_file', (args) => readFileSync(String(args.path), 'utf8'));
    host.on('plugin:fs|write_text_file', (args) => (writeFileSync(String(args.path), String(args.contents)), null));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  it('an empty keychain invites adding and lists the supported formats', async () => {
    await openPage();
    expect(screen.getByRole('heading', { name: 'SSH Keychain' })).toBeTruthy();
    expect(screen.getByText('No keys in keychain yet')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Import Key' })).toHaveLength(2);
    expect(screen.getAllByRole('button', { name: 'Add New Key' })).toHaveLength(2);
    const formats = within(screen.getByRole('region', { name: 'Supported formats' }));
    expect(formats.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'OpenSSH private/public keys (`.pem`, `.pub`)',
      'PuTTY private keys (`.ppk`)',
      'X.509 certificates (`.crt`, `.cer`)',
    ]);
  });

  it('stored keys are listed in stored order with their fingerprints', async () => {
    await openPage([
      entry({ id: 'a', name: 'zeta', key_type: 'private', algorithm: 'Ed25519', fingerprint: 'SHA256:01:02:03:04' }),
      entry({
        id: 'b',
        name: 'alpha',
        key_type: 'bundle',
        description: 'work keys',
        private_content: 'x',
        public_content: 'y',
        private_fingerprint: 'SHA256:0a:0b:0c:0d',
        public_fingerprint: 'SHA256:1a:1b:1c:1d',
      }),
    ]);
    const cards = screen.getAllByRole('article');
    expect(cards.map((card) => within(card).getByRole('heading').textContent)).toEqual(['zeta', 'alpha']);
    expect(cards[0]!.textContent).toContain('SHA256:01:02:03:04');
    expect(cards[0]!.textContent).toContain('No description');
    expect(cards[1]!.textContent).toContain('Private FP: SHA256:0a:0b:0c:0d');
    expect(cards[1]!.textContent).toContain('Public FP: SHA256:1a:1b:1c:1d');
    expect(cards[1]!.textContent).not.toContain('Cert FP');
    expect(cards[1]!.textContent).toContain('work keys');
  });

  it('a private and a public file import as one bundle named after the private file', async () => {
    await openPage();
    await importFiles(file('id_ed25519.pub', PUBLIC_ED25519), file('id_ed25519', OPENSSH_ED25519));
    await waitFor(() => expect(toastText()).toBe('Imported key bundle "id_ed25519".'));
    expect(host.callsOf('plugin:dialog|open')[0]).toMatchObject({
      title: 'Import Key',
      multiple: true,
      filters: [
        { name: 'Key Files', extensions: ['', 'pem', 'pub', 'key', 'ppk', 'crt', 'cer'] },
        { name: 'All Files', extensions: ['*'] },
      ],
    });
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({
      name: 'id_ed25519',
      key_type: 'bundle',
      private_content: OPENSSH_ED25519,
      public_content: PUBLIC_ED25519,
      certificate_content: '',
      private_fingerprint: keyTextFingerprint(OPENSSH_ED25519),
      public_fingerprint: keyTextFingerprint(PUBLIC_ED25519),
      description: 'Imported bundle',
    });
    expect(stored[0]!.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(screen.getByRole('article', { name: 'id_ed25519' }).textContent).toContain(
      'Public FP: ' + keyTextFingerprint(PUBLIC_ED25519),
    );
  });

  it.each([
    [
      'a private key and a certificate become two entries',
      [
        ['server.key', OPENSSH_ED25519],
        ['server.crt', CERTIFICATE],
      ],
      'Imported 2 key(s).',
      ['private', 'certificate'],
    ],
    [
      'an unrecognisable third file is skipped and counted',
      [
        ['work.ppk', PUTTY_V3],
        ['notes.txt', 'shopping list'],
        ['ca.cer', CERTIFICATE],
      ],
      'Imported 2 key(s), skipped 1 unsupported file(s).',
      ['private', 'certificate'],
    ],
  ])('%s', async (_name, files, message, kinds) => {
    await openPage();
    await importFiles(...files.map(([name, text]) => file(name!, text!)));
    await waitFor(() => expect(toastText()).toBe(message));
    expect(stored.map((key) => key.key_type)).toEqual(kinds);
    expect(host.callsOf('storage_save_keychain')).toHaveLength(1);
    expect(screen.getAllByRole('article')).toHaveLength(2);
  });

  it('an imported PuTTY ed25519 key is labelled Ed25519 and keeps its text as read', async () => {
    await openPage();
    await importFiles(file('work.ppk', PUTTY_V3));
    await waitFor(() => expect(toastText()).toBe('Imported 1 key(s).'));
    expect(stored[0]).toMatchObject({
      name: 'work',
      key_type: 'private',
      algorithm: 'Ed25519',
      content: PUTTY_V3,
      description: 'Imported from work.ppk',
      fingerprint: keyTextFingerprint(PUTTY_V3),
    });
  });

  it('no supported file saves nothing and says so', async () => {
    await openPage();
    await importFiles(file('notes.txt', 'nothing'), file('empty.pem', ''));
    await waitFor(() => expect(toastText()).toBe('No supported keys found in the selected file(s).'));
    expect(screen.getByRole('alert')).toBeTruthy();
    expect(host.callsOf('storage_save_keychain')).toHaveLength(0);
  });

  it('a cancelled dialog does nothing', async () => {
    await openPage();
    host.on('plugin:dialog|open', () => null);
    await press(screen.getAllByRole('button', { name: 'Import Key' })[0]!);
    expect(host.callsOf('plugin:fs|read_text_file')).toHaveLength(0);
    expect(toastText()).toBeNull();
  });

  it.each([
    ['an unreadable file adds nothing, not even the readable one', 'read', 'failed to open file: permission denied'],
    ['a failed save reports its error', 'save', 'Failed to write keychain file: disk full'],
  ])('%s', async (_name, failing, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openPage();
    const good = file('a.pem', OPENSSH_ED25519);
    const bad = path.join(dir, 'missing.pem');
    if (failing === 'read') {
      host.on('plugin:fs|read_text_file', (args) => {
        if (args.path === bad) throw message;
        return readFileSync(String(args.path), 'utf8');
      });
    } else {
      host.on('storage_save_keychain', () => {
        throw message;
      });
    }
    await importFiles(good, failing === 'read' ? bad : file('b.crt', CERTIFICATE));
    await waitFor(() => expect(toastText()).toBe(message));
    expect(console.error).toHaveBeenCalledWith('Import error:', message);
    expect(stored).toEqual([]);
    expect(screen.queryByRole('article')).toBeNull();
  });

  describe('export', () => {
    beforeEach(() => {
      host.on('convert_private_key_to_ppk', () => CONVERTED);
    });

    async function exportTo(target: string, name: string, item: string) {
      host.on('plugin:dialog|save', () => target);
      const menu = await openMenu(name);
      await press(within(menu).getByRole('menuitem', { name: item }));
    }

    it('a private key saved as id.PPK is converted with its passphrase and name', async () => {
      const pem = '-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----';
      await openPage([entry({ key_type: 'private', content: pem, passphrase: 'hunter2' })]);
      const target = path.join(dir, 'id.PPK');
      await exportTo(target, 'id', 'Export');
      // Said before anything is written: the PuTTY file has no passphrase.
      const ask = await screen.findByRole('dialog', { name: 'Export Without Passphrase' });
      expect(ask.textContent).toContain(`"${target}" will hold this private key unprotected`);
      expect(host.callsOf('convert_private_key_to_ppk')).toHaveLength(0);
      await press(within(ask).getByRole('button', { name: 'Export Unprotected' }));
      await waitFor(() => expect(toastText()).toBe(`Exported key to "${target}".`));
      expect(host.callsOf('plugin:dialog|save')[0]).toEqual({
        title: 'Export Key',
        defaultPath: 'id.pem',
        filters: [
          { name: 'Key Files', extensions: ['pem', 'ppk', 'pub', 'key', 'crt'] },
          { name: 'All Files', extensions: ['*'] },
        ],
      });
      expect(host.callsOf('convert_private_key_to_ppk')).toEqual([{ privateKey: pem, passphrase: 'hunter2', comment: 'id' }]);
      expect(readFileSync(target, 'utf8')).toBe(CONVERTED);
    });

    it('a passphrase-protected key is not written to PuTTY format when the user cancels', async () => {
      const pem = '-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----';
      await openPage([entry({ key_type: 'private', content: pem, passphrase: 'hunter2' })]);
      const target = path.join(dir, 'id.ppk');
      await exportTo(target, 'id', 'Export');
      const ask = await screen.findByRole('dialog', { name: 'Export Without Passphrase' });
      await press(within(ask).getByRole('button', { name: 'Cancel' }));
      await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Export Without Passphrase' })).toBeNull());
      expect(host.callsOf('convert_private_key_to_ppk')).toHaveLength(0);
      expect(existsSync(target)).toBe(false);
    });

    it('a PuTTY key offered as id.ppk but saved as id.pem is written unchanged', async () => {
      await openPage([entry({ key_type: 'private', content: PUTTY_V3 })]);
      const target = path.join(dir, 'id.pem');
      await exportTo(target, 'id', 'Export');
      await waitFor(() => expect(toastText()).toBe(`Exported key to "${target}".`));
      expect(host.callsOf('plugin:dialog|save')[0]).toMatchObject({ defaultPath: 'id.ppk' });
      expect(host.callsOf('convert_private_key_to_ppk')).toHaveLength(0);
      expect(readFileSync(target, 'utf8')).toBe(PUTTY_V3);
    });

    it('a public key saved under a .ppk name is not converted', async () => {
      await openPage([entry({ key_type: 'public', content: PUBLIC_ED25519 })]);
      const target = path.join(dir, 'id.ppk');
      await exportTo(target, 'id', 'Export');
      await waitFor(() => expect(readFileSync(target, 'utf8')).toBe(PUBLIC_ED25519));
      expect(host.callsOf('convert_private_key_to_ppk')).toHaveLength(0);
    });

    it('the private part of a bundle converts with the part in its comment', async () => {
      await openPage([
        entry({
          name: 'web',
          key_type: 'bundle',
          private_content: OPENSSH_ED25519,
          public_content: PUBLIC_ED25519,
          certificate_content: '',
        }),
      ]);
      const menu = await openMenu('web');
      expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
        'View Details',
        'Edit',
        'Export Private',
        'Export Public',
        'Delete',
      ]);
      await press(button('Close key actions'));
      const target = path.join(dir, 'web-private.ppk');
      await exportTo(target, 'web', 'Export Private');
      await waitFor(() => expect(existsSync(target)).toBe(true));
      expect(host.callsOf('plugin:dialog|save')[0]).toMatchObject({ defaultPath: 'web-private.pem' });
      // No stored passphrase is sent as none.
      expect(host.callsOf('convert_private_key_to_ppk')).toEqual([
        { privateKey: OPENSSH_ED25519, passphrase: null, comment: 'web-private' },
      ]);
    });

    it('a refused conversion writes nothing and shows the fixed failure text', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      host.on('convert_private_key_to_ppk', () => {
        throw 'This private key is encrypted. Save its passphrase in Keychain first.';
      });
      await openPage([entry({ key_type: 'private', content: OPENSSH_ED25519 })]);
      const target = path.join(dir, 'id.ppk');
      await exportTo(target, 'id', 'Export');
      await waitFor(() => expect(toastText()).toBe('Failed to export key.'));
      expect(existsSync(target)).toBe(false);
      expect(console.error).toHaveBeenCalledWith(
        'Export failed:',
        'This private key is encrypted. Save its passphrase in Keychain first.',
      );
    });

    it('a cancelled save dialog or an entry without text writes nothing and shows nothing', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await openPage([entry({ key_type: 'private', content: PUTTY_V3 }), entry({ id: 'k2', name: 'blank', key_type: 'public', content: '' })]);
      host.on('plugin:dialog|save', () => null);
      await press(within(await openMenu('id')).getByRole('menuitem', { name: 'Export' }));
      await press(within(await openMenu('blank')).getByRole('menuitem', { name: 'Export' }));
      expect(host.callsOf('plugin:dialog|save')).toHaveLength(1);
      expect(host.callsOf('plugin:fs|write_text_file')).toHaveLength(0);
      expect(toastText()).toBeNull();
      expect(console.error).toHaveBeenCalledWith('Export error:', new Error('No content to export'));
    });
  });

  it('delete asks first; confirming removes and saves, cancelling keeps', async () => {
    await openPage([entry({ id: 'a', name: 'keep' }), entry({ id: 'b', name: 'old key' })]);
    await press(within(await openMenu('old key')).getByRole('menuitem', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Delete Key')).toBeTruthy();
    expect(within(dialog).getByText('Are you sure you want to delete the key "old key"? This action cannot be undone.')).toBeTruthy();
    await press(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(host.callsOf('storage_save_keychain')).toHaveLength(0);

    await press(within(await openMenu('old key')).getByRole('menuitem', { name: 'Delete' }));
    await press(within(screen.getByRole('dialog')).getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(stored.map((key) => key.name)).toEqual(['keep']));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getAllByRole('article').map((card) => card.getAttribute('aria-label'))).toEqual(['keep']);
  });

  it('a failed delete keeps the entry and says why', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openPage([entry({ name: 'stays' })]);
    host.on('storage_save_keychain', () => {
      throw 'Failed to write keychain file: read-only file system';
    });
    await press(within(await openMenu('stays')).getByRole('menuitem', { name: 'Delete' }));
    await press(within(screen.getByRole('dialog')).getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(toastText()).toBe('Failed to write keychain file: read-only file system'));
    expect(screen.getByRole('article', { name: 'stays' })).toBeTruthy();
  });

  it('the menu of an entry that has left the list no longer acts', async () => {
    await openPage([entry({ name: 'gone' })]);
    const menu = await openMenu('gone');
    await act(() => storage!.deleteKey('k1'));
    for (const item of within(menu).getAllByRole('menuitem')) expect((item as HTMLButtonElement).disabled).toBe(true);
    await press(button('Close key actions'));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('view details and edit open their dialogs with the entry', async () => {
    await openPage([entry({ name: 'pub', key_type: 'public', content: PUBLIC_ED25519 })]);
    await press(within(await openMenu('pub')).getByRole('menuitem', { name: 'View Details' }));
    expect(within(screen.getByRole('dialog')).getByRole('region', { name: 'Key Information' })).toBeTruthy();
    // The header's close icon and the footer button share the name; either closes.
    await press(within(screen.getByRole('dialog')).getAllByRole('button', { name: 'Close' }).at(-1)!);
    expect(screen.queryByRole('dialog')).toBeNull();

    await press(within(await openMenu('pub')).getByRole('menuitem', { name: 'Edit' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Edit SSH Key')).toBeTruthy();
    expect((within(dialog).getByLabelText('Type') as HTMLSelectElement).value).toBe('public');
    await press(within(dialog).getByRole('button', { name: 'Cancel' }));
    await press(screen.getAllByRole('button', { name: 'Add New Key' })[0]!);
    expect(within(screen.getByRole('dialog')).getByText('Add SSH Keys')).toBeTruthy();
  });

  it('the toast closes by itself three seconds after its latest message', async () => {
    await openPage();
    pickFiles(file('notes.txt', 'nothing'));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await press(screen.getAllByRole('button', { name: 'Import Key' })[0]!);
      await waitFor(() => expect(toastText()).not.toBeNull());
      await act(async () => vi.advanceTimersByTime(2000));
      await press(screen.getAllByRole('button', { name: 'Import Key' })[0]!);
      await act(async () => vi.advanceTimersByTime(2000));
      expect(toastText()).toBe('No supported keys found in the selected file(s).');
      await act(async () => vi.advanceTimersByTime(1100));
      expect(toastText()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('the toast has a close button', async () => {
    await openPage();
    await importFiles(file('notes.txt', 'nothing'));
    await waitFor(() => expect(toastText()).not.toBeNull());
    await press(button('Close notification'));
    expect(toastText()).toBeNull();
  });
});

// OpenSSH's own tool judges what the page imports and writes.
const hasSshKeygen = spawnSync('ssh-keygen', ['-l', '-f', '/dev/null']).error === undefined;

describe.skipIf(!hasSshKeygen)('keys made and read by ssh-keygen', () => {
  const sshKeygen = (...args: string[]) => {
    const run = spawnSync('ssh-keygen', args, { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`ssh-keygen ${args.join(' ')}: ${run.stderr}`);
    return run.stdout;
  };
  /** The type and key fields of a public key line, without its comment. */
  const keyFields = (line: string) => line.trim().split(/\s+/).slice(0, 2).join(' ');

  beforeEach(() => {
    host.reset();
    storage = null;
    dir = mkdtempSync(path.join(tmpdir(), 'keychain-'));
    host.on('storage_load_connections', () => []);
    host.on('storage_load_port_forwards', () => []);
    host.on('storage_load_keychain', () => stored);
    host.on('storage_save_keychain', (args) => {
      stored = args.keychain as SSHKey[];
      return null;
    });
    host.on('plugin:fs|read_text_file', (args) => readFileSync(String(args.path), 'utf8'));
    // Like the host: a new file is private to its owner.
    host.on('plugin:fs|write_text_file', (args) => (writeFileSync(String(args.path), String(args.contents), { mode: 0o600 }), null));
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  it('~/.ssh/id_ed25519 and its .pub import as an Ed25519 bundle whose exported parts OpenSSH loads', async () => {
    const keyPath = path.join(dir, 'id_ed25519');
    sshKeygen('-q', '-t', 'ed25519', '-N', '', '-C', 'me@laptop', '-f', keyPath);
    const privateText = readFileSync(keyPath, 'utf8');
    const publicText = readFileSync(keyPath + '.pub', 'utf8');
    await openPage();
    await importFiles(keyPath, keyPath + '.pub');
    await waitFor(() => expect(toastText()).toBe('Imported key bundle "id_ed25519".'));
    expect(stored).toEqual([
      expect.objectContaining({
        name: 'id_ed25519',
        key_type: 'bundle',
        algorithm: 'Ed25519',
        private_content: privateText,
        public_content: publicText,
      }),
    ]);

    const privateOut = path.join(dir, 'out-private.pem');
    host.on('plugin:dialog|save', () => privateOut);
    await press(within(await openMenu('id_ed25519')).getByRole('menuitem', { name: 'Export Private' }));
    await waitFor(() => expect(toastText()).toBe(`Exported key to "${privateOut}".`));
    expect(readFileSync(privateOut, 'utf8')).toBe(privateText);
    expect(keyFields(sshKeygen('-y', '-f', privateOut))).toBe(keyFields(publicText));

    const publicOut = path.join(dir, 'out-public.pub');
    host.on('plugin:dialog|save', () => publicOut);
    await press(within(await openMenu('id_ed25519')).getByRole('menuitem', { name: 'Export Public' }));
    await waitFor(() => expect(toastText()).toBe(`Exported key to "${publicOut}".`));
    expect(sshKeygen('-l', '-f', publicOut)).toBe(sshKeygen('-l', '-f', keyPath + '.pub'));
  });

  it.each([
    ['an OpenSSH Ed25519 key', ['-t', 'ed25519']],
    ['a PKCS#1 RSA key', ['-t', 'rsa', '-b', '2048', '-m', 'PEM']],
  ])('%s stored trimmed, as the key dialog stores it, exports to a file OpenSSH loads', async (_name, kind) => {
    const keyPath = path.join(dir, 'typed');
    sshKeygen('-q', ...kind, '-N', '', '-C', 'typed', '-f', keyPath);
    const privateText = readFileSync(keyPath, 'utf8');
    await openPage([entry({ name: 'typed', key_type: 'bundle', private_content: privateText.trim(), public_content: '' })]);
    const target = path.join(dir, 'typed-out.pem');
    host.on('plugin:dialog|save', () => target);
    await press(within(await openMenu('typed')).getByRole('menuitem', { name: 'Export Private' }));
    await waitFor(() => expect(existsSync(target)).toBe(true));
    expect(readFileSync(target, 'utf8')).toBe(privateText.trim() + '\n');
    expect(keyFields(sshKeygen('-y', '-f', target))).toBe(keyFields(readFileSync(keyPath + '.pub', 'utf8')));
  });
});

describe('menuPositionFor', () => {
  it.each([
    [{ bottom: 100, right: 500 }, { top: 106, left: 308 }],
    [{ bottom: 40, right: 150 }, { top: 46, left: 12 }],
  ])('%o', (rect, position) => {
    expect(menuPositionFor(rect)).toEqual(position);
  });
});
