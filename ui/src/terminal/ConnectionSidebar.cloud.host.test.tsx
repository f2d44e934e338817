// The sidebar as the main layout mounts it: "Sync to Cloud" follows the real
// sign-in state and syncs through the data store to (a fake) Google Drive.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { ConnectionSidebar } from './ConnectionSidebar';
import { AuthProvider } from '../account/AuthProvider';
import { StorageProvider } from '../storage/StorageProvider';
import { fakeDrive, type FakeDrive } from '../test/fakeDrive';

let drive: FakeDrive;

function renderSidebar() {
  render(
    <AuthProvider>
      <StorageProvider options={{ googleFetch: drive.fetch }}>
        <ConnectionSidebar
          onSelect={vi.fn()}
          onConnect={vi.fn()}
          onOpenLocalTerminal={vi.fn()}
          sessionMap={{}}
          connectionSessions={new Map()}
        />
      </StorageProvider>
    </AuthProvider>,
  );
}

beforeEach(() => {
  host.reset();
  localStorage.clear();
  host.on('storage_load_connections', () => []);
  host.on('storage_load_keychain', () => []);
  host.on('storage_load_port_forwards', () => []);
  host.on('storage_backup_data_with_frontend_data', () => 'BACKUP-TEXT');
  // The token file of a signed-in user; the page's token store reads it once.
  host.on('storage_load_tokens', () => ({ accessToken: 'ya29.t', refreshToken: null, expiresAt: null, bridgeToken: null }));
  drive = fakeDrive('ya29.t');
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});

describe('Sync to Cloud', () => {
  it('is not offered while signed out', async () => {
    renderSidebar();
    await screen.findByText('No connections yet');
    // Give the sign-in check its time: it finds no stored user.
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole('button', { name: 'Sync to Cloud' })).toBeNull();
  });

  it('signed in, it uploads the backup to Drive and shows the result', async () => {
    localStorage.setItem('user', JSON.stringify({ id: '1', email: 'john.doe99@example.com', name: 'John Doe' }));
    renderSidebar();
    const sync = await screen.findByRole('button', { name: 'Sync to Cloud' });
    await act(async () => fireEvent.click(sync));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Data synced successfully'));
    expect(drive.files.map((f) => [f.name, f.content])).toEqual([['johndoe.json', 'BACKUP-TEXT']]);
  });
});
