// Any failure of a Drive action as the result the user reads: sign-in expired,
// access denied, busy, unreachable, or an unexpected error. The failure texts of
// the Drive requests carry "HTTP" and the status so that they land in their row.
import type { ActionResult } from '../../shell/actionResult';

export type DriveOperation = 'backup' | 'restore' | 'sync';

const STATUSES = /\b(401|403|404|429|500|502|503|504)\b/;
const HTTP_STATUS = /\bHTTP\s*(\d{3})\b/i;
const NETWORK = ['aborterror', 'timeout', 'failed to fetch', 'networkerror', 'network request failed'];
// WebKit's whole message for a fetch that reached no answer (other engines say "Failed to fetch").
const WEBKIT_NETWORK = 'load failed';

function failureTextOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return failure === undefined || failure === null ? '' : String(failure);
}

/** The message of a JSON error answer embedded in the text, from its first "{". */
function embeddedMessage(text: string): string {
  const start = text.indexOf('{');
  if (start === -1) return '';
  try {
    const parsed = JSON.parse(text.slice(start)) as Record<string, unknown>;
    const error = parsed?.error as Record<string, unknown> | undefined;
    const candidates = [error && typeof error === 'object' ? error.message : undefined, parsed?.error_description, parsed?.message];
    const found = candidates.find((value) => typeof value === 'string');
    return typeof found === 'string' ? found : '';
  } catch {
    return '';
  }
}

function statusOf(text: string): number | null {
  const http = HTTP_STATUS.exec(text);
  if (http) return Number(http[1]);
  const bare = STATUSES.exec(text);
  return bare ? Number(bare[1]) : null;
}

const failed = (message: string, error: string): ActionResult => ({ success: false, type: 'error', message, error });

export function driveErrorResult(operation: DriveOperation, failure: unknown): ActionResult {
  const raw = failureTextOf(failure);
  const text = raw.toLowerCase();
  const embedded = embeddedMessage(raw).toLowerCase();
  const status = statusOf(raw);
  const has = (haystack: string, needles: string[]) => needles.some((needle) => haystack.includes(needle));

  if (
    status === 401 ||
    has(text, ['invalid authentication credentials', 'invalid_grant', 'unauthorized']) ||
    embedded.includes('invalid authentication credentials')
  ) {
    return failed(
      'Google Drive sign-in expired',
      `Your Google session is no longer valid. Please sign in to Google Drive again, then retry ${operation}.`,
    );
  }
  const denied = ['insufficient authentication scopes', 'permission'];
  if (status === 403 || has(text, denied) || has(embedded, denied)) {
    return failed(
      'Google Drive access denied',
      `Google Drive did not allow this request. Please sign in again and make sure Drive access is granted before retrying ${operation}.`,
    );
  }
  if (status === 429) {
    return failed('Google Drive is busy', `Google Drive rate-limited this request. Please wait a moment, then retry ${operation}.`);
  }
  if (has(text, NETWORK) || text.trim() === WEBKIT_NETWORK) {
    return failed(
      'Google Drive is unreachable',
      `The app could not reach Google Drive. Check your internet connection, then retry ${operation}.`,
    );
  }
  return failed(
    operation.charAt(0).toUpperCase() + operation.slice(1) + ' failed',
    `Google Drive returned an unexpected error. Please try again. If it keeps happening, sign in again and retry ${operation}.`,
  );
}
