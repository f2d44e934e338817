import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Connection, SSHKey, SessionErrorPayload, TerminalDataPayload } from '../shell/records';
import { FakeWidget } from './fakeWidget';
import { HELD_LINES } from './heldOutput';
import { TERMINAL_SCROLLBACK } from './terminalTheme';
import { TerminalSession, type SessionCommands, type TerminalIo, type ViewState } from './terminalSession';

const web: Connection = {
  id: 'c1',
  name: 'web',
  host: 'web.example',
  port: 22,
  username: 'ada',
  use_key: true,
  key_id: 'k1',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
};
const keychain: SSHKey[] = [{ id: 'k1', name: 'k', private_content: 'PRIVATE', passphrase: 'pp', created_at: '' }];

type Listener<T> = (payload: T) => void;

/** A back end of one kind of tab and the event stream, in memory. */
function fakeBackend() {
  const data = new Set<Listener<TerminalDataPayload>>();
  const ended = new Set<Listener<string>>();
  const errors = new Set<Listener<SessionErrorPayload>>();
  const add = <T>(set: Set<Listener<T>>, handler: Listener<T>) => {
    set.add(handler);
    return Promise.resolve(() => void set.delete(handler));
  };
  let next = 0;
  const commands = {
    connect: vi.fn<SessionCommands['connect']>(async () => `s${++next}`),
    disconnect: vi.fn<SessionCommands['disconnect']>(async () => {}),
    sendData: vi.fn<SessionCommands['sendData']>(async () => {}),
    resizePty: vi.fn<SessionCommands['resizePty']>(async () => {}),
  };
  return {
    commands,
    events: {
      onTerminalData: (h: Listener<TerminalDataPayload>) => add(data, h),
      onSessionDisconnected: (h: Listener<string>) => add(ended, h),
      onConnectionError: (h: Listener<SessionErrorPayload>) => add(errors, h),
    },
    output: (session_id: string, text: string) => data.forEach((h) => h({ session_id, data: text })),
    end: (id: string) => ended.forEach((h) => h(id)),
    fail: (session_id: string, error: string) => errors.forEach((h) => h({ session_id, error })),
    listeners: () => data.size + ended.size + errors.size,
  };
}

