import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import PortForwarding, { NOTICE_DURATION_MS } from './PortForwarding';
import { STARTING_POLL_MS } from './useForwardStatus';
import { StorageProvider, useStorage, type StorageContextValue } from '../storage/StorageProvider';
import type { Connection, PortForwardRule, SSHKey } from '../shell/records';
import { deferred } from '../test/deferred';

const TIME = '2024-03-04T05:06:07.000Z';
let rules: PortForwardRule[] = [];
let connections: Connection[] = [];
let keychain: SSHKey[] = [];
let storage: StorageContextValue | null = null;

function Probe() {
  storage = useStorage();
  return null;
}

const conn = (fields: Partial<Connection> = {}): Connection => ({
  id: 'c1', name: 'box', host: 'db.example', port: 22, username: 'ada', password: 'pw', created_at: TIME, updated_at: TIME, ...fields,
});
const rule = (fields: Partial<PortForwardRule> = {}): PortForwardRule => ({
  id: 'r1', name: 'web', rule_type: 'local', connection_id: 'c1', local_host: '127.0.0.1', local_port: 8080,
  remote_host: '127.0.0.1', remote_port: 80, created_at: TIME, updated_at: TIME, ...fields,
});

async function openPage(running: string[] = [], starting?: () => string[]) {
  host.on('port_forward_list_running', () => running);
  if (starting) host.on('port_forward_list_starting', starting);
  render(
    <StorageProvider>
      <Probe />
      <PortForwarding />
    </StorageProvider>,
  );
  await waitFor(() => expect(storage?.loading).toBe(false));
  await waitFor(() => expect(host.callsOf('port_forward_list_running')).toHaveLength(1));
  await act(async () => {});
}

function resetHost(startRules: PortForwardRule[]) {
  host.reset();
  storage = null;
  rules = startRules;
  connections = [conn()];
  keychain = [];
  host.on('storage_load_connections', () => connections);
  host.on('storage_load_keychain', () => keychain);
  host.on('storage_load_port_forwards', () => rules);
  host.on('storage_save_port_forwards', (args) => {
    rules = args.rules as PortForwardRule[];
    return null;
  });
}

const card = (name: string) => screen.getByRole('article', { name });
const statusOf = (name: string) => within(card(name)).getByText(/^(Running|Stopped|Working\.\.\.)$/).textContent;
const emitStatus = (rule_id: string, status: string) =>
  act(async () => host.emit('port-forward-status', { rule_id, status, error: null }));
const noticeText = () => (screen.queryByRole('status') ?? screen.queryByRole('alert'))?.textContent ?? null;

describe('Port-forwarding page', () => {
  beforeEach(() => resetHost([rule()]));
  afterEach(() => vi.useRealTimers());

  it('starts once on repeated double-clicks and follows the status events', async () => {
    const start = deferred();
    host.on('port_forward_start', () => start.promise);
    await openPage();
    expect(statusOf('web')).toBe('Stopped');
    await act(async () => {
      fireEvent.doubleClick(card('web'));
      fireEvent.doubleClick(card('web')); // before a render shows it busy
    });
    await act(async () => fireEvent.doubleClick(card('web')));
    expect(statusOf('web')).toBe('Working...');
    expect(within(card('web')).getByRole('button', { name: 'Start web' }).hasAttribute('disabled')).toBe(true);
    expect(host.callsOf('port_forward_start')).toHaveLength(1);
    await emitStatus('r1', 'running');
    await act(async () => start.resolve(null));
    expect(statusOf('web')).toBe('Running');
    expect(noticeText()).toContain('Started "web"');

    host.on('port_forward_stop', () => null);
    await act(async () => fireEvent.click(within(card('web')).getByRole('button', { name: 'Stop web' })));
    expect(host.callsOf('port_forward_stop')).toEqual([{ ruleId: 'r1', rule_id: 'r1' }]);
    await emitStatus('r1', 'stopped');
    expect(statusOf('web')).toBe('Stopped');
    expect(noticeText()).toContain('Stopped "web"');
  });

  it('shows a rule that stopped by itself, and the running ids the back end lists', async () => {
    rules = [rule({ id: 'r2', name: 'back', rule_type: 'remote' }), rule()];
    await openPage(['r2']);
    expect(statusOf('back')).toBe('Running');
    expect(statusOf('web')).toBe('Stopped');
    await emitStatus('r2', 'stopped'); // its SSH connection went away
    expect(statusOf('back')).toBe('Stopped');
    expect(host.calls.filter((c) => c.cmd.startsWith('port_forward_') && !c.cmd.startsWith('port_forward_list_'))).toEqual([]);
  });

  it('shows a start that was under way before the page opened as working until its event', async () => {
    rules = [rule(), rule({ id: 'r2', name: 'db' })];
    await openPage([], () => ['r1']);
    expect(statusOf('web')).toBe('Working...');
    expect(statusOf('db')).toBe('Stopped');
    expect(within(card('web')).getByRole('button', { name: 'Start web' }).hasAttribute('disabled')).toBe(true);
    await act(async () => fireEvent.doubleClick(card('web')));
    expect(host.callsOf('port_forward_start')).toEqual([]);
    await emitStatus('r1', 'running');
    expect(statusOf('web')).toBe('Running');
  });

  it('looks again while a start is listed, since a failed start sends no event', async () => {
    let starting = ['r1'];
    await openPage([], () => starting);
    expect(statusOf('web')).toBe('Working...');
    starting = []; // the start failed elsewhere
    await waitFor(() => expect(statusOf('web')).toBe('Stopped'), { timeout: 3 * STARTING_POLL_MS });
    const asked = host.callsOf('port_forward_list_starting').length;
    await act(async () => new Promise((done) => setTimeout(done, 2 * STARTING_POLL_MS)));
    expect(host.callsOf('port_forward_list_starting')).toHaveLength(asked); // nothing left to look for
  });

  it('sends a key-based connection with the key and its passphrase, and reports a start failure', async () => {
    connections = [conn({ password: null, use_key: true, key_id: 'k1' })];
    keychain = [{ id: 'k1', name: 'k', private_content: 'KEYTEXT', passphrase: 'secret', created_at: TIME }];
    host.on('port_forward_start', () => Promise.reject('Failed to bind 127.0.0.1:8080: Address in use'));
    await openPage();
    await act(async () => fireEvent.keyDown(card('web'), { key: 'Enter' }));
    const sent = host.callsOf('port_forward_start')[0] as { rule: PortForwardRule; connection: Connection };
    expect(sent.rule).toEqual(rule());
    expect(sent.connection).toMatchObject({ private_key: 'KEYTEXT', password: 'secret', use_key: true });
    expect(noticeText()).toBe('Failed to bind 127.0.0.1:8080: Address in use');
    expect(statusOf('web')).toBe('Stopped');
  });

  it('refuses a rule whose connection is gone, and the notice closes after 4 s', async () => {
    rules = [rule({ connection_id: 'gone' })];
    await openPage();
    expect(within(card('web')).getByText('via a connection that no longer exists')).toBeTruthy();
    vi.useFakeTimers();
    await act(async () => fireEvent.doubleClick(card('web')));
    expect(noticeText()).toBe('The SSH connection for this rule no longer exists.');
    expect(host.callsOf('port_forward_start')).toEqual([]);
    await act(async () => vi.advanceTimersByTime(NOTICE_DURATION_MS - 100));
    expect(noticeText()).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(200));
    expect(noticeText()).toBeNull();
  });

  it.each([
    ['the stop succeeds', () => null],
    ['the stop fails', () => Promise.reject('This port forwarding rule is not running')],
  ])('deletes a running rule after stopping it when %s', async (_case, stop) => {
    host.on('port_forward_stop', stop);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openPage(['r1']);
    await act(async () => fireEvent.click(within(card('web')).getByRole('button', { name: 'Delete web' })));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Delete "web"? If the tunnel is running it will be stopped first.');
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' })));
    await waitFor(() => expect(rules).toEqual([]));
    expect(host.callsOf('port_forward_stop')).toEqual([{ ruleId: 'r1', rule_id: 'r1' }]);
    expect(screen.queryByRole('article', { name: 'web' })).toBeNull();
    expect(noticeText()).toBe('Deleted "web"');
    error.mockRestore();
  });
});

