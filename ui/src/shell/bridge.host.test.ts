import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { invokeBackend, isDesktopHost, listenHost } from './bridge';

describe('inside the desktop host', () => {
  beforeEach(() => host.reset());

  it('sends commands to the host with their arguments and no mock warning', async () => {
    const warn = vi.spyOn(console, 'warn');
    host.on('greet', (args) => `Hello, ${String(args.name)}!`);
    expect(isDesktopHost).toBe(true);
    await expect(invokeBackend('greet', { name: 'Ada' })).resolves.toBe('Hello, Ada!');
    expect(host.calls).toEqual([{ cmd: 'greet', args: { name: 'Ada' } }]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('passes the host rejection through as the plain text', async () => {
    await expect(invokeBackend('no_such_command')).rejects.toBe('Command no_such_command not found');
  });

  it('delivers event payloads until the subscription ends, and ending twice is harmless', () => {
    const seen: unknown[] = [];
    const stop = listenHost('port-forward-status', (payload) => seen.push(payload));
    host.emit('port-forward-status', { rule_id: 'r', status: 'running', error: null });
    stop();
    stop();
    host.emit('port-forward-status', { rule_id: 'r', status: 'stopped', error: null });
    expect(seen).toEqual([{ rule_id: 'r', status: 'running', error: null }]);
  });
});

describe('listenBackendEvent', () => {
  it('wraps the payload in an event object', async () => {
    const { listenBackendEvent } = await import('./bridge');
    const seen: unknown[] = [];
    const stop = await listenBackendEvent('ssh-os-detected', (event) => seen.push(event));
    host.emit('ssh-os-detected', { os_type: 'debian', session_id: 's' });
    stop();
    expect(seen).toEqual([{ payload: { os_type: 'debian', session_id: 's' } }]);
  });
});
