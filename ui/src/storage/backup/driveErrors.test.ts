import { describe, expect, it } from 'vitest';
import { driveErrorResult, type DriveOperation } from './driveErrors';

const EXPIRED = 'Google Drive sign-in expired';
const DENIED = 'Google Drive access denied';
const BUSY = 'Google Drive is busy';
const UNREACHABLE = 'Google Drive is unreachable';

describe('driveErrorResult', () => {
  it.each<[string, unknown, DriveOperation, string]>([
    // status from "HTTP nnn", in any case and spacing
    ['list 401', new Error('Drive list failed: HTTP 401 {"error":{"code":401}}'), 'backup', EXPIRED],
    ['http without a blank', new Error('http403'), 'restore', DENIED],
    ['upload 429', new Error('Upload failed (update). HTTP 429 slow down'), 'backup', BUSY],
    // "HTTP nnn" wins over an earlier bare status
    ['first HTTP status wins', new Error('429 retries, then HTTP 401'), 'backup', EXPIRED],
    ['bare status when no HTTP', new Error('status 403 from proxy'), 'sync', DENIED],
    ['bare 401 inside a word does not count', new Error('id 14011 failed'), 'backup', 'Backup failed'],
    // texts and embedded messages
    ['invalid_grant', 'invalid_grant', 'restore', EXPIRED],
    ['Unauthorized in any case', new Error('UNAUTHORIZED request'), 'backup', EXPIRED],
    [
      'embedded credentials message',
      new Error('HTTP 400 {"error":{"message":"Request had invalid authentication credentials."}}'),
      'backup',
      EXPIRED,
    ],
    ['embedded insufficient scopes', new Error('HTTP 400 {"error_description":"Insufficient authentication scopes"}'), 'sync', DENIED],
    ['permission in the text', new Error('The user does not have sufficient permission'), 'backup', DENIED],
    ['embedded top-level message', new Error('x {"message":"Permission denied on file"}'), 'restore', DENIED],
    // network failures
    ['failed to fetch', new TypeError('Failed to fetch'), 'backup', UNREACHABLE],
    ['WebKit load failed', new TypeError('Load failed'), 'restore', UNREACHABLE],
    ['NetworkError', new TypeError('NetworkError when attempting to fetch resource.'), 'sync', UNREACHABLE],
    ['timeout text', 'Request timeout', 'backup', UNREACHABLE],
    ['network request failed', 'Network request failed', 'backup', UNREACHABLE],
    ['AbortError text', 'AbortError: aborted', 'backup', UNREACHABLE],
    // a status decides before the network words
    ['download 500 is no network failure', new Error('Download failed: HTTP 500 oops'), 'restore', 'Restore failed'],
    ['upload 500', new Error('Upload failed (create). HTTP 500 '), 'backup', 'Backup failed'],
    ['404 has no row of its own', new Error('Download failed: HTTP 404 gone'), 'restore', 'Restore failed'],
    ['no file id', new Error('Failed to create backup file on Drive'), 'backup', 'Backup failed'],
    ['nothing at all', undefined, 'sync', 'Sync failed'],
    ['a plain object', { reason: 'x' }, 'backup', 'Backup failed'],
    ['unparsable brace', new Error('oops {not json'), 'restore', 'Restore failed'],
  ])('%s', (_name, failure, operation, message) => {
    const result = driveErrorResult(operation, failure);
    expect(result).toMatchObject({ success: false, type: 'error', message });
    expect(result.error).toContain(operation + '.');
  });

  it('gives the texts of every row', () => {
    const texts = (failure: unknown, operation: DriveOperation) => {
      const { message, error } = driveErrorResult(operation, failure);
      return [message, error];
    };
    expect(texts('HTTP 401', 'backup')).toEqual([
      EXPIRED,
      'Your Google session is no longer valid. Please sign in to Google Drive again, then retry backup.',
    ]);
    expect(texts('HTTP 403', 'restore')).toEqual([
      DENIED,
      'Google Drive did not allow this request. Please sign in again and make sure Drive access is granted before retrying restore.',
    ]);
    expect(texts('HTTP 429', 'sync')).toEqual([BUSY, 'Google Drive rate-limited this request. Please wait a moment, then retry sync.']);
    expect(texts(new TypeError('Failed to fetch'), 'backup')).toEqual([
      UNREACHABLE,
      'The app could not reach Google Drive. Check your internet connection, then retry backup.',
    ]);
    expect(texts(new Error('HTTP 500'), 'restore')).toEqual([
      'Restore failed',
      'Google Drive returned an unexpected error. Please try again. If it keeps happening, sign in again and retry restore.',
    ]);
  });
});
