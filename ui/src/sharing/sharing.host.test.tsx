import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { webServiceRequest, type WebServiceRequest } from '../shell/api';
import type { Connection, SSHKey } from '../shell/records';
import { conn, key } from '../test/shareRecords';
import { StorageProvider } from '../storage/StorageProvider';
import { SharedInboxDialog } from './SharedInboxDialog';
import { ShareToUserDialog } from './ShareToUserDialog';
import { buildShareFile, openShareFile, shareFileText } from './shareFile';
import { NOT_CONFIGURED, createSharingClient, sharingBaseUrl, type PendingShare, type SharingClient } from './sharingClient';

const BASE = 'https://tarnvik.example/wp-json/tarnvik/v1';
const TOKEN = 'b'.repeat(64);
const USER = '0123456789abcdef0123456789abcdef';
const PASS = 'twelve chars!';


/** What the fake service was asked, the body parsed. */
interface Asked {
  path: string;
  method: string;
  body: Record<string, unknown> | null;
  authToken: string | null;
  apiKey: string | null;
}

let asked: Asked[];
/** Answers by path; a function may throw the command's error text. */
let answers: Record<string, string | (() => string)>;
let onDisk: { connections: Connection[]; keychain: SSHKey[] };

/** An answer that fails as the command does: with plain text. */
const failing = (text: string) => () => {
  throw text;
};

beforeEach(() => {
  host.reset();
  asked = [];
  answers = {
    '/device/register': '{"ok":true}',
    '/share': '{"ok":true,"id":"s-1"}',
    '/shared': '{"shares":[]}',
    '/shared/delivered': '{"ok":true}',
    '/shared/rejected': '{"ok":true}',
  };
  host.on('tarnvik_api_request', (args) => {
    const request = args as unknown as WebServiceRequest;
    const path = request.url.slice(BASE.length);
    asked.push({
      path,
      method: request.method,
      body: request.body === null ? null : (JSON.parse(request.body) as Record<string, unknown>),
      authToken: request.authToken,
      apiKey: request.apiKey,
    });
    const answer = answers[path];
    if (answer === undefined) throw 'Request failed with status 404 Not Found: nope';
    return typeof answer === 'function' ? answer() : answer;
  });
  onDisk = {
    connections: [conn('c1', 'prod', { use_key: true, key_id: 'k1' }), conn('c2', 'dev'), conn('c3', 'db')],
    keychain: [key('k1')],
  };
  host.on('storage_load_connections', () => onDisk.connections);
  host.on('storage_load_keychain', () => onDisk.keychain);
  host.on('storage_load_port_forwards', () => []);
  host.on('storage_save_connections', (a) => void (onDisk.connections = a.connections as Connection[]));
  host.on('storage_save_keychain', (a) => void (onDisk.keychain = a.keychain as SSHKey[]));
});

function client(overrides: Partial<Parameters<typeof createSharingClient>[0]> = {}): SharingClient {
  return createSharingClient({
    baseUrl: BASE,
    request: webServiceRequest,
    getBridgeToken: async () => TOKEN,
    getUserId: async () => USER,
    ...overrides,
  });
}

const paths = () => asked.map((a) => `${a.method} ${a.path}`);

describe('base URL', () => {
  it.each([
    ['https://tarnvik.example/wp-json/tarnvik/v1/about', BASE],
    ['  https://tarnvik.example/wp-json/tarnvik/v1/About/  ', BASE],
    ['https://tarnvik.example/wp-json/tarnvik/v1/ABOUT', BASE],
    ['https://tarnvik.example/about-us', 'https://tarnvik.example/about-us'],
    ['', ''],
  ])('%j gives %j', (about, base) => {
    expect(sharingBaseUrl(about)).toBe(base);
  });
});

