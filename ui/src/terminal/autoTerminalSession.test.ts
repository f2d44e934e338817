import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackendEvent, InvokeArgs, Unlisten } from '../shell/bridge';
import { AutoTerminalSession, NO_HOST_NOTICE, NO_TARGET_NOTICE, type AutoState } from './autoTerminalSession';
import { FakeWidget } from './fakeWidget';

const target = { host: '127.0.0.1', user: 'dev', password: 'pw' };

function harness(options: { inDesktopHost?: boolean; host?: string; connect?: () => Promise<unknown> } = {}) {
  const calls: [string, InvokeArgs | undefined][] = [];
  const listeners = new Map<string, (event: BackendEvent<unknown>) => void>();
  const states: AutoState[] = [];
  const acks: [string, number][] = [];
  const invoke = async <T,>(cmd: string, args?: InvokeArgs): Promise<T> => {
    calls.push([cmd, args]);
    if (cmd === 'ssh_connect') return (await (options.connect?.() ?? Promise.resolve('auto-1'))) as T;
    return null as T;
  };
  const session = new AutoTerminalSession({
    inDesktopHost: options.inDesktopHost ?? true,
    target: { ...target, host: options.host ?? target.host },
    invoke,
    listen: <T,>(event: string, handler: (event: BackendEvent<T>) => void): Promise<Unlisten> => {
      listeners.set(event, handler as (event: BackendEvent<unknown>) => void);
      return Promise.resolve(() => void listeners.delete(event));
    },
    ackCredit: (id, units) => acks.push([id, units]),
    onState: (state) => states.push(state),
    hasArea: () => true,
    now: () => new Date('2025-01-02T03:04:05.000Z'),
    requestFrame: (callback) => {
      const timer = setTimeout(callback, 16);
      return () => clearTimeout(timer);
    },
  });
  const widget = new FakeWidget();
  const emit = (event: string, payload: unknown) => listeners.get(event)?.({ payload });
  return { session, widget, calls, states, acks, listeners, emit };
}

describe('AutoTerminalSession', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('connects at once to the configured target and relays key presses one by one', async () => {
    const h = harness();
    h.session.start(h.widget);
    await vi.advanceTimersByTimeAsync(100);
    expect(h.calls[0]).toEqual([
      'ssh_connect',
      {
        connection: {
          id: 'auto-terminal',
          name: 'Auto Terminal',
          host: '127.0.0.1',
          port: 22,
          username: 'dev',
          password: 'pw',
          use_key: false,
          description: 'Auto connect test',
          created_at: '2025-01-02T03:04:05.000Z',
          updated_at: '2025-01-02T03:04:05.000Z',
        },
        cols: 80,
        rows: 24,
      },
    ]);
    expect(h.states.map((s) => s.status)).toEqual(['connecting', 'connected']);
    expect(h.widget.text).toContain('Connected to 127.0.0.1 as dev');
    h.widget.type('l');
    h.widget.type('s');
    h.widget.paste('pasted');
    expect(h.calls.filter(([cmd]) => cmd === 'ssh_send_data').map(([, args]) => args)).toEqual([
      { sessionId: 'auto-1', data: 'l' },
      { sessionId: 'auto-1', data: 's' },
    ]);
    // After the deferred fit the session gets the widget's size.
    expect(h.calls.some(([cmd, args]) => cmd === 'ssh_resize_pty' && args?.sessionId === 'auto-1')).toBe(true);
  });

  it('writes its session output, returns the credit, and goes idle when the server closes', async () => {
    const h = harness();
    h.session.start(h.widget);
    await vi.advanceTimersByTimeAsync(0);
    h.emit('terminal-data', { session_id: 'other', data: 'x' });
    h.emit('terminal-data', { session_id: 'auto-1', data: '$ ' });
    h.emit('ssh-disconnected', 'other');
    expect(h.session.current.status).toBe('connected');
    h.emit('ssh-disconnected', 'auto-1');
    expect(h.session.current.status).toBe('idle');
    expect(h.widget.text).toMatch(/\$ \r\nDisconnected\.\r\n$/);
    expect(h.acks).toEqual([['auto-1', 2]]);
    const sends = h.calls.length;
    h.widget.type('x');
    expect(h.calls.length).toBe(sends);
  });

  it('shows a connect failure in the banner and in the terminal, without retrying', async () => {
    const h = harness({ connect: () => Promise.reject('Authentication failed: invalid credentials') });
    h.session.start(h.widget);
    await vi.advanceTimersByTimeAsync(10000);
    expect(h.session.current).toEqual({ status: 'error', errorText: 'Authentication failed: invalid credentials' });
    expect(h.widget.text).toContain('\r\nError connecting: Authentication failed: invalid credentials');
    expect(h.calls.filter(([cmd]) => cmd === 'ssh_connect')).toHaveLength(1);
  });

  it.each([
    ['outside the desktop host', false, '127.0.0.1', NO_HOST_NOTICE, 'ab'],
    ['a build without a target', true, '', NO_TARGET_NOTICE, ''],
  ])('%s: "Error", no command, no listener', async (_name, inDesktopHost, host, notice, echo) => {
    const h = harness({ inDesktopHost, host });
    h.session.start(h.widget);
    await vi.advanceTimersByTimeAsync(100);
    expect(h.session.current).toEqual({ status: 'error', errorText: notice });
    expect(h.widget.text).toBe('\r\nError: ' + notice);
    h.widget.type('a');
    h.widget.type('b');
    expect(h.widget.text).toBe('\r\nError: ' + notice + echo);
    expect(h.calls.filter(([cmd]) => cmd.startsWith('ssh_'))).toEqual([]);
    if (!inDesktopHost) expect(h.listeners.size).toBe(0);
  });

  it('closing the page closes the session and stops listening', async () => {
    const h = harness();
    h.session.start(h.widget);
    await vi.advanceTimersByTimeAsync(0);
    h.session.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.at(-1)).toEqual(['ssh_disconnect', { sessionId: 'auto-1' }]);
    expect(h.listeners.size).toBe(0);
    expect(h.widget.disposed).toBe(true);
  });

  it('a connect that answers after the page closed is closed too', async () => {
    let answer!: (id: string) => void;
    const h = harness({ connect: () => new Promise((resolve) => (answer = resolve)) });
    h.session.start(h.widget);
    h.session.dispose();
    answer('late');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.at(-1)).toEqual(['ssh_disconnect', { sessionId: 'late' }]);
  });
});
