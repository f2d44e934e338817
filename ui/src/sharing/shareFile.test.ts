import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';
import type { Connection, SSHKey } from '../shell/records';
import {
  INCORRECT_PASSPHRASE,
  NOT_A_SHARE,
  buildShareFile,
  importSummary,
  openShareFile,
  shareFileName,
  shareFileText,
  stripCredentials,
  type ShareFile,
} from './shareFile';

const PASS = 'correct horse battery';

const conn = (id: string, extra: Partial<Connection> = {}): Connection => ({
  id,
  name: `n-${id}`,
  host: `${id}.example`,
  port: 22,
  username: 'root',
  password: `pw-${id}`,
  private_key: null,
  use_key: false,
  key_id: null,
  description: 'd',
  proxy_type: 'http',
  proxy_host: 'proxy.example',
  proxy_port: 3128,
  proxy_username: 'pu',
  proxy_password: `proxy-pw-${id}`,
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-02T00:00:00.000Z',
  ...extra,
});

const key = (id: string): SSHKey => ({
  id,
  name: `key ${id}`,
  private_content: `-----BEGIN OPENSSH PRIVATE KEY-----\n${id}\n-----END OPENSSH PRIVATE KEY-----`,
  passphrase: `kp-${id}`,
  created_at: '2024-01-01T00:00:00.000Z',
});

const keychain = [key('k1'), key('k2'), key('k3')];
const withKey = conn('a', { use_key: true, key_id: 'k2', password: null, private_key: 'inline' });
const alsoK2 = conn('b', { use_key: true, key_id: 'k2' });
const withK1 = conn('c', { use_key: true, key_id: 'k1' });

const bytesOf = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const base64Of = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));

/** The file's text with one byte of a decoded member changed. */
function withByteFlipped(file: ShareFile, member: 'salt' | 'iv' | 'data', index: number): string {
  const bytes = bytesOf(file[member]);
  const at = index < 0 ? bytes.length + index : index;
  bytes[at] = bytes[at]! ^ 0x01;
  return shareFileText({ ...file, [member]: base64Of(bytes) });
}

describe('writing', () => {
  it('writes the envelope with its members in order, two-blank indented, random salt and iv each time', async () => {
    const file = await buildShareFile([conn('a')], [], PASS, false);
    const text = shareFileText(file);
    expect(Object.keys(JSON.parse(text))).toEqual(['app', 'type', 'version', 'kdf', 'iterations', 'salt', 'iv', 'data']);
    expect(text.split('\n')[1]).toBe('  "app": "tarnvik",');
    expect(JSON.parse(text)).toMatchObject({
      app: 'tarnvik',
      type: 'connection-share',
      version: '1.0.0',
      kdf: 'PBKDF2-SHA256',
      iterations: 210000,
    });
    expect(file.salt).toHaveLength(24);
    expect(file.iv).toHaveLength(16);
    expect(bytesOf(file.salt)).toHaveLength(16);
    expect(bytesOf(file.iv)).toHaveLength(12);
    const again = await buildShareFile([conn('a')], [], PASS, false);
    expect(again.salt).not.toBe(file.salt);
    expect(again.iv).not.toBe(file.iv);
  });

  it.each([
    ['', [conn('a')], 'Passphrase is required'],
    [PASS, [], 'Select at least one connection to share'],
  ])('refuses passphrase %j with %j connections', async (passphrase, connections, message) => {
    await expect(buildShareFile(connections, keychain, passphrase, true)).rejects.toThrow(message);
  });
});

