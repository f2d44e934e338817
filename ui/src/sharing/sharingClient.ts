// Connections sent to another installation through the maker's web service. The
// sender seals them into a share file (the service never sees the passphrase or
// the plain connections); the recipient lists what waits for its device user id,
// rejects or opens each share, and marks an imported one delivered.
import type { WebServiceRequest } from '../shell/api';
import type { Connection, SSHKey } from '../shell/records';
import { buildShareFile, openShareFile, shareFileText, type SharePayload } from './shareFile';

/** A share waiting at the service for this device. */
export interface PendingShare {
  id: string;
  alias?: string | null;
  count: number;
  has_key?: boolean;
  note?: string | null;
  payload: string;
}

export interface SharingDeps {
  /** The service's root, without a final "/"; empty when none is configured. */
  baseUrl: string;
  request: (request: WebServiceRequest) => Promise<string>;
  getBridgeToken: () => Promise<string>;
  /** The device user id, or the empty text when the back end has none. */
  getUserId: () => Promise<string>;
}

export const NOT_CONFIGURED = 'Sharing server is not configured (ABOUT_PAGE missing).';

/** The About page's address with its final "/about" (or "/about/", any case) cut off. */
export function sharingBaseUrl(aboutPage: string): string {
  return aboutPage.trim().replace(/\/about\/?$/i, '');
}

type Body = Record<string, unknown>;

export function createSharingClient(deps: SharingDeps) {
  // Set after the first successful registration and kept for the page's life;
  // a failed registration is tried again by the next call.
  let registered = false;

  async function callSharingApi(path: string, method: string, body?: Body, token?: string): Promise<unknown> {
    if (!deps.baseUrl) throw new Error(NOT_CONFIGURED);
    // A failed command rejects with its own text, passed on untouched.
    const text = await deps.request({
      url: deps.baseUrl + path,
      method,
      body: body === undefined ? null : JSON.stringify(body),
      apiKey: null,
      authToken: token ?? null,
    });
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw new Error('Unexpected server response.');
    }
  }

  async function ensureDeviceRegistered(): Promise<string> {
    const token = await deps.getBridgeToken();
    if (!registered) {
      const userId = (await deps.getUserId()) || '';
      if (!userId) throw new Error('Missing device USER ID.');
      await callSharingApi('/device/register', 'POST', { user_id: userId, token });
      registered = true;
    }
    return token;
  }

  async function shareToUser(
    connections: Connection[],
    keychain: SSHKey[],
    passphrase: string,
    includeCredentials: boolean,
    targetUserId: string,
    alias: string,
  ): Promise<string> {
    const target = targetUserId.trim();
    if (!target) throw new Error('Enter the target USER ID.');
    if (connections.length === 0) throw new Error('Select at least one connection to share.');
    const token = await ensureDeviceRegistered();
    const payload = shareFileText(await buildShareFile(connections, keychain, passphrase, includeCredentials));
    const answer = (await callSharingApi(
      '/share',
      'POST',
      {
        target_id: target,
        payload,
        has_key: includeCredentials && connections.some((c) => !!c.key_id),
        count: connections.length,
        alias: alias.trim(),
      },
      token,
    )) as { ok?: unknown; id?: unknown } | null;
    if (answer?.ok !== true) throw new Error('The server rejected the share.');
    return answer.id as string;
  }

  async function listPendingShares(): Promise<PendingShare[]> {
    const token = await ensureDeviceRegistered();
    const answer = (await callSharingApi('/shared', 'GET', undefined, token)) as { shares?: unknown } | null;
    return Array.isArray(answer?.shares) ? (answer.shares as PendingShare[]) : [];
  }

  async function post(path: string, id: string): Promise<void> {
    const token = await ensureDeviceRegistered();
    await callSharingApi(path, 'POST', { id }, token);
  }

  return {
    callSharingApi,
    ensureDeviceRegistered,
    shareToUser,
    listPendingShares,
    openShare: async (share: PendingShare, passphrase: string): Promise<SharePayload> => {
      await ensureDeviceRegistered();
      return openShareFile(share.payload, passphrase);
    },
    markShareDelivered: (id: string) => post('/shared/delivered', id),
    rejectShare: (id: string) => post('/shared/rejected', id),
  };
}

export type SharingClient = ReturnType<typeof createSharingClient>;
