import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { lazy, useEffect } from 'react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { MainLayout } from './MainLayout';
import { StorageProvider, useStorage } from '../storage/StorageProvider';
import { defaultFeatures, FeaturesContext, type ShellFeatures } from './features';
import type { ConnectionSidebarProps, TerminalProps } from './featureSlots';
import type { Connection } from './records';

const conn = (id: string, name = id.toUpperCase()) =>
  ({ id, name, host: `${id}.example`, port: 22, username: 'me', created_at: '', updated_at: '' }) as Connection;
const A = conn('a');
const B = conn('b');
const C = conn('c');

let sidebarMounts = 0;

function FakeSidebar({ onSelect, onConnect, onOpenLocalTerminal, sessionMap }: ConnectionSidebarProps) {
  const { updateConnection, deleteConnection } = useStorage();
  useEffect(() => {
    sidebarMounts += 1;
  }, []);
  return (
    <div data-testid="sidebar">
      <button onClick={() => void updateConnection('a', { name: 'A2', host: 'new.example', password: 'new' })}>edit a</button>
      <button onClick={() => void deleteConnection('a')}>delete a</button>
      {[A, B, C].map((c) => (
        <span key={c.id}>
          <button onClick={() => onSelect(c)}>select {c.id}</button>
          <button onClick={() => onConnect(c, true)}>connect {c.id}</button>
        </span>
      ))}
      <button onClick={() => onSelect(null)}>deselect</button>
      <button onClick={onOpenLocalTerminal}>Local Terminal</button>
      <output data-testid="session-map">{JSON.stringify(sessionMap)}</output>
    </div>
  );
}

let reportState: TerminalProps['onStateChange'];
const actions = { connect: vi.fn(), disconnect: vi.fn(), toggleSidebar: vi.fn(), cancelReconnect: vi.fn() };
let mounts = 0;

// Only C's view hands its actions to the layout, as the real view does.
const viewOfC = { ...actions, disconnect: vi.fn() };

function FakeTerminal({ connection, onSessionChange, onStateChange, onActions, autoConnect, isLocal }: TerminalProps) {
  useEffect(() => {
    mounts += 1;
  }, []);
  useEffect(() => {
    if (connection.id === 'c') onActions?.(viewOfC);
  }, [connection.id, onActions]);
  reportState = onStateChange ?? reportState;
  return (
    <div data-testid={`terminal-${connection.id}`}>
      <span>auto:{String(autoConnect)} local:{String(isLocal)}</span>
      <span data-testid={`record-${connection.id}`}>{`${connection.name} ${connection.host} ${connection.password ?? '-'}`}</span>
      <button onClick={() => onSessionChange(`sess-${connection.id}`)}>start {connection.id}</button>
    </div>
  );
}

const features: ShellFeatures = {
  ...defaultFeatures,
  ConnectionSidebar: FakeSidebar,
  Terminal: lazy(async () => ({ default: FakeTerminal })),
  pages: {
    portForwarding: null,
    keychain: null,
    settings: lazy(async () => ({ default: () => <h1>settings page</h1> })),
    oauthTest: null,
  },
};

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

// The saved list behind the layout: A, B and C as the fake sidebar offers them.
function memoryBackend() {
  let connections: Connection[] = [{ ...A, password: 'old' }, B, C];
  return {
    loadConnections: async () => connections,
    saveConnections: async (list: Connection[]) => {
      connections = list;
    },
    loadKeychain: async () => [],
    saveKeychain: async () => {},
    loadPortForwards: async () => [],
    savePortForwards: async () => {},
  };
}

function renderLayout(path = '/') {
  return render(
    <FeaturesContext.Provider value={features}>
      <StorageProvider backend={memoryBackend()}>
        <MemoryRouter initialEntries={[path]}>
          <MainLayout />
          <Where />
        </MemoryRouter>
      </StorageProvider>
    </FeaturesContext.Provider>,
  );
}

