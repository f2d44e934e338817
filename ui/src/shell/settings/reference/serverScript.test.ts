// @vitest-environment node
// Runs the downloadable Node.js reference server on loopback and checks its contract.
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const SECRET = 'test-secret-0123456789';
let dir: string;
let child: ChildProcess;
let base: string;

async function call(init: RequestInit & { key?: string; json?: unknown } = {}) {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (init.key !== undefined) headers['X-API-KEY'] = init.key;
  const response = await fetch(base, {
    method: init.method ?? 'POST',
    headers,
    body: init.json !== undefined ? JSON.stringify(init.json) : (init.body ?? null),
  });
  const text = await response.text();
  return { status: response.status, body: text ? (JSON.parse(text) as unknown) : null, headers: response.headers };
}

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'tarnvik-backup-'));
  copyFileSync(path.join(__dirname, 'server.js.txt'), path.join(dir, 'server.js'));
  // Port 0: the server takes a free loopback port and prints it.
  child = spawn(process.execPath, [path.join(dir, 'server.js')], {
    env: { CUSTOM_BACKUP_API_SECRET: SECRET, PORT: '0', HOST: '127.0.0.1', BACKUP_DATA_DIR: path.join(dir, 'data') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  base = await new Promise<string>((resolve, reject) => {
    child.stdout!.on('data', (chunk: Buffer) => {
      const address = /Backup endpoint on (http:\/\/127\.0\.0\.1:\d+)/.exec(chunk.toString());
      if (address) resolve(address[1] + '/');
    });
    child.once('exit', (code) => reject(new Error(`server exited with ${code}: ${stderr}`)));
  });
});

afterAll(() => {
  child?.kill();
  rmSync(dir, { recursive: true, force: true });
});

describe('Node.js reference backup server', () => {
  it('answers the preflight with 204 and its CORS headers', async () => {
    const { status, headers } = await call({ method: 'OPTIONS' });
    expect(status).toBe(204);
    expect(headers.get('access-control-allow-methods')).toBe('POST, OPTIONS');
    expect(headers.get('access-control-allow-headers')).toBe('Content-Type, X-API-KEY');
    expect(headers.get('access-control-max-age')).toBe('86400');
  });

  it.each([
    ['a GET', { method: 'GET' }, 405, 'Method Not Allowed'],
    ['a missing key', { json: { action: 'restore' } }, 401, 'Unauthorized'],
    ['a wrong key', { key: SECRET + 'x', json: { action: 'restore' } }, 401, 'Unauthorized'],
    ['no backup yet', { key: SECRET, json: { action: 'restore' } }, 404, 'No backup found'],
    ['a backup without data', { key: SECRET, json: { action: 'backup' } }, 400, 'Missing data'],
    ['an unknown action', { key: SECRET, json: { action: 'drop' } }, 400, 'Unknown action'],
    ['a body over 5 MiB', { key: SECRET, json: { action: 'backup', data: 'x'.repeat(5 * 1024 * 1024) } }, 413, 'Payload too large'],
  ])('refuses %s with %i', async (_name, init, status, error) => {
    const answer = await call(init);
    expect(answer.status).toBe(status);
    expect(answer.body).toEqual({ success: false, error });
  });

  it('stores the blob encrypted, owner-only, and returns it unchanged', async () => {
    const blob = '{"data":"b3BhcXVl","nonce":"bm9uY2U="}';
    expect(await call({ key: SECRET, json: { action: 'backup', data: blob } })).toMatchObject({
      status: 200,
      body: { success: true, data: { message: 'Backup stored' } },
    });
    const file = path.join(dir, 'data', 'backup.bin');
    expect(readFileSync(file).includes(Buffer.from('b3BhcXVl'))).toBe(false);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(await call({ key: SECRET, json: { action: 'restore' } })).toMatchObject({ status: 200, body: { success: true, data: blob } });
  });

  it('reports a damaged file as a decryption failure', async () => {
    writeFileSync(path.join(dir, 'data', 'backup.bin'), Buffer.alloc(64, 7));
    expect(await call({ key: SECRET, json: { action: 'restore' } })).toMatchObject({
      status: 500,
      body: { success: false, error: 'Decryption failed' },
    });
  });
});