describe('sharing client', () => {
  it('registers once per run, without authorization, before the first call; later calls carry the bridge token', async () => {
    const c = client();
    await c.listPendingShares();
    await c.rejectShare('s-9');
    await c.markShareDelivered('s-8');
    expect(paths()).toEqual(['POST /device/register', 'GET /shared', 'POST /shared/rejected', 'POST /shared/delivered']);
    expect(asked[0]).toEqual({ path: '/device/register', method: 'POST', body: { user_id: USER, token: TOKEN }, authToken: null, apiKey: null });
    expect(asked.slice(1).map((a) => a.authToken)).toEqual([TOKEN, TOKEN, TOKEN]);
    expect(asked[1]!.body).toBeNull();
    expect(asked.slice(2).map((a) => a.body)).toEqual([{ id: 's-9' }, { id: 's-8' }]);
    expect(host.callsOf('tarnvik_api_request')[1]).toEqual({ url: BASE + '/shared', method: 'GET', body: null, apiKey: null, authToken: TOKEN });
  });

  it('a failed registration is passed on as the command gave it and tried again by the next call', async () => {
    answers['/device/register'] = failing('Request failed: connection refused');
    const c = client();
    await expect(c.listPendingShares()).rejects.toBe('Request failed: connection refused');
    answers['/device/register'] = '{}';
    await expect(c.listPendingShares()).resolves.toEqual([]);
    expect(paths()).toEqual(['POST /device/register', 'POST /device/register', 'GET /shared']);
  });

  it.each<[string, Partial<Parameters<typeof createSharingClient>[0]>, () => void, string]>([
    ['no base URL', { baseUrl: '' }, () => {}, NOT_CONFIGURED],
    ['no device user id', { getUserId: async () => '' }, () => {}, 'Missing device USER ID.'],
    ['an answer that is no JSON', {}, () => void (answers['/shared'] = '<html>'), 'Unexpected server response.'],
  ])('%s throws an error object', async (_name, deps, arrange, message) => {
    arrange();
    const failure = await client(deps).listPendingShares().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
  });

  it.each([
    ['{"shares":null}', []],
    ['{}', []],
    ['{"shares":"x"}', []],
    ['{"shares":[{"id":"s","count":1,"payload":"p"}]}', [{ id: 's', count: 1, payload: 'p' }]],
  ])('the list %s gives %j', async (answer, list) => {
    answers['/shared'] = answer;
    await expect(client().listPendingShares()).resolves.toEqual(list);
  });

  it.each<[string, boolean, Connection[], boolean]>([
    ['credentials and a key', true, [conn('a', 'a', { key_id: 'k1' }), conn('b', 'b')], true],
    ['credentials, no key', true, [conn('a', 'a', { key_id: '' })], false],
    ['no credentials though a key is used', false, [conn('a', 'a', { key_id: 'k1' })], false],
  ])('sends the sealed file with has_key for %s', async (_name, include, chosen, hasKey) => {
    await expect(client().shareToUser(chosen, [key('k1')], PASS, include, '  ' + USER + ' \n', '  Alice ')).resolves.toBe('s-1');
    const sent = asked.find((a) => a.path === '/share')!;
    expect(sent.authToken).toBe(TOKEN);
    expect(Object.keys(sent.body!)).toEqual(['target_id', 'payload', 'has_key', 'count', 'alias']);
    expect(sent.body).toMatchObject({ target_id: USER, has_key: hasKey, count: chosen.length, alias: 'Alice' });
    const payload = await openShareFile(sent.body!.payload as string, PASS);
    expect(payload.connections.map((c) => c.id)).toEqual(chosen.map((c) => c.id));
    expect((sent.body!.payload as string).split('\n')[1]).toBe('  "app": "tarnvik",');
  });

  it.each([
    ['{"ok":false,"id":"s"}', 'The server rejected the share.'],
    ['{"id":"s"}', 'The server rejected the share.'],
    ['{"ok":"true"}', 'The server rejected the share.'],
  ])('the answer %s is a refusal', async (answer, message) => {
    answers['/share'] = answer;
    await expect(client().shareToUser([conn('a', 'a')], [], PASS, false, USER, '')).rejects.toThrow(message);
  });

  it.each<[string, string, Connection[], string]>([
    ['a blank target', '  ', [conn('a', 'a')], 'Enter the target USER ID.'],
    ['no connection', USER, [], 'Select at least one connection to share.'],
  ])('refuses %s before any request', async (_name, target, chosen, message) => {
    await expect(client().shareToUser(chosen, [], PASS, false, target, '')).rejects.toThrow(message);
    expect(asked).toEqual([]);
  });
});

// ---- the dialogs ----