describe('round trip', () => {
  it('with credentials: whole connections in order, each referenced key once in keychain order', async () => {
    const chosen = [withK1, withKey, alsoK2];
    const payload = await openShareFile(shareFileText(await buildShareFile(chosen, keychain, PASS, true)), PASS);
    expect(payload.connections).toEqual(chosen);
    expect(payload.keys).toEqual([keychain[0], keychain[1]]);
    expect(payload.includeCredentials).toBe(true);
    expect(Object.keys(payload)).toEqual(['connections', 'keys', 'includeCredentials', 'exported_at']);
    expect(payload.exported_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('without credentials: no secret of any kind, use_key false, no keys although the keychain holds them', async () => {
    const payload = await openShareFile(shareFileText(await buildShareFile([withKey, conn('p')], keychain, PASS, false)), PASS);
    expect(payload.keys).toEqual([]);
    expect(payload.includeCredentials).toBe(false);
    for (const sent of payload.connections) {
      for (const secret of ['password', 'private_key', 'key_id', 'proxy_password']) expect(sent).not.toHaveProperty(secret);
      expect(sent.use_key).toBe(false);
      expect(sent).toMatchObject({ proxy_type: 'http', proxy_host: 'proxy.example', proxy_port: 3128, proxy_username: 'pu' });
    }
    expect(JSON.stringify(payload)).not.toMatch(/pw-|inline|k2|BEGIN/);
  });
});

describe('stripCredentials', () => {
  it('keeps every other member in its place and sets use_key even where it was missing', () => {
    const { use_key: _dropped, ...noUseKey } = conn('x');
    expect(Object.keys(stripCredentials(withKey))).toEqual([
      'id', 'name', 'host', 'port', 'username', 'use_key', 'description',
      'proxy_type', 'proxy_host', 'proxy_port', 'proxy_username', 'created_at', 'updated_at',
    ]);
    expect(stripCredentials(noUseKey as Connection)).toMatchObject({ use_key: false });
    expect(withKey.password).toBeNull();
    expect(withKey.key_id).toBe('k2');
  });
});

describe('reading refuses', () => {
  it.each<[string, (file: ShareFile) => string, string, string]>([
    ['a wrong passphrase', (f) => shareFileText(f), PASS + '!', INCORRECT_PASSPHRASE],
    ['a changed ciphertext byte', (f) => withByteFlipped(f, 'data', 0), PASS, INCORRECT_PASSPHRASE],
    ['a changed tag byte', (f) => withByteFlipped(f, 'data', -1), PASS, INCORRECT_PASSPHRASE],
    ['a changed salt byte', (f) => withByteFlipped(f, 'salt', 5), PASS, INCORRECT_PASSPHRASE],
    ['a changed iv byte', (f) => withByteFlipped(f, 'iv', 11), PASS, INCORRECT_PASSPHRASE],
    ['a truncated data text', (f) => shareFileText({ ...f, data: f.data.slice(0, 8) }), PASS, INCORRECT_PASSPHRASE],
    ['a data text that is not base64', (f) => shareFileText({ ...f, data: '***' }), PASS, INCORRECT_PASSPHRASE],
    ['a text that is no JSON', (f) => shareFileText(f).slice(0, -1), PASS, 'Invalid share file: not valid JSON'],
    ['another type', (f) => shareFileText({ ...f, type: 'backup' }), PASS, NOT_A_SHARE],
    ['a JSON null', () => 'null', PASS, NOT_A_SHARE],
  ])('%s', async (_name, edit, passphrase, message) => {
    const file = await buildShareFile([conn('a')], [], PASS, false);
    await expect(openShareFile(edit(file), passphrase)).rejects.toThrow(message);
  });

  it('an empty passphrase', async () => {
    await expect(openShareFile('{}', '')).rejects.toThrow('Passphrase is required');
  });

  it('always derives with 210000 iterations, whatever the file says', async () => {
    const payload = { connections: [conn('a')], keys: [], includeCredentials: false, exported_at: 'x' };
    const file = await buildShareFile(payload.connections, [], PASS, false);
    // Sealed with a key of 100000 iterations, as the file then claims: the reader's key differs.
    const material = await crypto.subtle.importKey('raw', new TextEncoder().encode(PASS), 'PBKDF2', false, ['deriveKey']);
    const weak = await crypto.subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: bytesOf(file.salt), iterations: 100000 },
      material,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt'],
    );
    const sealed = await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv: bytesOf(file.iv) },
      weak,
      new TextEncoder().encode(JSON.stringify(payload)),
    );
    const claimed = { ...file, iterations: 100000 };
    await expect(openShareFile(shareFileText({ ...claimed, data: base64Of(new Uint8Array(sealed)) }), PASS)).rejects.toThrow(
      INCORRECT_PASSPHRASE,
    );
    // And a file sealed with 210000 that claims 100000 still opens.
    await expect(openShareFile(shareFileText(claimed), PASS)).resolves.toMatchObject({ connections: [stripCredentials(conn('a'))] });
  });

  it("another program's file fails before any key derivation", async () => {
    const file = await buildShareFile([conn('a')], [], PASS, false);
    const derive = vi.spyOn(crypto.subtle, 'deriveKey');
    const importKey = vi.spyOn(crypto.subtle, 'importKey');
    await expect(openShareFile(shareFileText({ ...file, app: 'other-ssh' }), PASS)).rejects.toThrow(NOT_A_SHARE);
    expect(derive).not.toHaveBeenCalled();
    expect(importKey).not.toHaveBeenCalled();
  });

  it('a payload without a connections list', async () => {
    const file = JSON.parse(
      execFileSync('python3', [PY, 'make', PASS], { input: JSON.stringify({ keys: [], includeCredentials: true }) }).toString(),
    );
    await expect(openShareFile(JSON.stringify(file), PASS)).rejects.toThrow('Invalid share file: missing connections');
  });

  it('a salt that is not base64 throws the decoding error', async () => {
    const file = await buildShareFile([conn('a')], [], PASS, false);
    await expect(openShareFile(shareFileText({ ...file, salt: '***' }), PASS)).rejects.toThrow(/./);
    await expect(openShareFile(shareFileText({ ...file, salt: '***' }), PASS)).rejects.not.toThrow(INCORRECT_PASSPHRASE);
  });
});

