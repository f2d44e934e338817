import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { ConnectionDialog } from './ConnectionDialog';
import { StorageProvider } from '../storage/StorageProvider';
import type { Connection, SSHKey } from '../shell/records';
import { deferred } from '../test/deferred';

const stored = (extra: Partial<Connection> = {}): Connection => ({
  id: 'c1',
  name: 'prod',
  host: 'db.example',
  port: 2200,
  username: 'admin',
  password: 'stored-pw',
  use_key: false,
  description: 'main db',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
  ...extra,
});

let onDisk: Connection[];
let keychain: SSHKey[];

async function openDialog(connection: Connection | null = null) {
  const onClose = vi.fn();
  const view = render(
    <StorageProvider>
      <ConnectionDialog open onClose={onClose} connection={connection} />
    </StorageProvider>,
  );
  await waitFor(() => expect(host.callsOf('storage_load_keychain')).toHaveLength(1));
  await act(async () => {});
  return { onClose, view };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const press = (name: string) => act(async () => fireEvent.click(screen.getByRole('button', { name })));
const banner = () => screen.queryByRole('status')?.textContent ?? null;
const shownErrors = () => [...document.querySelectorAll('[data-field-error]')].map((e) => e.textContent);

function fillNew() {
  type('Connection Name', ' web ');
  type('Host', 'web.example');
  type('Username', 'root');
  type('Password', ' pw ');
}

beforeEach(() => {
  host.reset();
  onDisk = [];
  keychain = [];
  host.on('storage_load_connections', () => onDisk);
  host.on('storage_load_keychain', () => keychain);
  host.on('storage_load_port_forwards', () => []);
  host.on('storage_save_connections', (a) => void (onDisk = a.connections as Connection[]));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('ConnectionDialog', () => {
  it('saves a new connection and closes', async () => {
    const { onClose } = await openDialog();
    expect(screen.getByText('New Connection')).toBeTruthy();
    fillNew();
    await press('Save');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onDisk).toHaveLength(1);
    expect(onDisk[0]).toMatchObject({ name: 'web', host: 'web.example', port: 22, username: 'root', password: ' pw ', use_key: false });
    expect('key_id' in onDisk[0]!).toBe(false);
  });

  it('shows every failed check under its field and sends nothing', async () => {
    const { onClose } = await openDialog();
    await press('Save');
    expect(shownErrors()).toEqual([
      'Connection name is required',
      'Host is required',
      'Username is required',
      'Password is required when not using SSH key',
    ]);
    await press('Test Connection');
    expect(host.callsOf('storage_save_connections')).toEqual([]);
    expect(host.callsOf('ssh_test_connection')).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    // Typing clears that field's message only.
    type('Host', 'h');
    expect(shownErrors()).not.toContain('Host is required');
    expect(shownErrors()).toContain('Username is required');
  });

  // While editing the field shows what is typed; leaving it shows what the form holds.
  it.each([
    ['', '22'],
    ['0', '22'],
    ['2', '2'],
    ['-5', '-5'],
    ['70000', '70000'],
  ])('the port field typed %j keeps it while editing and holds %s', async (typed, held) => {
    await openDialog();
    type('Port', typed);
    expect(field('Port').value).toBe(typed);
    fireEvent.blur(field('Port'));
    expect(field('Port').value).toBe(held);
  });

  it('an emptied port field saves the default, and typing a port needs no select-all', async () => {
    await openDialog();
    fillNew();
    type('Port', '');
    type('Port', '2');
    type('Port', '22');
    type('Port', '222');
    expect(field('Port').value).toBe('222');
    type('Port', '');
    await press('Save');
    expect(onDisk[0]).toMatchObject({ port: 22 });
  });

  it('a port out of range fails the check', async () => {
    await openDialog();
    fillNew();
    type('Port', '70000');
    await press('Save');
    expect(shownErrors()).toEqual(['Port must be between 1 and 65535']);
  });

  it('the proxy group follows the chosen type, its port defaulting to 3128', async () => {
    await openDialog();
    expect(screen.queryByLabelText('Proxy Host')).toBeNull();
    fireEvent.change(field('Proxy Type'), { target: { value: 'http_connect' } });
    expect(screen.getByText('Use this for Squid-style HTTP CONNECT tunneling to the target SSH server.')).toBeTruthy();
    type('Proxy Port', '');
    expect(field('Proxy Port').value).toBe('');
    fireEvent.blur(field('Proxy Port'));
    expect(field('Proxy Port').value).toBe('3128');
    fireEvent.change(field('Proxy Type'), { target: { value: 'socks5' } });
    expect(screen.getByText('Use this for SOCKS5 proxy tunneling to the target SSH server.')).toBeTruthy();
    fillNew();
    await press('Save');
    expect(shownErrors()).toEqual(['Proxy host is required when a proxy is enabled']);
  });

  it('tests with the typed values and reports success for three seconds', async () => {
    const answer = deferred<boolean>();
    host.on('ssh_test_connection', () => answer.promise);
    await openDialog();
    fillNew();
    type('Port', '2222');
    vi.useFakeTimers();
    await press('Test Connection');
    expect(banner()).toBe('Testing connection to web.example:2222...');
    expect((screen.getByRole('button', { name: 'Test Connection' }) as HTMLButtonElement).disabled).toBe(true);
    const [args] = host.callsOf('ssh_test_connection');
    expect(args!.connection).toMatchObject({ id: 'test', name: 'web', host: 'web.example', port: 2222, password: ' pw ' });
    await act(async () => answer.resolve(true));
    expect(banner()).toBe('Connection works — authenticated as root@web.example');
    expect(host.callsOf('storage_save_connections')).toEqual([]);
    await act(async () => vi.advanceTimersByTime(2999));
    expect(banner()).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(banner()).toBeNull();
  });

  it.each<[string, () => unknown, string]>([
    ['a rejection', () => Promise.reject('Authentication failed: invalid credentials'), 'Authentication failed: invalid credentials'],
    ['an empty rejection', () => Promise.reject(''), 'Connection test failed.'],
    ['a null answer', () => null, 'Authentication failed — check your credentials.'],
  ])('a test ending in %s shows the error', async (_case, reply, shown) => {
    host.on('ssh_test_connection', reply);
    await openDialog();
    fillNew();
    await press('Test Connection');
    expect(banner()).toBe(shown);
  });

  it('editing the form after a result clears the banner, and so does its close button', async () => {
    host.on('ssh_test_connection', () => true);
    await openDialog();
    fillNew();
    await press('Test Connection');
    expect(banner()).not.toBeNull();
    type('Username', 'other');
    expect(banner()).toBeNull();
    await press('Test Connection');
    await press('Dismiss');
    expect(banner()).toBeNull();
  });

  it('drops a test answer that arrives after the form changed', async () => {
    const answer = deferred<boolean>();
    host.on('ssh_test_connection', () => answer.promise);
    await openDialog();
    fillNew();
    await press('Test Connection');
    type('Host', 'elsewhere.example');
    await act(async () => answer.resolve(true));
    expect(banner()).toBeNull();
  });

  it('a failed save keeps the dialog open with the back-end text and the typed values', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_save_connections', () => Promise.reject('Failed to write connections file: denied'));
    const { onClose } = await openDialog();
    fillNew();
    await press('Save');
    expect(onClose).not.toHaveBeenCalled();
    expect(banner()).toBe('Failed to write connections file: denied');
    expect(field('Host').value).toBe('web.example');
  });

  it('while saving, the frame cannot be closed and the main button reads Saving...', async () => {
    const save = deferred();
    host.on('storage_save_connections', () => save.promise);
    const { onClose } = await openDialog();
    fillNew();
    await press('Save');
    expect(screen.getByRole('button', { name: 'Saving...' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => save.resolve(null));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('editing a "socks" record shows SOCKS5 and saves "socks5"', async () => {
    onDisk = [stored({ proxy_type: 'socks', proxy_host: 'px', proxy_port: 1080, proxy_username: 'pu' })];
    await openDialog(onDisk[0]!);
    expect(screen.getByText('Edit Connection')).toBeTruthy();
    expect(field('Proxy Type').value).toBe('socks5');
    expect(field('Port').value).toBe('2200');
    await press('Update');
    expect(onDisk).toHaveLength(1);
    expect(onDisk[0]).toMatchObject({ id: 'c1', proxy_type: 'socks5', proxy_host: 'px', proxy_port: 1080, proxy_username: 'pu' });
  });

  it('an unknown proxy type shows No Proxy and saving removes the proxy fields', async () => {
    onDisk = [stored({ proxy_type: 'SOCKS5', proxy_host: 'px', proxy_port: 1080, proxy_password: 'x' })];
    await openDialog(onDisk[0]!);
    expect(field('Proxy Type').value).toBe('');
    await press('Update');
    for (const key of ['proxy_type', 'proxy_host', 'proxy_port', 'proxy_password']) expect(key in onDisk[0]!).toBe(false);
  });

  it('switching an edited password connection to key login keeps its password and tests with it as passphrase', async () => {
    keychain = [{ id: 'k1', name: 'deploy key', private_content: 'PRIVATE KEY', created_at: '' }];
    host.on('ssh_test_connection', () => true);
    onDisk = [stored()];
    await openDialog(onDisk[0]!);
    fireEvent.click(screen.getByLabelText('Use SSH Key Authentication'));
    fireEvent.change(field('SSH Key'), { target: { value: 'k1' } });
    await press('Test Connection');
    expect(host.callsOf('ssh_test_connection')[0]!.connection).toMatchObject({
      use_key: true,
      key_id: 'k1',
      private_key: 'PRIVATE KEY',
      password: 'stored-pw',
    });
    await press('Update');
    expect(onDisk[0]).toMatchObject({ use_key: true, key_id: 'k1', password: 'stored-pw' });
  });

  it('the key picker shows each key with its kind and fingerprint', async () => {
    keychain = [
      { id: 'k1', name: 'deploy', key_type: 'private', algorithm: 'ssh-ed25519', fingerprint: 'SHA256:abc', created_at: '' },
      { id: 'k2', name: 'deploy', key_type: 'bundle', private_fingerprint: 'SHA256:def', created_at: '' },
      { id: 'k3', name: 'bare', created_at: '' },
    ];
    await openDialog();
    fireEvent.click(screen.getByLabelText('Use SSH Key Authentication'));
    const options = [...(screen.getByLabelText('SSH Key') as HTMLSelectElement).options].map((o) => o.textContent);
    expect(options).toEqual([
      'Select a saved key',
      'deploy — ssh-ed25519 private — SHA256:abc',
      'deploy — bundle — SHA256:def',
      'bare',
    ]);
  });

  it('key login with an empty keychain says so and fails the check', async () => {
    host.on('ssh_test_connection', () => true);
    await openDialog();
    fillNew();
    fireEvent.click(screen.getByLabelText('Use SSH Key Authentication'));
    expect(screen.getByText('No SSH keys found. Add keys in the Keychain section first.')).toBeTruthy();
    expect([...(screen.getByLabelText('SSH Key') as HTMLSelectElement).options].map((o) => o.textContent)).toEqual(['Select a saved key']);
    await press('Test Connection');
    expect(shownErrors()).toEqual(['SSH key is required when using key authentication']);
    expect(host.callsOf('ssh_test_connection')).toEqual([]);
  });

  it('the password toggle shows the password in clear and is skipped by focus', async () => {
    await openDialog();
    expect(field('Password').type).toBe('password');
    const toggle = screen.getByRole('button', { name: 'Show password' });
    expect(toggle.tabIndex).toBe(-1);
    fireEvent.click(toggle);
    expect(field('Password').type).toBe('text');
    expect(screen.getByRole('button', { name: 'Hide password' })).toBeTruthy();
  });

  it('reopening refills the form and forgets the last result', async () => {
    host.on('ssh_test_connection', () => true);
    const onClose = vi.fn();
    const tree = (open: boolean, connection: Connection | null) => (
      <StorageProvider>
        <ConnectionDialog open={open} onClose={onClose} connection={connection} />
      </StorageProvider>
    );
    const view = render(tree(true, null));
    fillNew();
    await press('Test Connection');
    expect(banner()).not.toBeNull();
    view.rerender(tree(false, null));
    view.rerender(tree(true, stored()));
    expect(banner()).toBeNull();
    expect(field('Host').value).toBe('db.example');
    expect(field('Password').type).toBe('password');
  });
});