function harness(options: { isLocal?: boolean; connection?: Connection; offline?: boolean; manualWidget?: boolean } = {}) {
  const backend = fakeBackend();
  const views: ViewState[] = [];
  const sessions: (string | null)[] = [];
  const notes: string[] = [];
  const acks: [string, number][] = [];
  const io: TerminalIo & { log: string[] } = {
    log: [],
    output: (text) => io.log.push('out:' + text),
    input: (text) => io.log.push('in:' + text),
    cursorKeys: () => io.log.push('cursor'),
  };
  const clipboard = { text: '', writeText: vi.fn(async (text: string) => void (clipboard.text = text)), readText: vi.fn(async () => clipboard.text) };
  const env = { offline: options.offline ?? false, widget: null as FakeWidget | null, widgets: [] as FakeWidget[] };
  const session: TerminalSession = new TerminalSession({
    isLocal: options.isLocal ?? false,
    commands: backend.commands,
    events: backend.events,
    ackCredit: (id, units) => acks.push([id, units]),
    connection: () => options.connection ?? web,
    keychain: () => keychain,
    isOffline: () => env.offline,
    notify: (title, body) => notes.push(`${title}: ${body}`),
    clipboard,
    io,
    requestFrame: (callback) => {
      const timer = setTimeout(callback, 16);
      return () => clearTimeout(timer);
    },
    onSessionChange: (id) => sessions.push(id),
    onView: (view) => {
      views.push(view);
      // As the view does after rendering: a widget while the terminal is shown.
      if (!options.manualWidget) queueMicrotask(() => mountWidget());
    },
  });
  // Brings the widget in line with `terminalShown`, as the view's effect does.
  const mountWidget = () => {
    if (session.state.terminalShown && !env.widget) {
      env.widget = new FakeWidget();
      env.widgets.push(env.widget);
      session.attachWidget(env.widget);
    } else if (!session.state.terminalShown && env.widget) {
      env.widget = null;
      session.detachWidget();
    }
  };
  const widget = () => {
    if (!env.widget) throw new Error('no widget');
    return env.widget;
  };
  return { session, backend, views, sessions, notes, acks, io, clipboard, env, widget, mountWidget };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('TerminalSession', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it('connects with the keychain secrets, shows the terminal and writes its output only', async () => {
    const h = harness();
    await expect(h.session.connect()).resolves.toEqual({ ok: true });
    expect(h.backend.commands.connect).toHaveBeenCalledWith(
      expect.objectContaining({ id: 'c1', private_key: 'PRIVATE', password: 'pp' }),
      80,
      24,
    );
    expect(h.views.map((v) => [v.connectionStatus, v.isConnecting])).toEqual([
      ['connecting', true],
      ['connected', false],
    ]);
    expect(h.session.state).toMatchObject({ isConnected: true, connectionStatus: 'connected', terminalShown: true, errorText: null });
    expect(h.sessions).toEqual(['s1']);
    expect(h.notes).toEqual(['Connected: Connected to web']);
    await settle();
    h.backend.output('s1', 'hello ');
    h.backend.output('other', 'not mine');
    h.backend.output('s1', 'world');
    expect(h.widget().text).toBe('hello world');
    expect(h.io.log).toEqual(['out:hello ', 'out:world']);
    expect(h.widget().inputDisabled).toBe(false);
  });

  it('shows a local shell prompt that arrives before local_connect answers', async () => {
    const h = harness({ isLocal: true, connection: { ...web, id: 'local-1', name: 'Local Terminal' }, manualWidget: true });
    let answer!: (id: string) => void;
    h.backend.commands.connect.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const connecting = h.session.connect();
    expect(h.session.state.connectionStatus).toBe('connecting');
    h.backend.output('L1', 'PS C:\\> ');
    h.backend.output('someone-else', 'x');
    answer('L1');
    await connecting;
    // Output of the attached session that comes before its widget waits for it, uncredited.
    h.backend.output('L1', 'dir');
    expect(h.acks).toEqual([]);
    h.mountWidget();
    expect(h.widget().text).toBe('PS C:\\> dir');
    await h.session.disconnect();
    expect(h.acks).toEqual([['L1', 'PS C:\\> dir'.length]]);
  });

  it('output waiting for a widget keeps its newest lines and hands back the credit of the rest', async () => {
    const h = harness({ manualWidget: true });
    await h.session.connect();
    const lines = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `${from + i}\r\n`).join('');
    const chunk = lines(1, 4000);
    const sent = 20 * chunk.length; // 80,000 lines, well over the 1 MiB the host lets be in flight
    for (let i = 0; i < 20; i++) h.backend.output('s1', chunk);
    const creditedEarly = h.acks.reduce((sum, [, units]) => sum + units, 0);
    expect(creditedEarly).toBeGreaterThan(sent - (1 << 20));
    h.mountWidget();
    const shown = h.widget().text;
    expect(shown.endsWith(lines(3990, 4000))).toBe(true);
    expect(shown.split('\n').length - 1).toBeLessThanOrEqual(HELD_LINES);
    expect(shown.split('\n').length - 1).toBeGreaterThanOrEqual(TERMINAL_SCROLLBACK);
    await h.session.disconnect();
    expect(h.acks.reduce((sum, [, units]) => sum + units, 0)).toBe(sent);
  });

  it('a local shell that ends before its connect answers returns the tab to the placeholder', async () => {
    const h = harness({ isLocal: true });
    let answer!: (id: string) => void;
    h.backend.commands.connect.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const connecting = h.session.connect();
    h.backend.output('L1', 'bye');
    h.backend.end('L1');
    answer('L1');
    await connecting;
    await settle();
    expect(h.session.state).toMatchObject({ connectionStatus: 'disconnected', terminalShown: false, disconnectNotice: false });
    expect(h.sessions).toEqual(['L1', null]);
    expect(h.notes).toEqual(['Connected: Connected to web']);
  });

  it('returns output credit from the widget once it has parsed, per session', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    const widget = h.widget();
    widget.parseAtOnce = false;
    const chunk = 'y\n'.repeat(32 * 1024); // 64 Ki units
    for (let i = 0; i < 5; i++) h.backend.output('s1', chunk);
    expect(h.acks).toEqual([]);
    widget.parseAll();
    expect(h.acks).toEqual([['s1', 128 * 1024], ['s1', 128 * 1024]]);
    // Letting the session go hands back the rest.
    await h.session.disconnect();
    expect(h.acks.reduce((sum, [, units]) => sum + units, 0)).toBe(5 * chunk.length);
  });

  it('batches typed keys into one send and refuses input while reconnecting', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    const widget = h.widget();
    widget.type('l');
    widget.type('s');
    widget.type('\r');
    expect(h.backend.commands.sendData.mock.calls).toEqual([['s1', 'ls\r']]);
    expect(h.io.log).toEqual(['in:l', 'in:s', 'in:\r']);
    widget.type('\x1b[A');
    await vi.advanceTimersByTimeAsync(10);
    expect(h.io.log.at(-1)).toBe('cursor');
    h.backend.commands.connect.mockRejectedValue('Host is unreachable: connection timed out');
    h.backend.end('s1');
    expect(h.session.state.connectionStatus).toBe('reconnecting');
    expect(widget.inputDisabled).toBe(true);
    widget.type('x');
    h.session.queueInput('y');
    await vi.advanceTimersByTimeAsync(100);
    expect(h.backend.commands.sendData.mock.calls).toEqual([['s1', 'ls\r'], ['s1', '\x1b[A']]);
  });

  it('reconnects a lost SSH session at 0.5, 2.5, 4.5 and 6.5 s, then gives up', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    h.backend.output('s1', 'old output\r\n');
    const attempts: number[] = [];
    const start = Date.now();
    h.backend.commands.connect.mockImplementation(async () => {
      attempts.push((Date.now() - start) / 1000);
      throw 'Host is unreachable: connection timed out';
    });
    h.backend.end('s1');
    expect(h.notes.at(-1)).toBe('Disconnected: Lost connection to web. Reconnecting...');
    expect(h.session.state).toMatchObject({ connectionStatus: 'reconnecting', terminalShown: true });
    await vi.advanceTimersByTimeAsync(4600);
    // Each failed attempt shows its own error in the banner.
    expect(h.session.state).toMatchObject({ connectionStatus: 'reconnecting', errorText: 'Host is unreachable: connection timed out' });
    await vi.advanceTimersByTimeAsync(20000);
    expect(attempts).toEqual([0.5, 2.5, 4.5, 6.5]);
    expect(h.session.state).toMatchObject({
      connectionStatus: 'disconnected',
      terminalShown: false,
      disconnectNotice: true,
      disconnectMessage: 'This session is disconnected.',
    });
    // The ended session was closed by name at the first attempt.
    expect(h.backend.commands.disconnect.mock.calls).toEqual([['s1']]);
    expect(h.sessions).toEqual(['s1', null]);
  });

  it('a reconnect that succeeds keeps the old output above the new and reports the new id', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    h.backend.output('s1', 'old\r\n');
    h.backend.commands.connect.mockRejectedValueOnce('SSH connection failed: Connection refused');
    h.backend.end('s1');
    await vi.advanceTimersByTimeAsync(600);
    expect(h.session.state.errorText).toBe('SSH connection failed: Connection refused');
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.session.state).toMatchObject({ connectionStatus: 'connected', errorText: null, terminalShown: true });
    h.backend.output('s1', 'stale');
    h.backend.output('s2', 'new');
    expect(h.env.widgets).toHaveLength(1);
    expect(h.widget().text).toBe('old\r\nnew');
    expect(h.sessions).toEqual(['s1', 's2']);
    expect(h.notes.filter((n) => n.startsWith('Connected'))).toHaveLength(2);
  });

  it('a lost session counts as connected until an attempt lets it go, not while the attempt runs', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    let answer: (id: string) => void = () => {};
    h.backend.commands.connect.mockImplementation(() => new Promise<string>((resolve) => (answer = resolve)));
    h.backend.end('s1');
    // Until the first attempt the ended session is still attached, and Disconnect closes it.
    expect(h.session.state).toMatchObject({ isConnected: true, connectionStatus: 'reconnecting' });
    await vi.advanceTimersByTimeAsync(500);
    expect(h.backend.commands.disconnect.mock.calls).toEqual([['s1']]);
    expect(h.session.state).toMatchObject({ isConnected: false, isConnecting: true, connectionStatus: 'connecting' });
    answer('s2');
    await settle();
    expect(h.session.state).toMatchObject({ isConnected: true, isConnecting: false, connectionStatus: 'connected' });
  });

  it('a refused login during the loop stops it at once', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    h.backend.commands.connect.mockRejectedValue('Authentication failed: invalid credentials');
    h.backend.end('s1');
    await vi.advanceTimersByTimeAsync(10000);
    expect(h.backend.commands.connect).toHaveBeenCalledTimes(2);
    expect(h.session.state.disconnectMessage).toBe('Authentication failed: Authentication failed: invalid credentials.');
  });

  it('Disconnect closes the session, and its end event neither reconnects nor notifies', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    const widget = h.widget();
    h.backend.commands.disconnect.mockImplementationOnce(async (id) => h.backend.end(id));
    await h.session.disconnect();
    await vi.advanceTimersByTimeAsync(10000);
    expect(h.backend.commands.disconnect.mock.calls).toEqual([['s1']]);
    expect(h.backend.commands.connect).toHaveBeenCalledTimes(1);
    expect(h.notes).toEqual(['Connected: Connected to web']);
    expect(h.sessions).toEqual(['s1', null]);
    expect(widget.text).toBe('\r\nConnection closed.\r\n');
    expect(widget.disposed).toBe(true);
    expect(h.session.state).toMatchObject({ connectionStatus: 'disconnected', terminalShown: false, disconnectNotice: false });
  });

  it('a refused close still leaves the tab disconnected', async () => {
    const h = harness();
    await h.session.connect();
    h.backend.commands.disconnect.mockRejectedValueOnce('SSH session not found: s1');
    await h.session.disconnect();
    expect(console.warn).toHaveBeenCalledWith('Error disconnecting SSH:', 'SSH session not found: s1');
    expect(h.session.state.isConnected).toBe(false);
    expect(h.session.attachedSession).toBeNull();
  });

  it('a connection error shows the banner, closes the failed session and reconnects', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    h.backend.fail('other', 'not mine');
    h.backend.fail('s1', 'Failed to send data: channel closed');
    expect(h.session.state).toMatchObject({ errorText: 'Failed to send data: channel closed', isConnected: false, connectionStatus: 'reconnecting' });
    expect(h.sessions).toEqual(['s1', null]);
    expect(h.backend.commands.disconnect.mock.calls).toEqual([['s1']]);
    // The end event that follows the error is no longer this view's business.
    h.backend.end('s1');
    await vi.advanceTimersByTimeAsync(600);
    expect(h.session.state.connectionStatus).toBe('connected');
    expect(h.sessions).toEqual(['s1', null, 's2']);
  });

  it('Cancel shows the notice; a still-running attempt may still connect; Reconnect connects again', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    h.backend.commands.connect.mockRejectedValueOnce('timed out');
    h.backend.end('s1');
    await vi.advanceTimersByTimeAsync(1000);
    h.session.cancelReconnect();
    await vi.advanceTimersByTimeAsync(10000);
    expect(h.backend.commands.connect).toHaveBeenCalledTimes(2);
    expect(h.session.state).toMatchObject({ disconnectNotice: true, disconnectMessage: 'This session is disconnected.', connectionStatus: 'disconnected' });
    await h.session.reconnectFromNotice();
    expect(h.session.state).toMatchObject({ disconnectNotice: false, disconnectMessage: null, connectionStatus: 'connected' });
  });

  it('Cancel during an attempt that then fails schedules nothing more', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    let fail!: (error: string) => void;
    h.backend.commands.connect.mockImplementationOnce(() => new Promise((_resolve, reject) => (fail = reject)));
    h.backend.end('s1');
    await vi.advanceTimersByTimeAsync(600);
    h.session.cancelReconnect();
    fail('timed out');
    await vi.advanceTimersByTimeAsync(10000);
    expect(h.backend.commands.connect).toHaveBeenCalledTimes(2);
    expect(h.session.state).toMatchObject({ connectionStatus: 'disconnected', disconnectNotice: true });
  });

  it.each([
    ['an SSH tab offline', false, true, { ok: false, error: 'No internet connection.' }, 0],
    ['a local tab offline', true, true, { ok: true }, 1],
  ])('%s', async (_name, isLocal, offline, result, calls) => {
    const h = harness({ isLocal, offline });
    await expect(h.session.connect()).resolves.toEqual(result);
    expect(h.backend.commands.connect).toHaveBeenCalledTimes(calls);
    if (!result.ok) expect(h.session.state.errorText).toBe('No internet connection.');
  });

  it.each([
    ['a back-end text, whole', 'Host is unreachable: connection timed out', 'Host is unreachable: connection timed out'],
    ['an Error', new Error('boom'), 'boom'],
    ['nothing useful', {}, 'Connection failed'],
  ])('a failed connect shows %s in the banner', async (_name, failure, text) => {
    const h = harness();
    h.backend.commands.connect.mockRejectedValueOnce(failure);
    await expect(h.session.connect()).resolves.toEqual({ ok: false, error: text });
    expect(h.session.state).toMatchObject({ errorText: text, isConnected: false, isConnecting: false, connectionStatus: 'disconnected' });
    h.session.dismissError();
    expect(h.session.state.errorText).toBeNull();
  });

  it('a second connect while one is under way does nothing', async () => {
    const h = harness();
    const first = h.session.connect();
    await expect(h.session.connect()).resolves.toEqual({ ok: false });
    await first;
    expect(h.backend.commands.connect).toHaveBeenCalledTimes(1);
  });

  it('closes a session whose connect answers after the view went away', async () => {
    const h = harness();
    let answer!: (id: string) => void;
    h.backend.commands.connect.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const connecting = h.session.connect();
    h.session.dispose();
    answer('s9');
    await expect(connecting).resolves.toEqual({ ok: false });
    expect(h.backend.commands.disconnect.mock.calls).toEqual([['s9']]);
    await settle();
    expect(h.backend.listeners()).toBe(0);
  });

  it('unmounting closes the attached session and ends the subscriptions', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    const widget = h.widget();
    h.session.dispose();
    await settle();
    expect(h.backend.commands.disconnect.mock.calls).toEqual([['s1']]);
    expect(h.sessions).toEqual(['s1', null]);
    expect(widget.disposed).toBe(true);
    expect(h.backend.listeners()).toBe(0);
  });

  it('copies a selection on Ctrl+C instead of interrupting, and pastes on request', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    const widget = h.widget();
    expect(widget.key({ key: 'c', ctrlKey: true })).toBe(true);
    widget.selection = 'picked';
    expect(widget.key({ key: 'c', ctrlKey: true })).toBe(false);
    expect(widget.key({ key: 'C', ctrlKey: true, shiftKey: true })).toBe(true);
    expect(h.clipboard.writeText).toHaveBeenCalledTimes(1);
    h.clipboard.text = 'pasted text';
    h.session.paste();
    await settle();
    await vi.advanceTimersByTimeAsync(10);
    expect(h.backend.commands.sendData.mock.calls).toEqual([['s1', 'pasted text']]);
    h.clipboard.text = '';
    h.session.paste();
    await vi.advanceTimersByTimeAsync(10);
    expect(h.backend.commands.sendData).toHaveBeenCalledTimes(1);
  });

  it('a paste without a session does not read the clipboard', () => {
    const h = harness();
    h.session.paste();
    expect(h.clipboard.readText).not.toHaveBeenCalled();
  });

  it('tells the back end the widget size after it is created and whenever it changes', async () => {
    const h = harness();
    await h.session.connect();
    await settle();
    const widget = h.widget();
    expect(h.backend.commands.resizePty).toHaveBeenCalledWith('s1', 80, 24);
    widget.resize(120, 40);
    expect(h.backend.commands.resizePty).toHaveBeenLastCalledWith('s1', 120, 40);
    widget.fitSize = { cols: 100, rows: 30 };
    h.session.fitAndSync();
    expect(h.backend.commands.resizePty).toHaveBeenLastCalledWith('s1', 100, 30);
  });
});