describe('Port-forwarding rule dialog', () => {
  beforeEach(() => resetHost([]));

  const dialog = () => screen.getByRole('dialog');
  const field = (label: string) => within(dialog()).getByLabelText(label) as HTMLInputElement;
  const type = (label: string, text: string) => act(async () => fireEvent.change(field(label), { target: { value: text } }));
  const noteOf = (label: string) => {
    const id = field(label).getAttribute('aria-describedby');
    return id ? document.getElementById(id)?.textContent : undefined;
  };
  const save = () => act(async () => fireEvent.click(within(dialog()).getByRole('button', { name: /^(Save|Update)$/ })));

  it('validates each kind under the field that edits the key', async () => {
    await openPage();
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'New Port Forwarding' })[0]!));
    await type('Type', 'remote');
    await type('Rule Name', 'back');
    await type('Remote Port', 'abc');
    await type('Destination Port', '');
    await save();
    expect(noteOf('Remote Port')).toBe('Port must be between 1 and 65535');
    expect(noteOf('Destination Port')).toBe('Port must be between 1 and 65535');
    expect(rules).toEqual([]);

    await type('Type', 'local');
    await type('Destination Address', '  ');
    await type('Local Port', '0');
    await save();
    expect(noteOf('Local Port')).toBe('Port must be between 1 and 65535');
    expect(noteOf('Destination Address')).toBe('A destination address is required');
    expect(rules).toEqual([]);
  });

  it('saves a dynamic rule without the remote side and warns about an open proxy', async () => {
    await openPage();
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'New Port Forwarding' })[0]!));
    await type('Type', 'dynamic');
    await type('Rule Name', ' socks ');
    await type('Bind Address', '0.0.0.0');
    await type('Local Port', '1080');
    await type('SCP / Shell Command (optional)', '   ');
    expect(within(dialog()).getByRole('alert').textContent).toContain('listens on every network interface');
    expect(within(dialog()).getByText('ssh -D 0.0.0.0:1080 ada@db.example')).toBeTruthy();
    expect(within(dialog()).queryByText('Destination Address')).toBeNull();
    await save();
    await waitFor(() => expect(rules).toHaveLength(1));
    const { id: _id, created_at: _c, updated_at: _u, ...saved } = rules[0]!;
    expect(saved).toEqual({ name: 'socks', rule_type: 'dynamic', connection_id: 'c1', local_host: '0.0.0.0', local_port: 1080 });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(statusOf('socks')).toBe('Stopped');
  });

  it('edits a rule and keeps the dialog open with the save error', async () => {
    rules = [rule({ shell_command: 'sudo -s' })];
    await openPage();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Edit web' })));
    expect(within(dialog()).getByText('Edit Port Forwarding')).toBeTruthy();
    expect(within(dialog()).getByText('Remote side wrapper: sudo -s')).toBeTruthy();
    host.on('storage_save_port_forwards', () => Promise.reject('Disk full'));
    await type('Rule Name', 'web 2');
    await save();
    expect(within(dialog()).getByRole('alert').textContent).toBe('Disk full');
    expect(field('Rule Name').value).toBe('web 2');
  });
});
