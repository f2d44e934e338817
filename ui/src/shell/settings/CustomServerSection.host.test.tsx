import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import { openSettingsPage } from '../../test/settingsPage';

async function openPage(options = {}) {
  await openSettingsPage({ options });
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const press = (name: string | RegExp) => act(async () => fireEvent.click(button(name)));
// The Google section has rows of the same names.
const rowButton = (name: string) =>
  within(screen.getByRole('region', { name: 'Custom Server Backup & Sync (No Google Account)' })).getByRole('button', { name });
const type = (label: string, value: string) => act(async () => fireEvent.change(field(label), { target: { value } }));

beforeEach(() => {
  host.reset();
  host.on('get_device_user_id', () => 'id');
  host.on('storage_load_connections', () => []);
  host.on('storage_load_keychain', () => []);
  host.on('storage_load_port_forwards', () => []);
});

describe('custom server section', () => {
  it('saves, masks, asks for the view password and reveals with it', async () => {
    await openPage();
    expect((rowButton('Backup Now') as HTMLButtonElement).disabled).toBe(true);
    await type('Endpoint API URL', ' https://b.example/api ');
    await type('API Secret Key', 'secret-1');
    await type('Password to protect viewing (optional)', 'pw');
    await press('Save Settings');
    await screen.findByText('Custom server settings saved');
    expect(host.secrets.get('customSync:apiSecret')).toBe('secret-1');
    expect(screen.queryByLabelText('Password to protect viewing (optional)')).toBeNull();
    expect(field('API Secret Key').readOnly).toBe(true);
    await waitFor(() => expect((rowButton('Backup Now') as HTMLButtonElement).disabled).toBe(false));

    await press('Reveal Saved Credentials');
    await type('Password', 'wrong');
    await press('Reveal');
    await screen.findByText('Incorrect password');
    expect(field('API Secret Key').readOnly).toBe(true);

    await press('Reveal Saved Credentials');
    await type('Password', 'pw');
    await press('Reveal');
    await waitFor(() => expect(field('API Secret Key').readOnly).toBe(false));
    expect(field('Endpoint API URL').value).toBe('https://b.example/api');
    expect(field('Password to protect viewing (optional)').value).toBe('pw');
  });

  it('backs up to the server and shows its refusal', async () => {
    host.secrets.set('customSync:apiSecret', 'k');
    host.memory.set('custom-sync.json', new Map<string, unknown>([['customSync:apiUrl', btoa('https://b.example')]]));
    host.on('storage_backup_data_with_frontend_data', () => 'TEXT');
    const fetch = vi.fn(async () => new Response('Unauthorized', { status: 401 }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openPage({ fetch });
    await waitFor(() => expect((rowButton('Backup Now') as HTMLButtonElement).disabled).toBe(false));
    await act(async () => fireEvent.click(rowButton('Backup Now')));
    await screen.findByText('Backup to server failed');
    expect(screen.getByText('HTTP 401')).toBeTruthy();
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('shows the generated secret in the help dialog and clears the saved settings', async () => {
    await openPage();
    await press('How to set up your own Backup API');
    await waitFor(() => expect(field('Your API secret').value).toMatch(/^[A-Za-z0-9_-]{43}$/));
    const generated = field('Your API secret').value;
    expect(host.secrets.get('customSync:generatedSecret')).toBe(generated);
    // The dialog's footer button, not its frame's close icon.
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!));
    await press('Clear Saved Settings');
    await screen.findByText('Custom server settings cleared');
    expect(host.secrets.get('customSync:generatedSecret')).toBe(generated);
  });

  it('the automatic-backup switch is offered only while signed in', async () => {
    await openPage();
    expect((screen.getByRole('checkbox', { name: 'Auto Backup' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
