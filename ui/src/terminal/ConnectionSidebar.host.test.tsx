import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { ConnectionSidebarView, type CloudSync, type ConnectionSidebarViewProps, type SharingDialogs } from './ConnectionSidebar';
import { StorageProvider } from '../storage/StorageProvider';
import type { ActionResult } from '../shell/actionResult';
import type { Connection } from '../shell/records';
import { deferred } from '../test/deferred';

const conn = (id: string, name: string, extra: Partial<Connection> = {}): Connection => ({
  id,
  name,
  host: `${id}.example`,
  port: 22,
  username: 'root',
  password: 'pw',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
  ...extra,
});

let onDisk: Connection[];

function renderSidebar(props: Partial<ConnectionSidebarViewProps> = {}) {
  const handlers = { onSelect: vi.fn(), onConnect: vi.fn(), onOpenLocalTerminal: vi.fn() };
  const all: ConnectionSidebarViewProps = {
    ...handlers,
    sessionMap: {},
    connectionSessions: new Map(),
    ...props,
  };
  const tree = (p: ConnectionSidebarViewProps) => (
    <StorageProvider>
      <ConnectionSidebarView {...p} />
    </StorageProvider>
  );
  const view = render(tree(all));
  return { ...handlers, view, rerender: (more: Partial<ConnectionSidebarViewProps>) => view.rerender(tree({ ...all, ...more })) };
}

const loaded = () => waitFor(() => expect(screen.queryByText('Loading connections...')).toBeNull());
const entries = () => within(screen.getByRole('list', { name: 'Connections' })).getAllByRole('listitem');
const entry = (name: string) => entries().find((li) => li.querySelector(`[title="${name}"]`))!;
const iconOf = (name: string) => entry(name).querySelector('img')?.getAttribute('src') ?? 'server';
const click = (element: Element) => act(async () => fireEvent.click(element));
const button = (name: string) => screen.getByRole('button', { name });

