import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DriveTarget, PLACEHOLDER_TOKEN } from './driveTarget';
import type { DriveTokens } from './drive';
import { fakeDrive, type FakeDrive, type RecordedRequest } from '../../test/fakeDrive';
import { deferred } from '../../test/deferred';

const LIST = "GET /drive/v3/files?q=name%20%3D%20'johndoe.json'%20and%20trashed%20%3D%20false&fields=files(id,name)";

let drive: FakeDrive;
let tokens: DriveTokens & { access: string | null; refreshToken: boolean; refreshes: number };

let restored: string[];
let loadingDepth: number;
let loadingSeen: number[];
let errors: ReturnType<typeof vi.spyOn>;

function target(over: { backupData?: () => Promise<string>; restoreData?: (text: string) => Promise<void> } = {}) {
  let n = 0;
  return new DriveTarget({
    tokens,
    fetch: drive.fetch,
    backupData: over.backupData ?? (async () => `BACKUP-${++n}`),
    restoreData:
      over.restoreData ??
      (async (text) => {
        restored.push(text);
      }),
    withLoading: async (task) => {
      loadingDepth += 1;
      try {
        return await task();
      } finally {
        loadingSeen.push(drive.requests.length);
        loadingDepth -= 1;
      }
    },
  });
}

beforeEach(() => {
  localStorage.setItem('user', JSON.stringify({ id: '1', email: 'john.doe99@example.com', name: 'John' }));
  drive = fakeDrive('ya29.valid');
  tokens = {
    access: 'ya29.valid',
    refreshToken: true,
    refreshes: 0,
    getValidAccessToken: async () => tokens.access,
    hasRefreshToken: () => tokens.refreshToken,
    forceTokenRefresh: async () => {
      tokens.refreshes += 1;
      tokens.access = 'ya29.refreshed';
      drive.validToken = 'ya29.refreshed';
      drive.tokenUses = undefined;
      return tokens.access;
    },
  };
  restored = [];
  loadingDepth = 0;
  loadingSeen = [];
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('backupToCloud', () => {
  it('creates the file named after the user, then uploads the backup text into it', async () => {
    const result = await target().backupToCloud();
    expect(result).toEqual({ success: true, type: 'success', message: 'Data backed up successfully' });
    expect(drive.calls()).toEqual([LIST, 'POST /drive/v3/files', 'PATCH /upload/drive/v3/files/file-1?uploadType=media']);
    const [, create, upload] = drive.requests.filter((r) => r.url.startsWith('https://www.googleapis.com')) as RecordedRequest[];
    if (!create || !upload) throw new Error('no create and upload');
    expect(JSON.parse(create.body!)).toEqual({ name: 'johndoe.json', mimeType: 'application/json' });
    expect([create.contentType, upload.contentType]).toEqual(['application/json', 'application/json']);
    expect(drive.requests.every((r) => r.url.includes('tokeninfo') || r.authorization === 'Bearer ya29.valid')).toBe(true);
    expect(drive.files).toEqual([{ id: 'file-1', name: 'johndoe.json', mimeType: 'application/json', content: 'BACKUP-1' }]);
    expect(loadingSeen).toEqual([drive.requests.length]);
  });

  it('asks for the token information as a diagnostic only', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    await target().backupToCloud();
    const info = drive.requests.find((r) => r.url.startsWith('https://oauth2.googleapis.com/tokeninfo'));
    expect(info?.url).toBe('https://oauth2.googleapis.com/tokeninfo?access_token=ya29.valid');
    expect(debug).toHaveBeenCalledWith('Drive OAuth token scopes:', 'https://www.googleapis.com/auth/drive.file', 'audience:', 'client.apps');

    // A token-information endpoint that fails changes nothing.
    const failing = fakeDrive('ya29.valid');
    const plain = failing.fetch;
    drive = failing;
    drive.fetch = async (url, init) => (url.includes('tokeninfo') ? Promise.reject(new TypeError('Load failed')) : plain(url, init));
    expect((await target().backupToCloud()).success).toBe(true);
  });

  it('overwrites the first of two files with the name and creates nothing', async () => {
    drive.files.push(
      { id: 'a', name: 'johndoe.json', mimeType: 'application/json', content: 'old-a' },
      { id: 'b', name: 'johndoe.json', mimeType: 'application/json', content: 'old-b' },
      { id: 'c', name: 'other.json', mimeType: 'application/json', content: 'other' },
    );
    expect((await target().backupToCloud()).success).toBe(true);
    expect(drive.calls()).toEqual([LIST, 'PATCH /upload/drive/v3/files/a?uploadType=media']);
    expect(drive.files.map((f) => f.content)).toEqual(['BACKUP-1', 'old-b', 'other']);
  });

  it('a list answer that is no JSON counts as no file: a new one is made', async () => {
    const plain = drive.fetch;
    drive.fetch = async (url, init) => {
      const answer = await plain(url, init);
      return url.includes('/drive/v3/files?q=') ? new Response('<html>', { status: 200 }) : answer;
    };
    expect((await target().backupToCloud()).success).toBe(true);
    expect(drive.files.map((f) => [f.name, f.content])).toEqual([['johndoe.json', 'BACKUP-1']]);
  });

  it.each<[string, () => void, string, RegExp | string]>([
    ['list refused', () => (drive.refuse.list = { status: 500, body: 'x'.repeat(300) }), 'Backup failed', `Drive list failed: HTTP 500 ${'x'.repeat(200)}`],
    ['create refused', () => (drive.refuse.create = { status: 403, body: 'no' }), 'Google Drive access denied', 'Drive create file failed: HTTP 403 no'],
    ['upload of the new file refused', () => (drive.refuse.upload = { status: 500, body: 'boom' }), 'Backup failed', 'Upload failed (create). HTTP 500 boom'],
    ['busy', () => (drive.refuse.list = { status: 429, body: '' }), 'Google Drive is busy', 'Drive list failed: HTTP 429 '],
  ])('%s', async (_name, arrange, message, logged) => {
    arrange();
    const result = await target().backupToCloud();
    expect(result).toMatchObject({ success: false, type: 'error', message });
    expect(errors).toHaveBeenCalledWith('Failed to backup to cloud:', new Error(logged as string));
  });

  it('an update refused with 500 answers "Backup failed"', async () => {
    drive.files.push({ id: 'a', name: 'johndoe.json', mimeType: 'application/json', content: '' });
    drive.refuse.upload = { status: 500, body: 'internal' };
    expect((await target().backupToCloud()).message).toBe('Backup failed');
    expect(errors).toHaveBeenCalledWith('Failed to backup to cloud:', new Error('Upload failed (update). HTTP 500 internal'));
  });

  it('a create answer without an id fails', async () => {
    const plain = drive.fetch;
    drive.fetch = async (url, init) =>
      init.method === 'POST' ? new Response('{"name":"johndoe.json"}', { status: 200 }) : plain(url, init);
    expect((await target().backupToCloud()).message).toBe('Backup failed');
    expect(errors).toHaveBeenCalledWith('Failed to backup to cloud:', new Error('Failed to create backup file on Drive'));
  });

  it('a failing backup text fails the action before any upload', async () => {
    const result = await target({ backupData: async () => Promise.reject('Failed to encrypt backup: x') }).backupToCloud();
    expect(result.message).toBe('Backup failed');
    expect(drive.calls()).toEqual([LIST]);
  });

  it('a failed token refresh inside getValidAccessToken is a failure result', async () => {
    tokens.getValidAccessToken = async () => Promise.reject('Failed to refresh token: invalid_grant');
    const result = await target().backupToCloud();
    expect(result.message).toBe('Google Drive sign-in expired');
    expect(drive.requests).toEqual([]);
  });
});

describe('sign-in and the 401 path', () => {
  it.each<[string, string | null]>([
    ['the placeholder token', PLACEHOLDER_TOKEN],
    ['no token', null],
  ])('%s answers its text without any request', async (_name, token) => {
    tokens.access = token;
    const t = target();
    const expected = {
      success: false,
      type: 'error',
      message: 'Not authenticated with Google Drive. Please sign in via the desktop app.',
    };
    expect(await t.backupToCloud()).toEqual(expected);
    expect(await t.restoreFromCloud()).toEqual(expected);
    expect(await t.syncNow()).toEqual(expected);
    expect(drive.requests).toEqual([]);
  });

  it('a 401 on the list with a refresh token: one refresh, the list repeated, the new token used from then on', async () => {
    drive.validToken = 'ya29.refreshed';
    expect((await target().backupToCloud()).success).toBe(true);
    expect(tokens.refreshes).toBe(1);
    const auth = drive.requests.filter((r) => !r.url.includes('tokeninfo')).map((r) => r.authorization);
    expect(auth).toEqual(['Bearer ya29.valid', 'Bearer ya29.refreshed', 'Bearer ya29.refreshed', 'Bearer ya29.refreshed']);
    expect(drive.calls()[0]).toBe(drive.calls()[1]);
  });

  it('a token that expires in the middle of a backup is refreshed once and the request repeated', async () => {
    drive.tokenUses = 1; // the list passes, the create meets a 401
    expect((await target().backupToCloud()).success).toBe(true);
    expect(tokens.refreshes).toBe(1);
    expect(drive.calls()).toEqual([
      LIST,
      'POST /drive/v3/files',
      'POST /drive/v3/files',
      'PATCH /upload/drive/v3/files/file-1?uploadType=media',
    ]);
    expect(drive.files).toHaveLength(1);
  });

  it('a 401 without a refresh token answers "Google Drive sign-in expired" after one request', async () => {
    tokens.refreshToken = false;
    drive.validToken = 'ya29.other';
    const result = await target().backupToCloud();
    expect(result).toMatchObject({ success: false, message: 'Google Drive sign-in expired' });
    expect(tokens.refreshes).toBe(0);
    expect(drive.calls()).toEqual([LIST]);
  });

  it('the token is in no logged failure and no result text', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    tokens.forceTokenRefresh = async () => Promise.reject(new Error('Failed to refresh token: invalid_grant'));
    drive.validToken = 'ya29.other';
    const t = target();
    const results = [await t.backupToCloud(), await t.restoreFromCloud(), await t.syncNow()];
    const logged = JSON.stringify([...errors.mock.calls, ...warn.mock.calls].map((call) => call.map(String)));
    expect(logged).not.toContain('ya29.valid');
    expect(JSON.stringify(results)).not.toContain('ya29.valid');
    expect(results.map((r) => r.message)).toEqual(Array(3).fill('Google Drive sign-in expired'));
  });
});

