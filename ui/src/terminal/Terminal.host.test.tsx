import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { ThemeProvider, useThemeContext } from '../shell/ThemeProvider';
import { DEFAULT_DARK_THEME } from '../shell/themes';
import { StorageProvider } from '../storage/StorageProvider';
import type { TerminalActions, TerminalProps, TerminalState } from '../shell/featureSlots';
import type { Connection, SSHKey } from '../shell/records';
import { FakeWidget } from './fakeWidget';
import { TerminalView } from './TerminalView';

const web: Connection = {
  id: 'c1',
  name: 'web',
  host: 'web.example',
  port: 2222,
  username: 'ada',
  use_key: true,
  key_id: 'k1',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
};
const localRecord: Connection = { id: 'local-1', name: 'Local Terminal', host: 'localhost', port: 0, username: '', created_at: '', updated_at: '' };
const keychain: SSHKey[] = [{ id: 'k1', name: 'key', content: 'SINGLE', private_content: '', passphrase: 'secret', created_at: '' }];

const backend = {
  loadConnections: async () => [],
  saveConnections: async () => {},
  loadKeychain: async () => keychain,
  saveKeychain: async () => {},
  loadPortForwards: async () => [],
  savePortForwards: async () => {},
};

let widgets: FakeWidget[] = [];
const createWidget = () => {
  const widget = new FakeWidget();
  widgets.push(widget);
  return widget;
};
const lastWidget = () => widgets.at(-1)!;

/** The terminal area is in the document and its widget has been created (an effect later). */
async function shownWidget(name = 'Terminal: web') {
  const area = await screen.findByRole('group', { name });
  await waitFor(() => expect(widgets.length).toBeGreaterThan(0));
  return { area, widget: lastWidget() };
}

function DarkThemeButton() {
  const { setTheme } = useThemeContext();
  return <button onClick={() => setTheme(DEFAULT_DARK_THEME)}>go dark</button>;
}

function renderView(props: Partial<TerminalProps> = {}) {
  const reports: { state: TerminalState; actions: TerminalActions }[] = [];
  const sessions: (string | null)[] = [];
  const full: TerminalProps = {
    connection: web,
    sessionId: null,
    onSessionChange: (id) => sessions.push(id),
    onStateChange: (state, actions) => reports.push({ state, actions }),
    autoConnect: false,
    isLocal: false,
    ...props,
  };
  const result = render(
    <ThemeProvider>
      <StorageProvider backend={backend}>
        <TerminalView {...full} createWidget={createWidget} />
        <DarkThemeButton />
      </StorageProvider>
    </ThemeProvider>,
  );
  const actions = () => reports.at(-1)!.actions;
  const state = () => reports.at(-1)?.state;
  return { ...result, reports, sessions, actions, state };
}

const notifications = () => host.callsOf('plugin:notification|notify');
const storedHistory = () => (JSON.parse(localStorage.getItem('conn:history:id:c1') ?? '[]') as { cmd: string }[]).map((entry) => entry.cmd);