const click = (element: Element) => act(async () => fireEvent.click(element));
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const type = (label: string | RegExp, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const errorText = () => screen.queryByRole('alert')?.textContent ?? null;

function renderShare(c: SharingClient, preselectedId: string | null = null) {
  const onShared = vi.fn();
  const onClose = vi.fn();
  render(
    <StorageProvider>
      <ShareToUserDialog open onClose={onClose} preselectedId={preselectedId} onShared={onShared} client={c} />
    </StorageProvider>,
  );
  return { onShared, onClose };
}

async function fillShare({ target = USER, passphrase = PASS, confirmation }: { target?: string; passphrase?: string; confirmation?: string } = {}) {
  type('Target USER ID', target);
  type('Passphrase', passphrase);
  type('Confirm passphrase', confirmation ?? passphrase);
  await click(button('Share'));
}

describe('share to user dialog', () => {
  it.each<[string, boolean, { target?: string; passphrase?: string; confirmation?: string }, string]>([
    ['nothing chosen', false, {}, 'Select at least one connection to share.'],
    ['a blank target', true, { target: '   ' }, 'Enter the target USER ID.'],
    [
      'a passphrase of 11 characters',
      true,
      { passphrase: 'eleven char' },
      'Passphrase must be at least 12 characters. Use a strong, unique passphrase — it is the only thing protecting the shared credentials.',
    ],
    ['a different confirmation', true, { confirmation: PASS + '?' }, 'Passphrases do not match.'],
  ])('refuses %s and sends nothing', async (_name, choose, fields, message) => {
    const { onShared } = renderShare(client());
    await waitFor(() => expect(screen.getByText('dev')).toBeTruthy());
    if (choose) await click(screen.getByRole('checkbox', { name: /dev/ }));
    await fillShare(fields);
    expect(errorText()).toBe(message);
    expect(asked).toEqual([]);
    expect(onShared).not.toHaveBeenCalled();
  });

  it('shares with 12 characters, reports the summary, remembers the alias and closes', async () => {
    host.memory.set('settings.json', new Map([['shareAlias', 'Old alias']]));
    const { onShared, onClose } = renderShare(client());
    await waitFor(() => expect((screen.getByLabelText(/Alias/) as HTMLInputElement).value).toBe('Old alias'));
    await click(button('Select all'));
    await click(screen.getByLabelText(/Include credentials/));
    expect(screen.getByRole('note').textContent).toBe('1 SSH key will be included');
    type(/Alias/, '  Bob  ');
    await fillShare({ target: ` ${USER} `, passphrase: 'exactly12chr' });
    await waitFor(() => expect(onShared).toHaveBeenCalledWith(`Shared 3 connections to ${USER}.`));
    expect(onClose).toHaveBeenCalled();
    expect(host.memory.get('settings.json')!.get('shareAlias')).toBe('Bob');
    expect(asked.find((a) => a.path === '/share')!.body).toMatchObject({ target_id: USER, has_key: true, count: 3, alias: 'Bob' });
  });

  it('a preselected connection alone; one connection reads singular', async () => {
    const { onShared } = renderShare(client(), 'c2');
    await waitFor(() => expect(screen.getByText('dev')).toBeTruthy());
    expect(screen.getByText('root@c2.example:22')).toBeTruthy();
    expect(screen.queryByText('prod')).toBeNull();
    await fillShare({ target: 'abc' });
    await waitFor(() => expect(onShared).toHaveBeenCalledWith('Shared 1 connection to abc.'));
  });

  it.each<[string, () => void, Partial<Parameters<typeof createSharingClient>[0]>, string]>([
    [
      'a failed command (plain text)',
      () => void (answers['/share'] = failing('Request failed with status 401 Unauthorized: no')),
      {},
      'Failed to share connections.',
    ],
    ['a refusal', () => void (answers['/share'] = '{"ok":false}'), {}, 'The server rejected the share.'],
    ['no service configured', () => {}, { baseUrl: '' }, NOT_CONFIGURED],
  ])('%s is shown and the dialog stays', async (_name, arrange, deps, message) => {
    arrange();
    const { onShared, onClose } = renderShare(client(deps), 'c2');
    await waitFor(() => expect(screen.getByText('dev')).toBeTruthy());
    await fillShare();
    await waitFor(() => expect(errorText()).toBe(message));
    expect(onShared).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect((button('Share') as HTMLButtonElement).disabled).toBe(false);
  });
});

async function pending(id: string, alias: string, chosen: Connection[], extra: Partial<PendingShare> = {}): Promise<PendingShare> {
  const payload = shareFileText(await buildShareFile(chosen, [key('k1')], PASS, true));
  return { id, alias, count: chosen.length, has_key: false, note: null, payload, ...extra };
}

function renderInbox(c: SharingClient) {
  const onImported = vi.fn();
  render(
    <StorageProvider>
      <SharedInboxDialog open onClose={vi.fn()} onImported={onImported} client={c} />
    </StorageProvider>,
  );
  return { onImported };
}

const bodyText = () => screen.getByRole('dialog').textContent ?? '';

describe('inbox dialog', () => {
  it('walks the pending shares: reject one, a wrong passphrase keeps it, the right one imports it, then empty', async () => {
    const shares = [
      await pending('s-1', '  ', [conn('x1', 'x1')]),
      await pending('s-2', 'Alice', [conn('n1', 'n1', { key_id: 'k1' }), conn('c2', 'dev')], { has_key: true, note: 'for the rollout' }),
    ];
    answers['/shared'] = JSON.stringify({ shares });
    const { onImported } = renderInbox(client());
    await waitFor(() => expect(bodyText()).toContain('2 pending shares'));
    expect(bodyText()).toContain('A user with Alias Unknown shared 1 connection with you.');
    expect(bodyText()).not.toContain('Includes SSH key(s)');
    await click(button('No, reject'));
    await waitFor(() => expect(bodyText()).toContain('A user with Alias Alice shared 2 connections with you.'));
    expect(asked.find((a) => a.path === '/shared/rejected')!.body).toEqual({ id: 's-1' });
    expect(bodyText()).not.toContain('pending shares');
    expect(bodyText()).toContain('Includes SSH key(s)');
    expect(bodyText()).toContain('“for the rollout”');
    expect(bodyText()).toContain('Receive this connection?');

    await click(button('Yes, receive'));
    expect(bodyText()).toContain('From Alice · 2 connections');
    expect(document.activeElement).toBe(screen.getByLabelText('Passphrase'));
    await click(button('Import'));
    expect(errorText()).toBe('Enter the passphrase.');
    type('Passphrase', 'wrong passphrase');
    await click(button('Import'));
    await waitFor(() => expect(errorText()).toBe('Incorrect passphrase or corrupted file'));
    expect(asked.some((a) => a.path === '/shared/delivered')).toBe(false);
    await click(button('Back'));
    expect(bodyText()).toContain('Receive this connection?');
    await click(button('Yes, receive'));
    type('Passphrase', PASS);
    await click(button('Import'));
    await waitFor(() => expect(onImported).toHaveBeenCalledWith('1 connection imported'));
    expect(asked.filter((a) => a.path === '/shared/delivered').map((a) => a.body)).toEqual([{ id: 's-2' }]);
    expect(onDisk.connections.map((c) => c.id)).toEqual(['c1', 'c2', 'c3', 'n1']);
    expect(bodyText()).toContain('No shared connections');
    expect(bodyText()).toContain('When someone shares a connection with your USER ID, it will appear here.');
    expect(screen.getAllByRole('button', { name: 'Close' }).map((b) => b.textContent)).toContain('Close');
  });

  it('{"shares": null} is the empty view; rejecting the last share leaves the empty view', async () => {
    answers['/shared'] = '{"shares":null}';
    renderInbox(client());
    await waitFor(() => expect(bodyText()).toContain('No shared connections'));
    cleanup();
    answers['/shared'] = JSON.stringify({ shares: [await pending('s-1', 'Bob', [conn('x1', 'x1')])] });
    renderInbox(client());
    await waitFor(() => expect(bodyText()).toContain('A user with Alias Bob shared 1 connection with you.'));
    await click(button('No, reject'));
    await waitFor(() => expect(bodyText()).toContain('No shared connections'));
  });

  it.each<[string, Partial<Parameters<typeof createSharingClient>[0]>, () => void, string]>([
    [
      'a failed command',
      {},
      () => void (answers['/shared'] = failing('Request failed with status 500 Internal Server Error: x')),
      'Failed to check shared connections.',
    ],
    ['no service configured', { baseUrl: '' }, () => {}, NOT_CONFIGURED],
  ])('%s shows the error with "Try again", which loads again', async (_name, deps, arrange, message) => {
    arrange();
    renderInbox(client(deps));
    await waitFor(() => expect(errorText()).toBe(message));
    answers['/shared'] = '{"shares":[]}';
    await click(button('Try again'));
    if (deps.baseUrl === '') expect(errorText()).toBe(NOT_CONFIGURED);
    else await waitFor(() => expect(bodyText()).toContain('No shared connections'));
  });

  it('a failed delivery mark keeps the share pending with the fallback text; importing again adds nothing more', async () => {
    answers['/shared'] = JSON.stringify({ shares: [await pending('s-1', 'Bob', [conn('n1', 'n1')])] });
    answers['/shared/delivered'] = failing('Request failed: timed out');
    const { onImported } = renderInbox(client());
    await waitFor(() => expect(button('Yes, receive')).toBeTruthy());
    await click(button('Yes, receive'));
    type('Passphrase', PASS);
    await click(button('Import'));
    await waitFor(() => expect(errorText()).toBe('Failed to import the shared connection.'));
    expect(onDisk.connections.map((c) => c.id)).toEqual(['c1', 'c2', 'c3', 'n1']);
    expect(onImported).not.toHaveBeenCalled();
    answers['/shared/delivered'] = '{}';
    await click(button('Import'));
    await waitFor(() => expect(onImported).toHaveBeenCalledWith('No new connections (already present)'));
    expect(onDisk.connections).toHaveLength(4);
  });

  it('a failed reject shows its fallback and stays on the share', async () => {
    answers['/shared'] = JSON.stringify({ shares: [await pending('s-1', 'Bob', [conn('n1', 'n1')])] });
    answers['/shared/rejected'] = failing('Request failed: reset');
    renderInbox(client());
    await waitFor(() => expect(button('No, reject')).toBeTruthy());
    await click(button('No, reject'));
    await waitFor(() => expect(errorText()).toBe('Failed to reject the share.'));
    expect(bodyText()).toContain('A user with Alias Bob shared 1 connection with you.');
  });
});
