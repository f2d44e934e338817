import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import type { Connection, SSHKey } from '../shell/records';
import { conn, key } from '../test/shareRecords';
import { StorageProvider } from '../storage/StorageProvider';
import { ShareFileExportDialog } from './ShareFileExportDialog';
import { ShareFileImportDialog } from './ShareFileImportDialog';
import { buildShareFile, openShareFile, shareFileText } from './shareFile';

const PASS = 'open sesame 42';


let onDisk: { connections: Connection[]; keychain: SSHKey[] };
let written: { path: string; contents: string }[];
let savePath: string | null;

beforeEach(() => {
  host.reset();
  onDisk = {
    connections: [conn('c1', 'Web: prod/1', { use_key: true, key_id: 'k1' }), conn('c2', 'dev'), conn('c3', 'db', { key_id: 'k2' })],
    keychain: [key('k1'), key('k2')],
  };
  written = [];
  savePath = '/home/me/out.tarnvik';
  host.on('storage_load_connections', () => onDisk.connections);
  host.on('storage_load_keychain', () => onDisk.keychain);
  host.on('storage_load_port_forwards', () => []);
  host.on('storage_save_connections', (a) => void (onDisk.connections = a.connections as Connection[]));
  host.on('storage_save_keychain', (a) => void (onDisk.keychain = a.keychain as SSHKey[]));
  host.on('plugin:dialog|save', () => savePath);
  host.on('plugin:fs|write_text_file', (a) => void written.push({ path: String(a.path), contents: String(a.contents) }));
});

const click = (element: Element) => act(async () => fireEvent.click(element));
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const errorText = () => screen.queryByRole('alert')?.textContent ?? null;
const loaded = (name: string) => waitFor(() => expect(screen.getByText(name)).toBeTruthy());

function renderExport(preselectedId: string | null, onClose = vi.fn()) {
  render(
    <StorageProvider>
      <ShareFileExportDialog open onClose={onClose} preselectedId={preselectedId} />
    </StorageProvider>,
  );
  return onClose;
}