describe('Terminal view', () => {
  beforeEach(() => {
    host.reset();
    widgets = [];
    host.on('plugin:notification|is_permission_granted', () => true);
    host.on('plugin:notification|notify', () => null);
    host.on('ssh_resize_pty', () => null);
    host.on('local_resize_pty', () => null);
    host.on('ssh_disconnect', () => null);
    host.on('local_disconnect', () => null);
    host.on('ssh_send_data', () => null);
    host.on('local_send_data', () => null);
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });

  it('an SSH tab waits on its placeholder card until Connect', async () => {
    const view = renderView();
    expect(screen.getByRole('heading', { name: 'web' })).toBeTruthy();
    expect(screen.getByText('web.example:2222')).toBeTruthy();
    expect(screen.getByText('User: ada')).toBeTruthy();
    expect(screen.getByText('Click Connect to establish SSH connection')).toBeTruthy();
    await waitFor(() => expect(view.state()).toEqual({ isConnected: false, isConnecting: false, connectionStatus: 'disconnected', sidebarOpen: false }));
    expect(Object.keys(view.actions()).sort()).toEqual(['cancelReconnect', 'connect', 'disconnect', 'toggleSidebar']);
    expect(host.callsOf('ssh_connect')).toEqual([]);
  });

  it('long names, hosts and users without spaces are cut and whole on hover', async () => {
    const long = 'x'.repeat(300);
    renderView({ connection: { ...web, name: `n${long}`, host: `h${long}.example`, username: `u${long}` } });
    const heading = screen.getByRole('heading', { name: `n${long}` });
    expect(heading.className).toContain('truncate');
    expect(heading.getAttribute('title')).toBe(`n${long}`);
    for (const text of [`h${long}.example:2222`, `User: u${long}`]) {
      const line = screen.getByText(text);
      expect(line.className).toContain('truncate');
      expect(line.getAttribute('title')).toBe(text);
    }
  });

  it('connects with the keychain secrets and shows the output of its session', async () => {
    host.on('ssh_connect', () => 'sess-1');
    const view = renderView();
    // The keychain is loaded before the user gets to press Connect.
    await waitFor(() => expect(host.calls.length).toBeGreaterThan(0));
    await act(async () => view.actions().connect());
    const [args] = host.callsOf('ssh_connect');
    expect(args).toMatchObject({ cols: 80, rows: 24, connection: { id: 'c1', private_key: 'SINGLE', password: 'secret' } });
    expect(view.sessions).toEqual(['sess-1']);
    await shownWidget();
    expect(view.state()).toMatchObject({ isConnected: true, connectionStatus: 'connected' });
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: 'Welcome\r\n$ ' }));
    act(() => host.emit('terminal-data', { session_id: 'sess-2', data: 'not ours' }));
    expect(lastWidget().text).toBe('Welcome\r\n$ ');
    await waitFor(() => expect(notifications()).toEqual([{ title: 'Connected', body: 'Connected to web' }]));
    await waitFor(() => expect(host.callsOf('ssh_resize_pty')).toContainEqual({ session_id: 'sess-1', sessionId: 'sess-1', cols: 80, rows: 24 }));
  });

  it('a local tab connects by itself once and keeps the prompt that came before the answer', async () => {
    host.on('local_connect', () => {
      host.emit('terminal-data', { session_id: 'L1', data: 'PS> ' });
      return 'L1';
    });
    const view = renderView({ connection: localRecord, isLocal: true, autoConnect: true });
    await shownWidget('Terminal: Local Terminal');
    expect(view.state()?.connectionStatus).toBe('connected');
    expect(lastWidget().text).toBe('PS> ');
    expect(host.callsOf('local_connect')).toEqual([{ cols: 80, rows: 24 }]);
    // Typing reaches the shell through the batcher.
    act(() => lastWidget().type('dir\r'));
    expect(host.callsOf('local_send_data')).toEqual([{ session_id: 'L1', sessionId: 'L1', data: 'dir\r' }]);
    // The shell exits: back to the placeholder, no notification, no automatic connect.
    act(() => host.emit('ssh-disconnected', 'L1'));
    await waitFor(() => expect(screen.getByText('Click Connect to open a local shell')).toBeTruthy());
    expect(screen.getByText('Local shell on this machine')).toBeTruthy();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(host.callsOf('local_connect')).toHaveLength(1);
    expect(notifications().map((n) => (n as { title: string }).title)).toEqual(['Connected']);
  });

  it('shows a failed connect in the banner until it is dismissed', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('ssh_connect', () => {
      throw 'Host is unreachable: connection timed out';
    });
    const view = renderView();
    await waitFor(() => expect(view.reports.length).toBeGreaterThan(0));
    await act(async () => view.actions().connect());
    expect(screen.getByRole('alert').textContent).toContain('Host is unreachable: connection timed out');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(view.state()?.connectionStatus).toBe('disconnected');
  });

  it('a changed host key shows both keys; "Forget saved key" asks, forgets it and connects again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const refusal =
      'REMOTE HOST IDENTIFICATION HAS CHANGED for web.example:2222. The server\'s key fingerprint does not match the previously stored one. This could indicate a man-in-the-middle attack. Connection refused. If the server key legitimately changed, remove it from known hosts and reconnect.';
    let refuse = true;
    host.on('ssh_connect', () => {
      if (!refuse) return 'sess-2';
      host.emit('ssh-host-key-changed', { host: 'other.example', port: 2222, saved_fingerprint: 'SHA256:x', new_fingerprint: 'SHA256:y' });
      host.emit('ssh-host-key-changed', { host: 'web.example', port: 2222, saved_fingerprint: 'SHA256:saved', new_fingerprint: 'SHA256:offered' });
      throw refusal;
    });
    host.on('ssh_forget_host_key', () => {
      refuse = false;
      return null;
    });
    const view = renderView();
    await waitFor(() => expect(view.reports.length).toBeGreaterThan(0));
    await act(async () => view.actions().connect());
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain(refusal);
    const panel = await within(alert).findByTestId('host-key-changed');
    expect(panel.textContent).toContain('SHA256:saved');
    expect(panel.textContent).toContain('SHA256:offered');
    expect(panel.textContent).not.toContain('SHA256:y');
    // Cancel forgets nothing.
    fireEvent.click(within(panel).getByRole('button', { name: 'Forget saved key' }));
    const ask = screen.getByRole('dialog', { name: 'Forget Saved Key' });
    expect(ask.textContent).toContain('man-in-the-middle');
    fireEvent.click(within(ask).getByRole('button', { name: 'Cancel' }));
    expect(host.callsOf('ssh_forget_host_key')).toEqual([]);
    fireEvent.click(within(panel).getByRole('button', { name: 'Forget saved key' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Forget and Connect' })));
    expect(host.callsOf('ssh_forget_host_key')).toEqual([{ host: 'web.example', port: 2222 }]);
    await waitFor(() => expect(view.state()?.connectionStatus).toBe('connected'));
    expect(host.callsOf('ssh_connect')).toHaveLength(2);
    expect(screen.queryByTestId('host-key-changed')).toBeNull();
  });

  it('a lost session shows "Reconnecting...", Cancel gives the notice, Reconnect connects again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answers = ['sess-1'];
    host.on('ssh_connect', () => {
      const next = answers.shift();
      if (!next) throw 'SSH connection failed: Connection refused';
      return next;
    });
    const view = renderView({ autoConnect: true });
    const { widget } = await shownWidget();
    act(() => host.emit('ssh-disconnected', 'sess-1'));
    expect(await screen.findByText('Reconnecting...')).toBeTruthy();
    expect(view.state()?.connectionStatus).toBe('reconnecting');
    act(() => widget.type('x'));
    expect(host.callsOf('ssh_send_data')).toEqual([]);
    await waitFor(() => expect(notifications()).toContainEqual({ title: 'Disconnected', body: 'Lost connection to web. Reconnecting...' }));
    act(() => view.actions().cancelReconnect());
    expect(await screen.findByText('This session is disconnected.')).toBeTruthy();
    expect(widget.disposed).toBe(true);
    answers = ['sess-2'];
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Reconnect' })));
    await waitFor(() => expect(view.state()?.connectionStatus).toBe('connected'));
    expect(screen.queryByText('This session is disconnected.')).toBeNull();
    expect(view.sessions.at(-1)).toBe('sess-2');
  });

  it('Disconnect closes the session; the automatic connect does not come back', async () => {
    host.on('ssh_connect', () => 'sess-1');
    const view = renderView({ autoConnect: true });
    await waitFor(() => expect(view.state()?.isConnected).toBe(true));
    await act(async () => view.actions().disconnect());
    expect(host.callsOf('ssh_disconnect')).toEqual([{ session_id: 'sess-1', sessionId: 'sess-1' }]);
    act(() => host.emit('ssh-disconnected', 'sess-1'));
    await waitFor(() => expect(screen.getByText('Click Connect to establish SSH connection')).toBeTruthy());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(host.callsOf('ssh_connect')).toHaveLength(1);
    expect(view.sessions).toEqual(['sess-1', null]);
  });

  // The tab was connected by hand, then opened again by a double click (which
  // asks for an automatic connect): a Disconnect still stays.
  it('a Disconnect after a manual Connect stays when the tab later asks for an automatic connect', async () => {
    host.on('ssh_connect', () => 'sess-1');
    const view = renderView({ autoConnect: false });
    await waitFor(() => expect(host.calls.length).toBeGreaterThan(0));
    await act(async () => view.actions().connect());
    await shownWidget();
    const full = { connection: web, sessionId: 'sess-1', onSessionChange: () => {}, onStateChange: (state: TerminalState, actions: TerminalActions) => view.reports.push({ state, actions }), isLocal: false };
    view.rerender(
      <ThemeProvider>
        <StorageProvider backend={backend}>
          <TerminalView {...full} autoConnect={true} createWidget={createWidget} />
        </StorageProvider>
      </ThemeProvider>,
    );
    await act(async () => view.actions().disconnect());
    act(() => host.emit('ssh-disconnected', 'sess-1'));
    await waitFor(() => expect(screen.getByText('Click Connect to establish SSH connection')).toBeTruthy());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(host.callsOf('ssh_connect')).toHaveLength(1);
    await act(async () => view.actions().connect());
    expect(host.callsOf('ssh_connect')).toHaveLength(2);
  });

  it('right click pastes the clipboard into the session and opens no menu', async () => {
    host.on('ssh_connect', () => 'sess-1');
    host.on('plugin:clipboard|read_text', () => 'uptime\r');
    renderView({ autoConnect: true });
    const { area } = await shownWidget();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    act(() => void area.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    await waitFor(() => expect(host.callsOf('ssh_send_data')).toEqual([{ session_id: 'sess-1', sessionId: 'sess-1', data: 'uptime\r' }]));
  });

  it('the sidebar action shows the side panel and reports it', async () => {
    const view = renderView();
    await waitFor(() => expect(view.reports.length).toBeGreaterThan(0));
    expect(screen.queryByRole('tab', { name: 'Snippets' })).toBeNull();
    act(() => view.actions().toggleSidebar());
    expect(screen.getByRole('tab', { name: 'Snippets' })).toBeTruthy();
    expect(view.state()?.sidebarOpen).toBe(true);
  });

  it('records a typed command in the connection history', async () => {
    host.on('ssh_connect', () => 'sess-1');
    renderView({ autoConnect: true });
    const { widget } = await shownWidget();
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: 'ada@web:~$ ' }));
    for (const key of 'uname -a') act(() => widget.type(key));
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: 'uname -a' }));
    act(() => widget.type('\r'));
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: '\r\nLinux web 6.1.0\r\nada@web:~$ ' }));
    expect(storedHistory()).toEqual(['uname -a']);
  });

  // The line is read when its echo is complete, from the screen.
  it('records a quickly typed command whose echo comes after the Enter', async () => {
    host.on('ssh_connect', () => 'sess-1');
    renderView({ autoConnect: true });
    const { widget } = await shownWidget();
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: 'ada@web:~$ ' }));
    for (const key of 'clear\r') act(() => widget.type(key));
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: 'cle' }));
    expect(storedHistory()).toEqual([]);
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: 'ar\r\n\x1b[H\x1b[2Jada@web:~$ ' }));
    expect(storedHistory()).toEqual(['clear']);
  });

  it('records a long pasted command that the terminal wrapped onto many rows', async () => {
    host.on('ssh_connect', () => 'sess-1');
    renderView({ autoConnect: true });
    const { widget } = await shownWidget();
    const command = 'echo ' + Array.from({ length: 700 }, (_, i) => `w${i}`).join(' ');
    expect(command.length).toBeGreaterThan(3000);
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: 'ada@web:~$ ' }));
    act(() => widget.paste(`\x1b[200~${command}\x1b[201~`));
    // Bash echoes the paste in pieces, forcing each wrap with a blank and a carriage return.
    let echo = '';
    let column = 'ada@web:~$ '.length;
    for (const ch of command) {
      echo += ch;
      column += 1;
      if (column === widget.cols) {
        echo += ' \r';
        column = 0;
      }
    }
    for (let at = 0; at < echo.length; at += 512) {
      act(() => host.emit('terminal-data', { session_id: 'sess-1', data: echo.slice(at, at + 512) }));
    }
    act(() => widget.type('\r'));
    act(() => host.emit('terminal-data', { session_id: 'sess-1', data: '\r\nw0 w1\r\nada@web:~$ ' }));
    expect(storedHistory()).toEqual([command]);
  });

  it('a tab that becomes active again puts the keyboard in its terminal', async () => {
    host.on('ssh_connect', () => 'sess-1');
    const view = renderView({ active: true });
    await waitFor(() => expect(host.calls.length).toBeGreaterThan(0));
    await act(async () => view.actions().connect());
    await shownWidget();
    const before = lastWidget().focused;
    const props = { connection: web, sessionId: 'sess-1', onSessionChange: () => {}, autoConnect: false, isLocal: false };
    const tree = (active: boolean) => (
      <ThemeProvider>
        <StorageProvider backend={backend}>
          <TerminalView {...props} onStateChange={() => {}} active={active} createWidget={createWidget} />
          <DarkThemeButton />
        </StorageProvider>
      </ThemeProvider>
    );
    view.rerender(tree(false));
    expect(lastWidget().focused).toBe(before);
    view.rerender(tree(true));
    expect(lastWidget().focused).toBe(before + 1);
  });

  it('closing the tab closes its session and ignores what comes after', async () => {
    host.on('ssh_connect', () => 'sess-1');
    const view = renderView({ autoConnect: true });
    const { widget } = await shownWidget();
    view.unmount();
    expect(host.callsOf('ssh_disconnect')).toEqual([{ session_id: 'sess-1', sessionId: 'sess-1' }]);
    expect(view.sessions).toEqual(['sess-1', null]);
    host.emit('terminal-data', { session_id: 'sess-1', data: 'late' });
    expect(widget.text).toBe('');
    expect(widget.disposed).toBe(true);
  });

  it('a theme change gives open terminals the new primary colour as cursor', async () => {
    host.on('ssh_connect', () => 'sess-1');
    renderView({ autoConnect: true });
    const { widget } = await shownWidget();
    await waitFor(() => expect(widget.cursorColor).not.toBeNull());
    document.documentElement.style.setProperty('--color-primary', '#ff00aa');
    try {
      fireEvent.click(screen.getByRole('button', { name: 'go dark' }));
      await waitFor(() => expect(widget.cursorColor).toBe('#ff00aa'));
    } finally {
      document.documentElement.style.removeProperty('--color-primary');
    }
  });
});
