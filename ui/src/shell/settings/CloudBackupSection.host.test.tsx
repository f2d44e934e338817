import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import type { DataStoreOptions } from '../../storage/dataStore';
import { fakeDrive, type FakeDrive } from '../../test/fakeDrive';
import { deferred } from '../../test/deferred';
import { openSettingsPage } from '../../test/settingsPage';

let drive: FakeDrive;

async function openPage(signedIn: boolean) {
  const options: DataStoreOptions = {
    driveTokens: { getValidAccessToken: async () => 'ya29.t', forceTokenRefresh: async () => null, hasRefreshToken: () => false },
    googleFetch: drive.fetch,
  };
  await openSettingsPage({ options, props: { signedIn } });
}

const section = () => within(screen.getByRole('region', { name: 'Cloud Backup & Sync (Google)' }));
const rowButton = (name: string | RegExp) => section().getByRole('button', { name }) as HTMLButtonElement;
const click = (element: HTMLElement) => act(async () => fireEvent.click(element));
const uninstallSwitch = () => section().getByRole('checkbox', { name: 'Delete cloud backup on uninstall' }) as HTMLInputElement;

beforeEach(() => {
  host.reset();
  host.on('get_device_user_id', () => 'id');
  host.on('storage_load_connections', () => []);
  host.on('storage_load_keychain', () => []);
  host.on('storage_load_port_forwards', () => []);
  host.on('storage_backup_data_with_frontend_data', () => 'BACKUP-TEXT');
  host.on('storage_decrypt_backup', () => ({ connections: [] }));
  for (const list of ['connections', 'keychain', 'port_forwards']) host.on(`storage_save_${list}`, () => null);
  host.on('ai_load_models', () => []);
  drive = fakeDrive('ya29.t');
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});

describe('Google cloud backup section', () => {
  it('signed out: every control is disabled', async () => {
    await openPage(false);
    for (const name of ['Backup Now', 'Sync Now', 'Restore']) expect(rowButton(name).disabled).toBe(true);
    expect(uninstallSwitch().disabled).toBe(true);
    expect((section().getByRole('checkbox', { name: 'Auto Backup' }) as HTMLInputElement).disabled).toBe(true);
  });

  it('Backup Now spins while it runs and shows its result; Sync Now and Restore show theirs', async () => {
    await openPage(true);
    const held = deferred<void>();
    drive.gates.upload = held.promise;
    await click(rowButton('Backup Now'));
    expect(rowButton('Backing up...').disabled).toBe(true);
    held.resolve();
    await screen.findByText('Data backed up successfully');
    expect(rowButton('Backup Now').disabled).toBe(false);
    expect(drive.files.map((f) => f.content)).toEqual(['BACKUP-TEXT']);

    await click(rowButton('Sync Now'));
    await screen.findByText('Data synced successfully');
    await click(rowButton('Restore'));
    await screen.findByText('Data restored successfully');
    expect(host.callsOf('storage_decrypt_backup')).toEqual([{ backupData: 'BACKUP-TEXT' }]);
  });

  it('a failure shows its message and its cause', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    drive.refuse.list = { status: 403, body: '{"error":{"message":"Insufficient Permission"}}' };
    await openPage(true);
    await click(rowButton('Restore'));
    await screen.findByText('Google Drive access denied');
    screen.getByText(/make sure Drive access is granted before retrying restore\./);
  });

  it('the uninstall switch shows the stored value and stores a change', async () => {
    host.memory.set('settings.json', new Map<string, unknown>([['deleteCloudBackupOnUninstall', true]]));
    await openPage(true);
    await waitFor(() => expect(uninstallSwitch().checked).toBe(true));
    await click(uninstallSwitch());
    await waitFor(() => expect(host.memory.get('settings.json')?.get('deleteCloudBackupOnUninstall')).toBe(false));
    expect(uninstallSwitch().checked).toBe(false);
  });
});
