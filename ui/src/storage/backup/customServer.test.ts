// @vitest-environment node
// The server client against the downloadable reference server and against
// loopback servers that misbehave.
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { createServer as createTcpServer, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fetchBackup, sendBackup } from './customServer';

const SECRET = 'reference-secret-42';
let dir: string;
let child: ChildProcess;
let base: string;

beforeAll(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'tarnvik-custom-'));
  const script = path.join(__dirname, '../../shell/settings/reference/server.js.txt');
  copyFileSync(script, path.join(dir, 'server.js'));
  child = spawn(process.execPath, [path.join(dir, 'server.js')], {
    env: { CUSTOM_BACKUP_API_SECRET: SECRET, PORT: '0', HOST: '127.0.0.1', BACKUP_DATA_DIR: path.join(dir, 'data') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  base = await new Promise<string>((resolve, reject) => {
    child.stdout!.on('data', (chunk: Buffer) => {
      const address = /Backup endpoint on (http:\/\/127\.0\.0\.1:\d+)/.exec(chunk.toString());
      if (address) resolve(address[1] + '/');
    });
    child.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
});

afterAll(() => {
  child?.kill();
  rmSync(dir, { recursive: true, force: true });
});

/** A loopback HTTP server answering every request with the given status and body. */
async function answering(status: number, body: string): Promise<{ url: string; close: () => void }> {
  const server: Server = createServer((_req, res) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  return { url: `http://127.0.0.1:${port}/`, close: () => server.close() };
}

describe('against the reference server', () => {
  it('a restore before any backup fails with HTTP 404', async () => {
    await expect(fetchBackup({ url: base, apiSecret: SECRET })).rejects.toThrow('HTTP 404');
  });

  it('stores the backup text and hands it back', async () => {
    await sendBackup({ url: base, apiSecret: SECRET }, 'opaque-encrypted-text');
    await expect(fetchBackup({ url: base, apiSecret: SECRET })).resolves.toBe('opaque-encrypted-text');
  });

  it('a wrong API secret fails with HTTP 401', async () => {
    await expect(sendBackup({ url: base, apiSecret: 'wrong' }, 'x')).rejects.toThrow(/^HTTP 401$/);
    await expect(fetchBackup({ url: base, apiSecret: 'wrong' })).rejects.toThrow(/^HTTP 401$/);
  });
});

describe('the server address', () => {
  it.each([
    ['not a url', 'The server address is not a URL: not a url'],
    ['/backup', 'The server address is not a URL: /backup'],
    ['app://localhost/backup', 'The server address must start with https://'],
    ['file:///tmp/backup', 'The server address must start with https://'],
  ])('%s is refused before anything is sent', async (url, message) => {
    let sent = 0;
    const fetch = async () => {
      sent += 1;
      return new Response('{}', { status: 200 });
    };
    await expect(sendBackup({ url, apiSecret: SECRET, fetch }, 'backup text')).rejects.toThrow(message);
    await expect(fetchBackup({ url, apiSecret: SECRET, fetch })).rejects.toThrow(message);
    expect(sent).toBe(0);
  });
});

describe('answers of other servers', () => {
  it.each([
    ['{"success":false,"error":"quota exceeded"}', 'quota exceeded'],
    ['{"success":false}', 'Backup failed'],
  ])('a backup answered %s fails with its text', async (body, text) => {
    const server = await answering(200, body);
    await expect(sendBackup({ url: server.url, apiSecret: 's' }, 'x')).rejects.toThrow(text);
    server.close();
  });

  it('a backup answered with a body that is not JSON succeeds', async () => {
    const server = await answering(200, '<html>ok</html>');
    await expect(sendBackup({ url: server.url, apiSecret: 's' }, 'x')).resolves.toBeUndefined();
    server.close();
  });

  it.each([
    ['{"success":true,"data":"TEXT"}', 'TEXT'],
    ['{"success":true,"data":{"data":"d","nonce":"n"}}', '{"data":"d","nonce":"n"}'],
  ])('a restore answered %s gives its backup text', async (body, text) => {
    const server = await answering(200, body);
    await expect(fetchBackup({ url: server.url, apiSecret: 's' })).resolves.toBe(text);
    server.close();
  });

  it.each(['{"success":true}', '{"data":null}', '{"data":0}', '{"data":false}', '{"data":""}', 'not json'])(
    'a restore answered %s fails with "Invalid restore payload"',
    async (body) => {
      const server = await answering(200, body);
      await expect(fetchBackup({ url: server.url, apiSecret: 's' })).rejects.toThrow('Invalid restore payload');
      server.close();
    },
  );

  it('a server that accepts and never answers fails once the limit has passed', async () => {
    const sockets: Socket[] = [];
    const silent = createTcpServer((socket) => void sockets.push(socket));
    await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const { port } = silent.address() as { port: number };
    const started = Date.now();
    const failure = await sendBackup({ url: `http://127.0.0.1:${port}/`, apiSecret: 's', limitMs: 300 }, 'x').catch(
      (e: unknown) => e as Error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).name).toBe('AbortError');
    expect(Date.now() - started).toBeGreaterThanOrEqual(290);
    sockets.forEach((s) => s.destroy());
    silent.close();
  });
});