// Python's `cryptography` writes and reads the same format, independently of this code.
const PY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../tests/peers/share_file.py');

describe('interoperability with an independent implementation', () => {
  const payload = {
    connections: [conn('büro', { name: 'Büro ✓ prod' }), withKey],
    keys: [keychain[1]],
    includeCredentials: true,
    exported_at: '2026-01-01T00:00:00.000Z',
  };

  it('opens a file that Python made', async () => {
    const text = execFileSync('python3', [PY, 'make', PASS], { input: JSON.stringify(payload) }).toString();
    await expect(openShareFile(text, PASS)).resolves.toEqual(payload);
    await expect(openShareFile(text, PASS + 'x')).rejects.toThrow(INCORRECT_PASSPHRASE);
  });

  it('writes a file that Python opens', async () => {
    const text = shareFileText(await buildShareFile(payload.connections, keychain, PASS, true));
    const opened = JSON.parse(execFileSync('python3', [PY, 'open', PASS], { input: text }).toString());
    expect(opened.connections).toEqual(payload.connections);
    expect(opened.keys).toEqual(payload.keys);
  });
});

describe('file name', () => {
  it.each<[string, Connection[], string]>([
    ['one connection', [conn('a', { name: 'Web: prod/1' })], 'Web__prod_1.tarnvik'],
    ['letters, digits, "-" and "_" kept', [conn('a', { name: 'db-01_eu' })], 'db-01_eu.tarnvik'],
    ['non-ASCII made "_"', [conn('a', { name: 'Büro' })], 'B_ro.tarnvik'],
    ['several: the UTC date', [conn('a'), conn('b')], 'connections-2026-03-04.tarnvik'],
  ])('%s', (_name, chosen, expected) => {
    expect(shareFileName(chosen, new Date('2026-03-04T23:59:00.000Z'))).toBe(expected);
  });
});

describe('import summary', () => {
  it.each<[number, number, boolean, string]>([
    [2, 1, true, '2 connections imported · 1 SSH key imported'],
    [1, 3, true, '1 connection imported · 3 SSH keys imported'],
    [0, 0, true, 'No new connections (already present)'],
    [1, 0, false, '1 connection imported · credentials not included — add them per connection'],
    [0, 0, false, 'No new connections (already present) · credentials not included — add them per connection'],
  ])('%i connections, %i keys, credentials %s', (addedConnections, addedKeys, includeCredentials, text) => {
    expect(importSummary({ addedConnections, addedKeys }, { includeCredentials })).toBe(text);
  });
});