const click = (name: string | RegExp) => act(async () => fireEvent.click(screen.getAllByRole('button', { name })[0]!));
const tabs = () => screen.queryAllByRole('tab');
const activeTab = () => tabs().find((t) => t.getAttribute('data-active') === 'true')?.textContent ?? null;
const visibleTerminal = () =>
  screen
    .queryAllByTestId(/^terminal-layer-/)
    .find((layer) => layer.style.display !== 'none')
    ?.getAttribute('data-testid');

describe('MainLayout', () => {
  beforeEach(() => {
    host.reset();
    mounts = 0;
    sidebarMounts = 0;
    reportState = undefined;
  });

  it('shows the empty card, then the selected connection, and opens one tab per connection', async () => {
    renderLayout();
    expect(screen.getByText('Select a connection to start')).toBeTruthy();
    await click('select a');
    await click('select a');
    expect(tabs()).toHaveLength(1);
    expect(await screen.findByText('auto:false local:false')).toBeTruthy();
    await click('connect a');
    expect(tabs()).toHaveLength(1);
    expect(screen.getByText('auto:true local:false')).toBeTruthy();
  });

  it('tells the user when the saved host keys were reset, on any page', async () => {
    renderLayout('/settings');
    await waitFor(() => expect(host.listenerCount('known-hosts-reset')).toBe(1));
    act(() => host.emit('known-hosts-reset', { copy_path: '/d/known_hosts.json.unreadable-20260101T000000' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'Saved host keys could not be read and were reset. The damaged file was kept as /d/known_hosts.json.unreadable-20260101T000000.',
    );
  });

  it('closing tabs moves the active tab by the closing rule and ends on the details card', async () => {
    renderLayout();
    await click('select a');
    await click('select b');
    await click('select c');
    await act(async () => fireEvent.click(tabs()[1]!));
    expect(activeTab()).toBe('B');
    await click('Close A');
    expect(tabs().map((t) => t.textContent)).toEqual(['B', 'C']);
    expect(activeTab()).toBe('C');
    await click('Close C');
    expect(activeTab()).toBe('B');
    await waitFor(() => expect(visibleTerminal()).toBe('terminal-layer-b'));
    await click('Close B');
    expect(tabs()).toHaveLength(0);
    // The last selection was C: its details card shows.
    expect(screen.getByRole('heading', { name: 'C' })).toBeTruthy();
    await click('deselect');
    expect(screen.getByText('Select a connection to start')).toBeTruthy();
  });

  it('Enter on a close control closes that tab without activating it', async () => {
    renderLayout();
    await click('select a');
    await click('select b');
    expect(activeTab()).toBe('B');
    const closeA = screen.getByRole('button', { name: 'Close A' });
    closeA.focus();
    await act(async () => fireEvent.keyDown(closeA, { key: 'Enter' }));
    expect(tabs().map((t) => t.textContent)).toEqual(['B']);
    expect(activeTab()).toBe('B');
  });

  it('records sessions, stores the detected OS and disconnects on close', async () => {
    host.on('ssh_get_os_type', () => 'ubuntu');
    host.on('ssh_disconnect', () => null);
    const updates = vi.fn();
    const resizes = vi.fn();
    window.addEventListener('localStorageUpdated', updates);
    window.addEventListener('resize', resizes);
    try {
      renderLayout();
      await click('select a');
      await screen.findByRole('button', { name: 'start a' });
      await click('start a');
      await waitFor(() => expect(localStorage.getItem('conn:os:a')).toBe('ubuntu'));
      expect(host.callsOf('ssh_get_os_type')).toEqual([{ sessionId: 'sess-a', session_id: 'sess-a' }]);
      expect(updates).toHaveBeenCalledTimes(1);
      await waitFor(() => expect(resizes).toHaveBeenCalled());
      expect(screen.getByTestId('session-map').textContent).toBe('{"a":true}');
      await click('Close A');
      expect(host.callsOf('ssh_disconnect')).toEqual([{ session_id: 'sess-a', sessionId: 'sess-a' }]);
      expect(screen.getByTestId('session-map').textContent).toBe('{"a":false}');
    } finally {
      window.removeEventListener('localStorageUpdated', updates);
      window.removeEventListener('resize', resizes);
    }
  });

  it('a view that gives its actions ends its own session when its tab closes', async () => {
    viewOfC.disconnect.mockImplementation(async () => undefined);
    renderLayout();
    await click('select c');
    await click('connect c');
    await screen.findByRole('button', { name: 'start c' });
    await click('start c');
    await click('Close C');
    expect(viewOfC.disconnect).toHaveBeenCalledTimes(1);
    expect(host.callsOf('ssh_disconnect')).toEqual([]);
    expect(tabs()).toEqual([]);
    expect(screen.getByTestId('session-map').textContent).toBe('{"c":false}');
  });

  it('a tab that never connected closes without a disconnect; a failed disconnect still closes', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('ssh_get_os_type', () => null);
    host.on('local_disconnect', () => {
      throw 'Local session not found: x';
    });
    renderLayout();
    await click('select a');
    await click('Close A');
    expect(host.callsOf('ssh_disconnect')).toEqual([]);
    await click('Local Terminal');
    expect(tabs().map((t) => t.textContent)).toEqual(['Local Terminal']);
    await screen.findByRole('button', { name: /^start local-/ });
    await click(/^start local-/);
    await click('Close Local Terminal');
    expect(tabs()).toHaveLength(0);
    expect(host.callsOf('local_disconnect')).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('Error disconnecting session on tab close:', 'Local session not found: x');
    expect(localStorage.length).toBe(0);
  });

  it('opens a new local tab on every click, each with its own id', async () => {
    renderLayout();
    await click('Local Terminal');
    await click('Local Terminal');
    expect(tabs().map((t) => t.textContent)).toEqual(['Local Terminal', 'Local Terminal']);
    const layers = await screen.findAllByTestId(/^terminal-layer-local-/);
    expect(new Set(layers.map((l) => l.getAttribute('data-testid'))).size).toBe(2);
    expect(screen.getAllByText('auto:true local:true')).toHaveLength(2);
  });

  it('keeps terminals mounted while a page is shown', async () => {
    renderLayout();
    await click('select a');
    await screen.findByTestId('terminal-a');
    await click('Settings');
    expect(screen.getByTestId('path').textContent).toBe('/settings');
    expect(await screen.findByText('settings page')).toBeTruthy();
    expect(screen.getByTestId('terminal-a')).toBeTruthy();
    expect(screen.getByTestId('connection-view').className).toBe('hidden');
    await click('Connections');
    expect(screen.queryByText('settings page')).toBeNull();
    expect(mounts).toBe(1);
  });

  it('keeps the connection sidebar mounted, only hidden, while another page is shown', async () => {
    renderLayout();
    const column = screen.getByTestId('sidebar-column');
    expect(column.className).toBe('hidden lg:flex');
    await click('Settings');
    expect(await screen.findByText('settings page')).toBeTruthy();
    expect(screen.getByTestId('sidebar-column')).toBe(column);
    expect(column.className).toBe('hidden');
    await click('Connections');
    expect(column.className).toBe('hidden lg:flex');
    expect(sidebarMounts).toBe(1);
  });

  it('an open tab and the details card follow edits of the saved connection; a deleted one keeps its record', async () => {
    renderLayout();
    await click('select a');
    await waitFor(() => expect(screen.getByTestId('record-a').textContent).toBe('A a.example old'));
    await click('edit a');
    await waitFor(() => expect(screen.getByTestId('record-a').textContent).toBe('A2 new.example new'));
    expect(tabs().map((t) => t.textContent)).toEqual(['A2']);
    await click('Close A2');
    // The selection was made before the edit; the card shows the saved record all the same.
    expect(screen.getByRole('heading', { name: 'A2' })).toBeTruthy();
    expect(screen.getByText('new.example')).toBeTruthy();
    await click('select b');
    await click('select a');
    await click('delete a');
    await waitFor(() => expect(screen.getByTestId('record-a').textContent).toBe('A a.example -'));
    expect(tabs().map((t) => t.textContent)).toEqual(['B', 'A']);
  });

  it.each([
    ['/oauth-test', 'Connections', false],
    ['/', 'Connections', true],
    ['/keychain', 'Keychain', false],
    ['/no-such-page', 'Connections', false],
  ])('on %s the %s tab is highlighted; sidebar button shown: %s', async (path, label, button) => {
    renderLayout(path);
    const nav = screen.getByRole('navigation');
    const active = within(nav)
      .getAllByRole('button')
      .filter((b) => b.getAttribute('data-active') === 'true');
    expect(active.map((b) => b.textContent)).toEqual([label]);
    expect(screen.queryByRole('button', { name: 'Open connections sidebar' }) !== null).toBe(button);
  });

  it('offers no sidebar button while the build has no connection sidebar', () => {
    render(
      <FeaturesContext.Provider value={{ ...features, ConnectionSidebar: null }}>
        <StorageProvider backend={memoryBackend()}>
          <MemoryRouter initialEntries={['/']}>
            <MainLayout />
          </MemoryRouter>
        </StorageProvider>
      </FeaturesContext.Provider>,
    );
    expect(screen.queryByRole('button', { name: 'Open connections sidebar' })).toBeNull();
    expect(screen.getByText('Select a connection to start')).toBeTruthy();
  });

  it('navigates from /oauth-test to / through the Connections tab', async () => {
    renderLayout('/oauth-test');
    await click('Connections');
    expect(screen.getByTestId('path').textContent).toBe('/');
  });

  it('the sidebar button toggles the overlay, and its backdrop closes it', async () => {
    renderLayout();
    expect(screen.queryByTestId('sidebar-overlay')).toBeNull();
    await click('Open connections sidebar');
    expect(screen.getByTestId('sidebar-overlay')).toBeTruthy();
    await click('Close connections sidebar');
    expect(screen.queryByTestId('sidebar-overlay')).toBeNull();
    await click('Open connections sidebar');
    await act(async () =>
      fireEvent.click(within(screen.getByTestId('sidebar-overlay')).getByRole('button', { name: 'select b' })),
    );
    expect(screen.queryByTestId('sidebar-overlay')).toBeNull();
    expect(tabs().map((t) => t.textContent)).toEqual(['B']);
  });

  it('shows the active terminal toolbar from its reported state', async () => {
    renderLayout();
    await click('select a');
    await screen.findByTestId('terminal-a');
    const report = (state: Partial<Parameters<NonNullable<TerminalProps['onStateChange']>>[0]>) =>
      act(async () =>
        reportState!(
          { isConnected: false, isConnecting: false, connectionStatus: 'disconnected', sidebarOpen: false, ...state },
          actions,
        ),
      );
    await report({});
    await click('Connect');
    expect(actions.connect).toHaveBeenCalledTimes(1);
    await report({ connectionStatus: 'reconnecting' });
    expect((screen.getByRole('button', { name: 'Reconnecting' }) as HTMLButtonElement).disabled).toBe(true);
    await click('Cancel');
    expect(actions.cancelReconnect).toHaveBeenCalledTimes(1);
    await report({ isConnected: true, connectionStatus: 'connected', sidebarOpen: true });
    await click('Disconnect');
    expect(actions.disconnect).toHaveBeenCalledTimes(1);
    await click('Hide sidebar');
    expect(actions.toggleSidebar).toHaveBeenCalledTimes(1);
  });
});
