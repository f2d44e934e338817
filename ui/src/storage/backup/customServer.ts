// The user's own backup server: one endpoint, two JSON requests. The request is
// aborted when its answer has not begun within the time limit; the body is then
// read without one.
export const RESPONSE_START_LIMIT_MS = 15000;

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface ServerTarget {
  url: string;
  apiSecret: string;
  fetch?: FetchLike;
  limitMs?: number;
}

/**
 * The endpoint as an absolute http(s) address. A relative text would resolve
 * against the page's own origin, whose answer would pass for the server's.
 */
function endpointOf(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error('The server address is not a URL: ' + url);
  }
  if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') {
    throw new Error('The server address must start with https://');
  }
  return parsed.href;
}

async function post(target: ServerTarget, body: object): Promise<Response> {
  const endpoint = endpointOf(target.url);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), target.limitMs ?? RESPONSE_START_LIMIT_MS);
  const send = target.fetch ?? ((url, init) => fetch(url, init));
  try {
    return await send(endpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-API-KEY': target.apiSecret },
      body: JSON.stringify(body),
      signal: controller.signal,
    });
  } finally {
    clearTimeout(timer);
  }
}

/** The answer's body as JSON; one that is not JSON counts as an empty object. */
async function answerOf(response: Response): Promise<Record<string, unknown>> {
  if (response.status < 200 || response.status > 299) throw new Error('HTTP ' + response.status);
  try {
    const parsed: unknown = JSON.parse(await response.text());
    return parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** Sends the backup text; rejects with the server's refusal. */
export async function sendBackup(target: ServerTarget, backupText: string): Promise<void> {
  const answer = await answerOf(await post(target, { action: 'backup', data: backupText }));
  if (answer.success === false) {
    throw new Error(typeof answer.error === 'string' && answer.error !== '' ? answer.error : 'Backup failed');
  }
}

/** Asks for the stored backup text. */
export async function fetchBackup(target: ServerTarget): Promise<string> {
  const data = (await answerOf(await post(target, { action: 'restore' }))).data;
  if (data === undefined || data === null || data === false || data === 0 || data === '') {
    throw new Error('Invalid restore payload');
  }
  return typeof data === 'string' ? data : JSON.stringify(data);
}