describe('restoreFromCloud', () => {
  it('downloads the first file listed and merges its text; no token information is asked', async () => {
    drive.files.push(
      { id: 'a', name: 'johndoe.json', mimeType: 'application/json', content: 'TEXT-A' },
      { id: 'b', name: 'johndoe.json', mimeType: 'application/json', content: 'TEXT-B' },
    );
    expect(await target().restoreFromCloud()).toEqual({ success: true, type: 'success', message: 'Data restored successfully' });
    expect(restored).toEqual(['TEXT-A']);
    expect(drive.calls()).toEqual([LIST, 'GET /drive/v3/files/a?alt=media']);
    expect(drive.requests.some((r) => r.url.includes('tokeninfo'))).toBe(false);
  });

  it('without a file answers "No cloud backup found"', async () => {
    drive.files.push({ id: 'c', name: 'default.json', mimeType: 'application/json', content: 'x' });
    expect(await target().restoreFromCloud()).toEqual({ success: false, type: 'error', message: 'No cloud backup found' });
    expect(restored).toEqual([]);
  });

  it.each<[string, () => void, (text: string) => Promise<void>, string]>([
    ['a refused download', () => (drive.refuse.download = { status: 404, body: 'gone' }), async () => {}, 'Restore failed'],
    ['a merge that fails', () => {}, async () => Promise.reject('Failed to decrypt backup data: bad tag'), 'Restore failed'],
    ['a download denied', () => (drive.refuse.download = { status: 403, body: '' }), async () => {}, 'Google Drive access denied'],
  ])('%s', async (_name, arrange, restoreData, message) => {
    drive.files.push({ id: 'a', name: 'johndoe.json', mimeType: 'application/json', content: 'T' });
    arrange();
    expect(await target({ restoreData }).restoreFromCloud()).toMatchObject({ success: false, type: 'error', message });
    expect(errors.mock.calls[0]?.[0]).toBe('Failed to restore from cloud:');
  });
});

