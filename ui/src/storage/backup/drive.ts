// The Google Drive requests of the backup target: every one signed with the
// current access token, and sent once more after a 401 when a forced refresh
// yields a new token. The backup is one file in the user's own Drive, made by
// this program, so the per-file access scope of the sign-in covers it.
import { readLocal } from '../../shell/localStore';
import type { FetchLike } from './customServer';

export const DRIVE_ORIGIN = 'https://www.googleapis.com';
export const TOKEN_INFO_URL = 'https://oauth2.googleapis.com/tokeninfo';

/** What the Drive target needs of the token store. */
export interface DriveTokens {
  /** A usable access token, refreshed when near its expiry; null when signed out. */
  getValidAccessToken(): Promise<string | null>;
  /** A refreshed access token, or null without a refresh token; rejects when the refresh fails. */
  forceTokenRefresh(): Promise<string | null>;
  hasRefreshToken(): boolean;
}

export interface DriveDeps {
  tokens: DriveTokens;
  fetch: FetchLike;
}

export interface DriveAnswer {
  response: Response;
  /** The token the response was sent with; the next request uses it. */
  token: string;
}

function signed(init: RequestInit, token: string): RequestInit {
  const headers = new Headers(init.headers);
  headers.set('Authorization', 'Bearer ' + token);
  return { ...init, headers };
}

export async function driveFetch(deps: DriveDeps, url: string, init: RequestInit, token: string): Promise<DriveAnswer> {
  const first = await deps.fetch(url, signed(init, token));
  if (first.status !== 401 || !deps.tokens.hasRefreshToken()) return { response: first, token };
  let fresh: string | null;
  try {
    fresh = await deps.tokens.forceTokenRefresh();
  } catch (cause) {
    console.warn('Forced Google token refresh failed:', cause);
    return { response: first, token };
  }
  if (!fresh) return { response: first, token };
  return { response: await deps.fetch(url, signed(init, fresh)), token: fresh };
}

/** The backup's file name: the letters of the local part of the signed-in user's e-mail. */
export function driveBackupFileName(): string {
  let email = '';
  try {
    const user: unknown = JSON.parse(readLocal('user') ?? '{}');
    const value = user && typeof user === 'object' ? (user as { email?: unknown }).email : undefined;
    if (typeof value === 'string') email = value;
  } catch {
    // An unreadable record names no one.
  }
  const at = email.indexOf('@');
  const local = (at === -1 ? email : email.slice(0, at)) || 'default';
  return (local.replace(/[^A-Za-z]/g, '') || 'default') + '.json';
}

/** The status and the first 200 characters of an unsuccessful answer, for a failure text. */
export async function httpFailure(what: string, response: Response): Promise<Error> {
  let body = '';
  try {
    body = await response.text();
  } catch {
    // The status alone then.
  }
  return new Error(`${what} HTTP ${response.status} ${body.slice(0, 200)}`);
}

const ok = (response: Response) => response.status >= 200 && response.status <= 299;

/** The id of the first file carrying the backup's name, or null; answers the token to use next. */
export async function findBackupFile(deps: DriveDeps, token: string): Promise<{ id: string | null; token: string }> {
  const query = encodeURIComponent(`name = '${driveBackupFileName()}' and trashed = false`);
  const answer = await driveFetch(deps, `${DRIVE_ORIGIN}/drive/v3/files?q=${query}&fields=files(id,name)`, { method: 'GET' }, token);
  if (!ok(answer.response)) throw await httpFailure('Drive list failed:', answer.response);
  let listed: unknown;
  try {
    listed = JSON.parse(await answer.response.text());
  } catch {
    listed = { files: [] };
  }
  // Only this first page counts: the first file listed is the backup.
  const files = listed && typeof listed === 'object' ? (listed as { files?: unknown }).files : undefined;
  const first: unknown = Array.isArray(files) ? files[0] : undefined;
  const id = first && typeof first === 'object' ? (first as { id?: unknown }).id : undefined;
  return { id: typeof id === 'string' && id !== '' ? id : null, token: answer.token };
}

export async function createBackupFile(deps: DriveDeps, token: string): Promise<{ id: string; token: string }> {
  const answer = await driveFetch(
    deps,
    `${DRIVE_ORIGIN}/drive/v3/files`,
    {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: driveBackupFileName(), mimeType: 'application/json' }),
    },
    token,
  );
  if (!ok(answer.response)) throw await httpFailure('Drive create file failed:', answer.response);
  let made: unknown;
  try {
    made = JSON.parse(await answer.response.text());
  } catch {
    made = {};
  }
  const id = made && typeof made === 'object' ? (made as { id?: unknown }).id : undefined;
  if (typeof id !== 'string' || id === '') throw new Error('Failed to create backup file on Drive');
  return { id, token: answer.token };
}

/** Replaces the file's content; `what` names the failure ("Upload failed (update)."). */
export async function uploadBackup(deps: DriveDeps, token: string, id: string, text: string, what: string): Promise<string> {
  const answer = await driveFetch(
    deps,
    `${DRIVE_ORIGIN}/upload/drive/v3/files/${encodeURIComponent(id)}?uploadType=media`,
    { method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: text },
    token,
  );
  if (!ok(answer.response)) throw await httpFailure(what, answer.response);
  return answer.token;
}

export async function downloadBackup(deps: DriveDeps, token: string, id: string): Promise<string> {
  const answer = await driveFetch(deps, `${DRIVE_ORIGIN}/drive/v3/files/${encodeURIComponent(id)}?alt=media`, { method: 'GET' }, token);
  if (!ok(answer.response)) throw await httpFailure('Download failed:', answer.response);
  return answer.response.text();
}

/** Writes the token's scopes and audience to the debug console; never fails, never waited for. */
export async function logTokenScopes(fetch: FetchLike, token: string): Promise<void> {
  try {
    const response = await fetch(`${TOKEN_INFO_URL}?access_token=${encodeURIComponent(token)}`, { method: 'GET' });
    if (!ok(response)) return;
    const info = JSON.parse(await response.text()) as Record<string, unknown>;
    console.debug('Drive OAuth token scopes:', info.scope, 'audience:', info.aud || info.audience || info.azp);
  } catch {
    // A diagnostic only: its failure (which could name the address) is not reported.
  }
}