describe('export dialog', () => {
  it('shows only the preselected connection; the file is named after it and holds its key when credentials are on', async () => {
    const onClose = renderExport('c1');
    await loaded('Web: prod/1');
    expect(screen.getByText('root@c1.example:22')).toBeTruthy();
    expect(screen.queryByText('dev')).toBeNull();
    expect(screen.queryByText('Connections')).toBeNull();
    await click(screen.getByLabelText(/Include credentials/));
    expect(screen.getByRole('note').textContent).toBe('1 SSH key will be included');
    type('Passphrase', PASS);
    type('Confirm passphrase', PASS);
    await click(button('Export File'));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(host.callsOf('plugin:dialog|save')[0]).toEqual({
      title: 'Export Shared Connections',
      defaultPath: 'Web__prod_1.tarnvik',
      filters: [
        { name: 'Tarnvik Share', extensions: ['tarnvik'] },
        { name: 'All Files', extensions: ['*'] },
      ],
    });
    expect(written).toHaveLength(1);
    const payload = await openShareFile(written[0]!.contents, PASS);
    expect(payload.connections.map((c) => c.id)).toEqual(['c1']);
    expect(payload.keys?.map((k) => k.id)).toEqual(['k1']);
  });

  it.each<[string, string, string, boolean, string]>([
    ['nothing chosen', PASS, PASS, false, 'Select at least one connection to share.'],
    ['a passphrase of 3 characters', 'abc', 'abc', true, 'Passphrase must be at least 4 characters.'],
    ['a different confirmation', PASS, PASS + '.', true, 'Passphrases do not match.'],
  ])('refuses %s and writes nothing', async (_name, passphrase, confirmation, choose, message) => {
    const onClose = renderExport(null);
    await loaded('dev');
    if (choose) await click(screen.getByRole('checkbox', { name: /dev/ }));
    type('Passphrase', passphrase);
    type('Confirm passphrase', confirmation);
    await click(button('Export File'));
    expect(errorText()).toBe(message);
    expect(host.callsOf('plugin:dialog|save')).toHaveLength(0);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('a passphrase of 4 characters is enough; "Select all" then "Clear all"; several make a dated name', async () => {
    renderExport(null);
    await loaded('dev');
    await click(button('Select all'));
    expect(screen.getAllByRole('checkbox', { checked: true })).toHaveLength(3);
    await click(button('Clear all'));
    expect(screen.queryAllByRole('checkbox', { checked: true })).toHaveLength(0);
    await click(screen.getByRole('checkbox', { name: /dev/ }));
    await click(screen.getByRole('checkbox', { name: /db/ }));
    type('Passphrase', 'abcd');
    type('Confirm passphrase', 'abcd');
    await click(button('Export File'));
    await waitFor(() => expect(written).toHaveLength(1));
    expect(host.callsOf('plugin:dialog|save')[0]!.defaultPath).toMatch(/^connections-\d{4}-\d\d-\d\d\.tarnvik$/);
    // In the store's order, without credentials.
    const payload = await openShareFile(written[0]!.contents, 'abcd');
    expect(payload.connections.map((c) => c.id)).toEqual(['c2', 'c3']);
    expect(payload.connections.some((c) => 'password' in c || 'key_id' in c)).toBe(false);
  });

  it('a cancelled save dialog writes nothing and keeps the dialog open', async () => {
    savePath = null;
    const onClose = renderExport('c2');
    await loaded('dev');
    type('Passphrase', PASS);
    type('Confirm passphrase', PASS);
    await click(button('Export File'));
    await waitFor(() => expect(host.callsOf('plugin:dialog|save')).toHaveLength(1));
    await waitFor(() => expect((button('Export File') as HTMLButtonElement).disabled).toBe(false));
    expect(written).toHaveLength(0);
    expect(onClose).not.toHaveBeenCalled();
    expect(errorText()).toBeNull();
  });

  it('a failed write shows the fallback text (the host answers plain text)', async () => {
    host.on('plugin:fs|write_text_file', () => {
      throw 'EACCES';
    });
    const onClose = renderExport('c2');
    await loaded('dev');
    type('Passphrase', PASS);
    type('Confirm passphrase', PASS);
    await click(button('Export File'));
    await waitFor(() => expect(errorText()).toBe('Failed to create share file.'));
    expect(onClose).not.toHaveBeenCalled();
  });
});

async function shareText(connections: Connection[], keys: SSHKey[], includeCredentials: boolean) {
  return shareFileText(await buildShareFile(connections, keys, PASS, includeCredentials));
}

function renderImport(text: string | null, path = '/home/me/from bob.tarnvik') {
  host.on('plugin:dialog|open', () => (text === null ? null : path));
  host.on('plugin:fs|read_text_file', () => text);
  const onImported = vi.fn();
  const onClose = vi.fn();
  render(
    <StorageProvider>
      <ShareFileImportDialog open onClose={onClose} onImported={onImported} />
    </StorageProvider>,
  );
  return { onImported, onClose };
}

describe('import dialog', () => {
  it('merges the connections and keys, reports the summary and closes', async () => {
    const text = await shareText([conn('n1', 'new one', { key_id: 'k9' }), conn('c2', 'dev')], [key('k9')], true);
    const { onImported, onClose } = renderImport(text);
    expect((button('Import') as HTMLButtonElement).disabled).toBe(true);
    await click(button('Choose a .tarnvik file…'));
    await waitFor(() => expect(screen.getByText('from bob.tarnvik')).toBeTruthy());
    expect(screen.getByText('Change')).toBeTruthy();
    expect(host.callsOf('plugin:dialog|open')[0]).toMatchObject({ title: 'Import Shared Connections', multiple: false });
    type('Passphrase', PASS);
    await click(button('Import'));
    await waitFor(() => expect(onImported).toHaveBeenCalledWith('1 connection imported · 1 SSH key imported'));
    expect(onClose).toHaveBeenCalled();
    expect(onDisk.connections.map((c) => c.id)).toEqual(['c1', 'c2', 'c3', 'n1']);
    expect(onDisk.keychain.map((k) => k.id)).toEqual(['k1', 'k2', 'k9']);
  });

  it('a Windows path shows its file name; nothing new says so, with the credentials note', async () => {
    const { onImported } = renderImport(await shareText([conn('c2', 'dev')], [], false), 'C:\\Users\\me\\x.tarnvik');
    await click(button('Choose a .tarnvik file…'));
    await waitFor(() => expect(screen.getByText('x.tarnvik')).toBeTruthy());
    type('Passphrase', PASS);
    await click(button('Import'));
    await waitFor(() =>
      expect(onImported).toHaveBeenCalledWith(
        'No new connections (already present) · credentials not included — add them per connection',
      ),
    );
  });

  it.each<[string, (text: string) => string, string]>([
    ['a wrong passphrase', (t) => t, PASS + '?'],
    ['a one-byte edit', (t) => t.replace(/"data": "(.)/, (_m, c: string) => `"data": "${c === 'A' ? 'B' : 'A'}`), PASS],
  ])('%s shows the text, merges nothing and stays open', async (_name, edit, passphrase) => {
    const { onImported, onClose } = renderImport(edit(await shareText([conn('n1', 'new')], [], true)));
    await click(button('Choose a .tarnvik file…'));
    await waitFor(() => expect((button('Import') as HTMLButtonElement).disabled).toBe(false));
    type('Passphrase', passphrase);
    await click(button('Import'));
    await waitFor(() => expect(errorText()).toBe('Incorrect passphrase or corrupted file'));
    expect(host.callsOf('storage_save_connections')).toHaveLength(0);
    expect(onImported).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('asks for a file, then a passphrase; a cancelled choice changes nothing; a read failure has its fallback', async () => {
    renderImport(null);
    fireEvent.keyDown(screen.getByLabelText('Passphrase'), { key: 'Enter' });
    await waitFor(() => expect(errorText()).toBe('Choose a share file first.'));
    await click(button('Choose a .tarnvik file…'));
    await waitFor(() => expect(host.callsOf('plugin:dialog|open')).toHaveLength(1));
    expect(button('Choose a .tarnvik file…')).toBeTruthy();
    host.on('plugin:dialog|open', () => '/x.tarnvik');
    host.on('plugin:fs|read_text_file', () => {
      throw 'No such file';
    });
    await click(button('Choose a .tarnvik file…'));
    await waitFor(() => expect(errorText()).toBe('Failed to read file.'));
    host.on('plugin:fs|read_text_file', () => '{}');
    await click(button('Choose a .tarnvik file…'));
    await waitFor(() => expect(screen.getByText('x.tarnvik')).toBeTruthy());
    await click(button('Import'));
    expect(errorText()).toBe('Enter the passphrase.');
    type('Passphrase', PASS);
    await click(button('Import'));
    await waitFor(() => expect(errorText()).toBe('This file is not a Tarnvik connection share'));
  });
});
