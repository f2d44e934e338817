// An in-memory Google Drive behind a fetch function: files list with its name
// query, create, media upload, download and the token-information endpoint,
// each request recorded. Only `validToken` is accepted; `tokenUses` lets it
// expire after that many accepted Drive requests.

export interface DriveFile {
  id: string;
  name: string;
  mimeType: string;
  content: string;
}

export interface RecordedRequest {
  method: string;
  url: string;
  authorization: string | null;
  contentType: string | null;
  body: string | null;
}

type Kind = 'list' | 'create' | 'upload' | 'download';

export interface FakeDrive {
  files: DriveFile[];
  requests: RecordedRequest[];
  validToken: string;
  /** Accepted Drive requests left for the valid token; undefined: no expiry. */
  tokenUses?: number;
  /** A scripted answer for a kind of request, instead of the normal one. */
  refuse: Partial<Record<Kind, { status: number; body: string }>>;
  /** Holds requests of a kind until the promise settles. */
  gates: Partial<Record<Kind, Promise<void>>>;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  /** The Drive requests only, as "METHOD path?query". */
  calls(): string[];
}

const DRIVE = 'https://www.googleapis.com';

function kindOf(method: string, url: URL): { kind: Kind; id?: string } | null {
  const path = url.pathname;
  if (method === 'GET' && path === '/drive/v3/files') return { kind: 'list' };
  if (method === 'POST' && path === '/drive/v3/files') return { kind: 'create' };
  if (method === 'PATCH' && path.startsWith('/upload/drive/v3/files/') && url.searchParams.get('uploadType') === 'media')
    return { kind: 'upload', id: decodeURIComponent(path.slice('/upload/drive/v3/files/'.length)) };
  if (method === 'GET' && path.startsWith('/drive/v3/files/') && url.searchParams.get('alt') === 'media')
    return { kind: 'download', id: decodeURIComponent(path.slice('/drive/v3/files/'.length)) };
  return null;
}

const json = (status: number, value: unknown) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

export function fakeDrive(validToken = 'ya29.valid'): FakeDrive {
  let next = 1;
  const drive: FakeDrive = {
    files: [],
    requests: [],
    validToken,
    refuse: {},
    gates: {},
    calls: () =>
      drive.requests
        .filter((r) => r.url.startsWith(DRIVE))
        .map((r) => `${r.method} ${r.url.slice(DRIVE.length)}`),
    fetch: async (address, init) => {
      const headers = new Headers(init.headers);
      const method = (init.method ?? 'GET').toUpperCase();
      const body = typeof init.body === 'string' ? init.body : null;
      drive.requests.push({
        method,
        url: address,
        authorization: headers.get('Authorization'),
        contentType: headers.get('Content-Type'),
        body,
      });
      const url = new URL(address);
      if (url.origin === 'https://oauth2.googleapis.com' && url.pathname === '/tokeninfo') {
        return json(200, { scope: 'https://www.googleapis.com/auth/drive.file', aud: 'client.apps' });
      }
      if (url.origin !== DRIVE) return json(404, { error: 'unknown host' });
      const request = kindOf(method, url);
      if (!request) return json(404, { error: { code: 404, message: 'Not found' } });
      const gate = drive.gates[request.kind];
      if (gate) await gate;
      const accepted = headers.get('Authorization') === 'Bearer ' + drive.validToken && (drive.tokenUses ?? 1) > 0;
      if (!accepted) return json(401, { error: { code: 401, message: 'Request had invalid authentication credentials.' } });
      if (drive.tokenUses !== undefined) drive.tokenUses -= 1;
      const refusal = drive.refuse[request.kind];
      if (refusal) return new Response(refusal.body, { status: refusal.status });
      switch (request.kind) {
        case 'list': {
          const name = /^name = '(.*)' and trashed = false$/.exec(url.searchParams.get('q') ?? '')?.[1];
          const files = drive.files.filter((f) => f.name === name).map(({ id, name }) => ({ id, name }));
          return json(200, { files });
        }
        case 'create': {
          const meta = JSON.parse(body ?? '{}') as { name: string; mimeType: string };
          const file = { id: `file-${next++}`, name: meta.name, mimeType: meta.mimeType, content: '' };
          drive.files.push(file);
          return json(200, { id: file.id, name: file.name });
        }
        case 'upload': {
          const file = drive.files.find((f) => f.id === request.id);
          if (!file) return json(404, { error: { code: 404, message: 'File not found' } });
          file.content = body ?? '';
          return json(200, { id: file.id });
        }
        default: {
          const file = drive.files.find((f) => f.id === request.id);
          if (!file) return json(404, { error: { code: 404, message: 'File not found' } });
          return new Response(file.content, { status: 200 });
        }
      }
    },
  };
  return drive;
}
