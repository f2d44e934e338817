import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import { hostTokenServices } from '../../account/hostTokenServices';
import { createTokenStore } from '../../account/tokenStoreCore';
import { openSettingsPage } from '../../test/settingsPage';

const USER = { id: '1234', email: 'john.doe99@example.com', name: 'John Doe', picture: 'https://lh3.example/p.png' };
let file: unknown;

async function openPage() {
  await openSettingsPage({ tokens: createTokenStore(hostTokenServices()) });
}

const account = () => within(screen.getByRole('region', { name: 'Account' }));
const press = (name: string) => act(async () => fireEvent.click(account().getByRole('button', { name })));
// jsdom has no AnimationEvent: a plain event carrying the animation's name.
const animationEnd = (element: Element, animationName: string) =>
  act(() => void fireEvent(element, Object.assign(new Event('animationend', { bubbles: true }), { animationName })));
const cloudSwitch = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;

describe('Settings: the Account section', () => {
  beforeEach(() => {
    host.reset();
    file = null;
    host.on('storage_load_tokens', () => file);
    host.on('storage_save_tokens', (args) => ((file = args.tokens), null));
    host.on('storage_load_connections', () => []);
    host.on('storage_load_keychain', () => []);
    host.on('get_device_user_id', () => 'dev-1');
    host.on('start_oauth_flow', () => ({ url: 'https://accounts.google.com/auth', state: 's' }));
    host.on('plugin:opener|open_url', () => null);
    host.on('wait_for_oauth_callback', () => ['c', 's']);
    host.on('exchange_oauth_code', () => ({ tokens: { access_token: 'at', refresh_token: 'rt', expires_in: 3599 }, user: USER }));
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });

  it('signs in: picture, name, e-mail and Connected, and the cloud switches open up; sign-out closes them again', async () => {
    await openPage();
    expect(account().getByText('Sign in to enable cloud backup and sync')).toBeTruthy();
    expect(cloudSwitch('Delete cloud backup on uninstall').disabled).toBe(true);
    expect(cloudSwitch('Auto Backup').disabled).toBe(true);
    await waitFor(() => expect((account().getByRole('button', { name: 'Sign in with Google' }) as HTMLButtonElement).disabled).toBe(false));

    await press('Sign in with Google');
    await waitFor(() => expect(account().getByText('Connected')).toBeTruthy());
    expect((account().getByRole('img') as HTMLImageElement).src).toBe(USER.picture);
    expect(account().getByTestId('account-name').textContent).toBe('John Doe');
    expect(account().getByTestId('account-email').textContent).toBe('john.doe99@example.com');
    expect(cloudSwitch('Delete cloud backup on uninstall').disabled).toBe(false);
    expect(cloudSwitch('Auto Backup').disabled).toBe(false);

    await act(async () => fireEvent.click(cloudSwitch('Delete cloud backup on uninstall')));
    expect(host.memory.get('settings.json')?.get('deleteCloudBackupOnUninstall')).toBe(true);

    await press('Sign Out');
    await waitFor(() => expect(account().getByRole('button', { name: 'Sign in with Google' })).toBeTruthy());
    expect(cloudSwitch('Delete cloud backup on uninstall').disabled).toBe(true);
    expect(file).toEqual({ accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: null });
  });

  it('without a picture the avatar is the first letter of the name, or U', async () => {
    localStorage.setItem('user', JSON.stringify({ id: '1', email: 'a@b.c', name: 'zoe' }));
    file = { accessToken: 'at', refreshToken: null, expiresAt: null, bridgeToken: null };
    await openPage();
    await waitFor(() => expect(account().getByText('Z')).toBeTruthy());
  });

  it('the sign-in highlight plays to its end once a run: again after a visit cut short, not after it ended', async () => {
    const signIn = () => account().getByRole('button', { name: 'Sign in with Google' });
    const highlighted = () => signIn().classList.contains('sign-in-highlight');
    await openPage();
    expect(highlighted()).toBe(true);
    // Another animation inside the button (its spinner) ending is not the highlight's end.
    animationEnd(signIn(), 'spin');
    expect(highlighted()).toBe(true);
    cleanup();

    await openPage();
    expect(highlighted()).toBe(true);
    animationEnd(signIn(), 'app-sheen');
    expect(highlighted()).toBe(false);
    cleanup();

    await openPage();
    expect(highlighted()).toBe(false);
  });

  it('a failed sign-in is shown as the page notice, and a new attempt removes it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('wait_for_oauth_callback', () => {
      throw 'OAuth callback timeout';
    });
    await openPage();
    await waitFor(() => expect((account().getByRole('button', { name: 'Sign in with Google' }) as HTMLButtonElement).disabled).toBe(false));
    await press('Sign in with Google');
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('OAuth authentication failed: OAuth callback timeout'));
    host.on('wait_for_oauth_callback', () => ['c', 's']);
    await press('Sign in with Google');
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(account().getByText('Connected')).toBeTruthy();
  });

  it('while the browser is out the section says so; Cancel ends the wait quietly and a new sign-in works', async () => {
    // The back end's wait ends once its sign-in is cancelled.
    let endWait: (error: string) => void = () => {};
    host.on('wait_for_oauth_callback', () => new Promise((_resolve, reject) => (endWait = reject)));
    host.on('cancel_oauth_flow', () => (endWait('OAuth sign-in was cancelled'), null));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openPage();
    await waitFor(() => expect((account().getByRole('button', { name: 'Sign in with Google' }) as HTMLButtonElement).disabled).toBe(false));
    await press('Sign in with Google');
    await waitFor(() => expect(account().getByRole('status').textContent).toContain('Continue in your browser'));
    expect(host.callsOf('wait_for_oauth_callback')).toEqual([{ timeoutSeconds: 60, state: 's' }]);

    await press('Cancel');
    await waitFor(() => expect(account().getByRole('button', { name: 'Sign in with Google' })).toBeTruthy());
    expect(host.callsOf('cancel_oauth_flow')).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(host.callsOf('exchange_oauth_code')).toEqual([]);
    expect(account().queryByText('Connected')).toBeNull();

    host.on('wait_for_oauth_callback', () => ['c', 's']);
    await press('Sign in with Google');
    await waitFor(() => expect(account().getByText('Connected')).toBeTruthy());
  });
});