describe('syncNow', () => {
  it('answers the backup with its own message, and a failed backup unchanged', async () => {
    const t = target();
    expect(await t.syncNow()).toEqual({ success: true, type: 'success', message: 'Data synced successfully' });
    expect(drive.files[0]?.content).toBe('BACKUP-1');
    drive.refuse.upload = { status: 500, body: '' };
    expect(await t.syncNow()).toEqual({
      success: false,
      type: 'error',
      message: 'Backup failed',
      error: 'Google Drive returned an unexpected error. Please try again. If it keeps happening, sign in again and retry backup.',
    });
    expect(drive.calls().some((c) => c.includes('alt=media'))).toBe(false);
  });
});

describe('one action at a time', () => {
  it('a backup, a sync and a restore started together run one after another', async () => {
    drive.files.push({ id: 'a', name: 'johndoe.json', mimeType: 'application/json', content: 'OLD' });
    const upload = deferred<void>();
    drive.gates.upload = upload.promise;
    const t = target();
    const first = t.backupToCloud();
    const second = t.syncNow();
    const third = t.restoreFromCloud();
    await vi.waitFor(() => expect(drive.calls()).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 20));
    // The first upload is held: the others have sent nothing yet.
    expect(drive.calls()).toEqual([LIST, 'PATCH /upload/drive/v3/files/a?uploadType=media']);
    expect(loadingDepth).toBe(1);
    upload.resolve();
    const results = await Promise.all([first, second, third]);
    expect(results.map((r) => r.message)).toEqual(['Data backed up successfully', 'Data synced successfully', 'Data restored successfully']);
    expect(drive.calls()).toEqual([
      LIST,
      'PATCH /upload/drive/v3/files/a?uploadType=media',
      LIST,
      'PATCH /upload/drive/v3/files/a?uploadType=media',
      LIST,
      'GET /drive/v3/files/a?alt=media',
    ]);
    expect(restored).toEqual(['BACKUP-2']);
  });

  it('two backups into an empty Drive make one file, not two', async () => {
    const t = target();
    const [a, b] = await Promise.all([t.backupToCloud(), t.backupToCloud()]);
    expect([a.success, b.success]).toEqual([true, true]);
    expect(drive.files.map((f) => f.content)).toEqual(['BACKUP-2']);
  });

  it('a failed action does not stop the ones after it', async () => {
    drive.refuse.list = { status: 500, body: '' };
    const t = target();
    const failing = t.backupToCloud();
    await failing;
    delete drive.refuse.list;
    expect((await t.backupToCloud()).success).toBe(true);
  });
});