beforeEach(() => {
  host.reset();
  onDisk = [conn('c1', 'prod'), conn('c2', 'dev')];
  host.on('storage_load_connections', () => onDisk);
  host.on('storage_load_keychain', () => []);
  host.on('storage_load_port_forwards', () => []);
  host.on('storage_save_connections', (a) => void (onDisk = a.connections as Connection[]));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('list', () => {
  it('shows the loading text until the first load ends', async () => {
    const answer = deferred<Connection[]>();
    host.on('storage_load_connections', () => answer.promise);
    renderSidebar();
    expect(screen.getByText('Loading connections...')).toBeTruthy();
    await act(async () => answer.resolve([conn('c1', 'prod')]));
    expect(screen.queryByText('Loading connections...')).toBeNull();
    expect(entries()).toHaveLength(1);
  });

  it('a failed load says why where the list is, keeps the file, and Try Again loads it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_load_connections', () => {
      throw 'Failed to read connections file: Permission denied';
    });
    renderSidebar();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Your saved connections could not be loaded');
    expect(alert.textContent).toContain('Failed to read connections file: Permission denied');
    expect(alert.textContent).toContain('"connections.enc"');
    // Not the invitation to a first connection: the list is not empty, it is unknown.
    expect(screen.queryByText('No connections yet')).toBeNull();
    host.on('storage_load_connections', () => onDisk);
    await click(within(alert).getByRole('button', { name: 'Try Again' }));
    await waitFor(() => expect(entries()).toHaveLength(2));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(host.callsOf('storage_save_connections')).toEqual([]);
  });

  it('shows the empty state, whose button opens a new connection', async () => {
    onDisk = [];
    renderSidebar();
    await loaded();
    expect(screen.getByText('No connections yet')).toBeTruthy();
    expect(screen.getByText('Create your first saved server connection to start a terminal session.')).toBeTruthy();
    await click(button('Add Connection'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.getByText('New Connection')).toBeTruthy();
  });

  it('orders by name, equal names keeping the store order, with the count in the badge', async () => {
    onDisk = [
      conn('c1', 'web'),
      conn('c2', 'db', { host: 'first.example' }),
      conn('c3', 'api'),
      conn('c4', 'db', { host: 'second.example' }),
      conn('c5', ''),
    ];
    renderSidebar();
    await loaded();
    expect(entries().map((li) => li.querySelector('[title$=":22"]')!.textContent)).toEqual([
      'root@c5.example:22',
      'root@c3.example:22',
      'root@first.example:22',
      'root@second.example:22',
      'root@c1.example:22',
    ]);
    expect(screen.getByText('CONN').nextSibling!.textContent).toBe('5');
  });

  it('labels online connections from the session map', async () => {
    const { rerender } = renderSidebar({ sessionMap: { c1: true, c2: false } });
    await loaded();
    expect(within(entry('prod')).getByText('ONL')).toBeTruthy();
    expect(within(entry('dev')).getByText('OFL')).toBeTruthy();
    rerender({ sessionMap: {} });
    expect(within(entry('prod')).getByText('OFL')).toBeTruthy();
  });

  it('a click selects and a double click connects', async () => {
    const { onSelect, onConnect } = renderSidebar();
    await loaded();
    const main = within(entry('prod')).getByRole('button', { pressed: false });
    await click(main);
    expect(onSelect).toHaveBeenCalledWith(onDisk[0]);
    expect(entry('prod').getAttribute('data-selected')).toBe('true');
    await act(async () => fireEvent.doubleClick(main));
    expect(onConnect).toHaveBeenCalledWith(onDisk[0], true);
  });

  it('offers "Local Terminal" only when the layout gives it', async () => {
    const { onOpenLocalTerminal } = renderSidebar();
    await loaded();
    await click(button('Local Terminal'));
    expect(onOpenLocalTerminal).toHaveBeenCalledTimes(1);
    renderSidebar({ onOpenLocalTerminal: undefined });
    expect(screen.getAllByRole('button', { name: 'Local Terminal' })).toHaveLength(1);
  });
});

describe('OS icons', () => {
  it.each([
    ['debian', '/os-icons/debian.svg'],
    ['arch', '/os-icons/archlinux.svg'],
    ['alpine', 'server'],
    ['linux', 'server'],
  ])('a stored %s shows %s', async (os, shown) => {
    localStorage.setItem('conn:os:c1', os);
    renderSidebar();
    await loaded();
    expect(iconOf('prod')).toBe(shown);
    expect(iconOf('dev')).toBe('server');
  });

  it('an "ssh-os-detected" event replaces the icon of the connection with that session and stores it', async () => {
    localStorage.setItem('conn:os:c1', 'debian');
    renderSidebar({ connectionSessions: new Map([['c2', 's2'], ['c1', 's1']]) });
    await loaded();
    await act(async () => host.emit('ssh-os-detected', { os_type: 'ubuntu', session_id: 's1' }));
    expect(iconOf('prod')).toBe('/os-icons/ubuntu.svg');
    expect(localStorage.getItem('conn:os:c1')).toBe('ubuntu');
    expect(iconOf('dev')).toBe('server');
  });

  it('keeps a detection that comes before its session is recorded until it is', async () => {
    const { rerender } = renderSidebar();
    await loaded();
    await act(async () => host.emit('ssh-os-detected', { os_type: 'fedora', session_id: 's2' }));
    expect(iconOf('dev')).toBe('server');
    expect(localStorage.getItem('conn:os:c2')).toBeNull();
    rerender({ connectionSessions: new Map([['c2', 's2']]) });
    expect(iconOf('dev')).toBe('/os-icons/fedora.svg');
    expect(localStorage.getItem('conn:os:c2')).toBe('fedora');
    // Used once: a later session of another connection does not pick it up.
    rerender({ connectionSessions: new Map([['c1', 's2']]) });
    expect(iconOf('prod')).toBe('server');
  });

  it('a storage update adds stored OS ids only where none is shown', async () => {
    localStorage.setItem('conn:os:c1', 'debian');
    renderSidebar();
    await loaded();
    localStorage.setItem('conn:os:c1', 'centos');
    localStorage.setItem('conn:os:c2', 'macos');
    await act(async () => window.dispatchEvent(new CustomEvent('localStorageUpdated')));
    expect(iconOf('prod')).toBe('/os-icons/debian.svg');
    expect(iconOf('dev')).toBe('/os-icons/macos.svg');
  });

  it('ends its subscriptions when it goes away', async () => {
    const { view } = renderSidebar({ connectionSessions: new Map([['c1', 's1']]) });
    await loaded();
    view.unmount();
    host.emit('ssh-os-detected', { os_type: 'ubuntu', session_id: 's1' });
    expect(localStorage.getItem('conn:os:c1')).toBeNull();
  });
});

describe('actions menu', () => {
  function placeButton(name: string, rect: Partial<DOMRect>) {
    const target = button(`Open actions for ${name}`);
    target.getBoundingClientRect = () => ({ top: 0, left: 0, bottom: 0, right: 0, width: 0, height: 0, x: 0, y: 0, ...rect }) as DOMRect;
    return target;
  }

  it.each([
    [{ bottom: 50, right: 400 }, { top: '56px', left: '224px' }],
    [{ bottom: 80, right: 100 }, { top: '86px', left: '12px' }],
  ])('opens below the button at %o without selecting', async (rect, place) => {
    const { onSelect } = renderSidebar();
    await loaded();
    await click(placeButton('prod', rect));
    const menu = screen.getByRole('menu');
    expect({ top: menu.style.top, left: menu.style.left }).toEqual(place);
    expect(onSelect).not.toHaveBeenCalled();
    await click(button('Close menu'));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('"Edit" opens the dialog on that connection', async () => {
    renderSidebar();
    await loaded();
    await click(button('Open actions for dev'));
    await click(screen.getByRole('menuitem', { name: 'Edit' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByText('Edit Connection')).toBeTruthy();
    expect((screen.getByLabelText('Host') as HTMLInputElement).value).toBe('c2.example');
  });

  it('deleting the selected connection asks first, then clears the selection', async () => {
    const { onSelect } = renderSidebar();
    await loaded();
    await click(within(entry('prod')).getAllByRole('button')[0]!);
    await click(button('Open actions for prod'));
    await click(screen.getByRole('menuitem', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Delete Connection')).toBeTruthy();
    expect(within(dialog).getByText('Are you sure you want to delete "prod"?')).toBeTruthy();
    await click(within(dialog).getByRole('button', { name: 'Confirm' }));
    expect(onDisk.map((c) => c.id)).toEqual(['c2']);
    expect(onSelect).toHaveBeenLastCalledWith(null);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(entries()).toHaveLength(1);
  });

  it('deleting another connection keeps the selection; cancelling deletes nothing', async () => {
    const { onSelect } = renderSidebar();
    await loaded();
    await click(within(entry('prod')).getAllByRole('button')[0]!);
    await click(button('Open actions for dev'));
    await click(screen.getByRole('menuitem', { name: 'Delete' }));
    await click(button('Cancel'));
    expect(onDisk).toHaveLength(2);
    await click(button('Open actions for dev'));
    await click(screen.getByRole('menuitem', { name: 'Delete' }));
    await click(button('Confirm'));
    expect(onDisk.map((c) => c.id)).toEqual(['c1']);
    expect(onSelect).not.toHaveBeenCalledWith(null);
    expect(entry('prod').getAttribute('data-selected')).toBe('true');
  });

  it('a failed deletion leaves the confirmation open and the list unchanged', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('storage_save_connections', () => Promise.reject('Failed to write connections file: denied'));
    renderSidebar();
    await loaded();
    await click(button('Open actions for prod'));
    await click(screen.getByRole('menuitem', { name: 'Delete' }));
    await click(button('Confirm'));
    expect(screen.getByText('Are you sure you want to delete "prod"?')).toBeTruthy();
    expect(entries()).toHaveLength(2);
  });

  it('without the sharing dialogs there is no import, export or share entry', async () => {
    renderSidebar();
    await loaded();
    for (const name of ['Import connections from file', 'Export connections to file', 'Share connections', 'Sync to Cloud']) {
      expect(screen.queryByRole('button', { name })).toBeNull();
    }
    await click(button('Open actions for prod'));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Edit', 'Delete']);
  });
});

describe('sharing and sync', () => {
  const opened: { dialog: string; preselectedId?: string | null }[] = [];
  const sharing: SharingDialogs = {
    ShareFileExportDialog: ({ open, preselectedId }) => (open ? (opened.push({ dialog: 'export', preselectedId }), null) : null),
    ShareFileImportDialog: ({ open, onImported }) =>
      open ? <button onClick={() => onImported('Imported 2 connections')}>finish import</button> : null,
    ShareToUserDialog: ({ open, preselectedId, onShared }) =>
      open ? <button onClick={() => onShared(`Shared 1 connection with bob (${preselectedId})`)}>finish share</button> : null,
    SharedInboxDialog: ({ open }) => (open ? (opened.push({ dialog: 'inbox' }), null) : null),
  };

  beforeEach(() => {
    opened.length = 0;
  });

  it('export and "Share Conn" are disabled with an empty list, import is not', async () => {
    onDisk = [];
    renderSidebar({ sharing });
    await loaded();
    expect((button('Export connections to file') as HTMLButtonElement).disabled).toBe(true);
    expect((button('Import connections from file') as HTMLButtonElement).disabled).toBe(false);
    await click(button('Share connections'));
    expect((screen.getByRole('menuitem', { name: 'Share Conn' }) as HTMLButtonElement).disabled).toBe(true);
    await click(screen.getByRole('menuitem', { name: 'Check Shared Conn' }));
    expect(opened).toContainEqual({ dialog: 'inbox' });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('the header export has no preselection, the menu export preselects its connection', async () => {
    renderSidebar({ sharing });
    await loaded();
    await click(button('Export connections to file'));
    expect(opened.at(-1)).toEqual({ dialog: 'export', preselectedId: null });
    await click(button('Open actions for dev'));
    await click(screen.getByRole('menuitem', { name: 'Export' }));
    expect(opened.at(-1)).toEqual({ dialog: 'export', preselectedId: 'c2' });
  });

  it('a summary from an import or a share is a success notice that goes after three seconds', async () => {
    renderSidebar({ sharing });
    await loaded();
    await click(button('Import connections from file'));
    vi.useFakeTimers();
    await click(button('finish import'));
    expect(screen.getByRole('status').textContent).toBe('Imported 2 connections');
    await click(button('Open actions for prod'));
    await click(screen.getByRole('menuitem', { name: 'Share Conn' }));
    await click(button('finish share'));
    expect(screen.getByRole('status').textContent).toBe('Shared 1 connection with bob (c1)');
    await act(async () => vi.advanceTimersByTime(3000));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('"Sync to Cloud" is absent while signed out', async () => {
    renderSidebar({ cloudSync: { isAuthenticated: false, syncNow: vi.fn() } });
    await loaded();
    expect(screen.queryByRole('button', { name: 'Sync to Cloud' })).toBeNull();
  });

  it.each<[string, () => Promise<ActionResult>, string, string]>([
    ['success', async () => ({ success: true, type: 'success', message: 'Data synced successfully' }), 'status', 'Data synced successfully'],
    ['a failure with its cause', async () => ({ success: false, type: 'error', message: 'Sync failed', error: '403 Forbidden' }), 'alert', '403 Forbidden'],
    ['a failure with a message only', async () => ({ success: false, type: 'error', message: 'Not signed in' }), 'alert', 'Not signed in'],
    ['a bare failure', async () => ({ success: false, type: 'error', message: '' }), 'alert', 'Sync failed'],
    ['an exception', async () => Promise.reject(new Error('network down')), 'alert', 'network down'],
  ])('a sync ending in %s shows it', async (_case, syncNow, role, text) => {
    const cloudSync: CloudSync = { isAuthenticated: true, syncNow };
    renderSidebar({ cloudSync });
    await loaded();
    await click(button('Sync to Cloud'));
    await waitFor(() => expect(screen.getByRole(role).textContent).toBe(text));
    expect((button('Sync to Cloud') as HTMLButtonElement).disabled).toBe(false);
  });

  it('"Sync to Cloud" is disabled while a sync runs', async () => {
    const result = deferred<ActionResult>();
    renderSidebar({ cloudSync: { isAuthenticated: true, syncNow: () => result.promise } });
    await loaded();
    await click(button('Sync to Cloud'));
    expect((button('Sync to Cloud') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => result.resolve({ success: true, type: 'success', message: 'Data synced successfully' }));
    expect((button('Sync to Cloud') as HTMLButtonElement).disabled).toBe(false);
  });
});
