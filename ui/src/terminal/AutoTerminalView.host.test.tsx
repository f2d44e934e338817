import { act, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { AutoTerminalView } from './AutoTerminalView';
import { NO_HOST_NOTICE } from './autoTerminalSession';
import { FakeWidget } from './fakeWidget';

const target = { host: '127.0.0.1', user: 'dev', password: 'pw' };
let widget: FakeWidget;
const createWidget = () => (widget = new FakeWidget());

describe('AutoTerminalView', () => {
  beforeEach(() => host.reset());

  it('connects inside the desktop host and shows the session state in its badge', async () => {
    host.on('ssh_connect', () => 'auto-1');
    host.on('ssh_send_data', () => null);
    host.on('ssh_disconnect', () => null);
    const view = render(<AutoTerminalView target={target} inDesktopHost createWidget={createWidget} />);
    expect(screen.getByRole('heading').textContent).toBe('Auto Terminal (dev@127.0.0.1)');
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Connected'));
    act(() => widget.type('w'));
    expect(host.callsOf('ssh_send_data')).toEqual([{ sessionId: 'auto-1', data: 'w' }]);
    act(() => host.emit('ssh-disconnected', 'auto-1'));
    expect(screen.getByRole('status').textContent).toBe('Idle');
    view.unmount();
    expect(host.callsOf('ssh_disconnect')).toEqual([]);
  });

  it('closes its session with the page', async () => {
    host.on('ssh_connect', () => 'auto-2');
    host.on('ssh_disconnect', () => null);
    const view = render(<AutoTerminalView target={target} inDesktopHost createWidget={createWidget} />);
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Connected'));
    view.unmount();
    expect(host.callsOf('ssh_disconnect')).toEqual([{ sessionId: 'auto-2' }]);
  });

  it('outside the desktop host: "Error", the notice, a local echo and no command', async () => {
    render(<AutoTerminalView target={target} inDesktopHost={false} createWidget={createWidget} />);
    expect(screen.getByRole('status').textContent).toBe('Error');
    expect(screen.getByRole('alert').textContent).toBe(NO_HOST_NOTICE);
    act(() => widget.type('hi'));
    expect(widget.text).toBe('\r\nError: ' + NO_HOST_NOTICE + 'hi');
    expect(host.calls.filter((c) => c.cmd.startsWith('ssh_'))).toEqual([]);
  });
});
