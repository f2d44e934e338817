// The passphrase-protected share file (".tarnvik"): a small JSON envelope around
// an AES-256-GCM ciphertext of the shared connections, keyed by PBKDF2-SHA256
// over the passphrase. The same text is what a share to another user carries.
// Everything here runs on the web platform's own cryptography.
import type { Connection, SSHKey } from '../shell/records';

export const SHARE_APP = 'tarnvik';
export const SHARE_TYPE = 'connection-share';
export const SHARE_KDF = 'PBKDF2-SHA256';
/** The only count the reader uses, whatever a file claims. */
export const SHARE_ITERATIONS = 210_000;

export const INCORRECT_PASSPHRASE = 'Incorrect passphrase or corrupted file';
export const NOT_A_SHARE = 'This file is not a Tarnvik connection share';

const SALT_BYTES = 16;
const IV_BYTES = 12;

export const SHARE_FILE_FILTERS = [
  { name: 'Tarnvik Share', extensions: ['tarnvik'] },
  { name: 'All Files', extensions: ['*'] },
];

/** The envelope, its members in the order they are written. */
export interface ShareFile {
  app: string;
  type: string;
  version: string;
  kdf: string;
  iterations: number;
  salt: string;
  iv: string;
  data: string;
}

/** What the ciphertext holds. */
export interface SharePayload {
  connections: Connection[];
  keys?: SSHKey[];
  includeCredentials: boolean;
  exported_at: string;
}

const utf8 = new TextEncoder();

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** A text that is not base64 throws the platform's decoding error. */
function fromBase64(text: unknown): Uint8Array<ArrayBuffer> {
  if (typeof text !== 'string') throw new TypeError('Invalid share file: a base64 text is expected');
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function deriveShareKey(passphrase: string, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey('raw', utf8.encode(passphrase), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: SHARE_ITERATIONS },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

// Every secret a connection can carry, the proxy's password included: a share
// without credentials must not hand over any of them.
const SECRET_MEMBERS = new Set(['password', 'private_key', 'key_id', 'proxy_password']);

/** A copy without any secret and with `use_key` false; the other members keep their places. */
export function stripCredentials(connection: Connection): Connection {
  const copy: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(connection)) {
    if (!SECRET_MEMBERS.has(name)) copy[name] = value;
  }
  copy.use_key = false;
  return copy as unknown as Connection;
}

/** The keychain entries the connections refer to, once each, in keychain order. */
export function referencedKeys(connections: Connection[], keychain: SSHKey[]): SSHKey[] {
  const ids = new Set(connections.map((c) => c.key_id).filter((id): id is string => typeof id === 'string' && id !== ''));
  return keychain.filter((key) => ids.has(key.id));
}

export async function buildShareFile(
  connections: Connection[],
  keychain: SSHKey[],
  passphrase: string,
  includeCredentials: boolean,
): Promise<ShareFile> {
  if (!passphrase) throw new Error('Passphrase is required');
  if (connections.length === 0) throw new Error('Select at least one connection to share');
  const payload: SharePayload = {
    connections: includeCredentials ? connections.map((c) => ({ ...c })) : connections.map(stripCredentials),
    keys: includeCredentials ? referencedKeys(connections, keychain).map((k) => ({ ...k })) : [],
    includeCredentials,
    exported_at: new Date().toISOString(),
  };
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const key = await deriveShareKey(passphrase, salt);
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, utf8.encode(JSON.stringify(payload)));
  return {
    app: SHARE_APP,
    type: SHARE_TYPE,
    version: '1.0.0',
    kdf: SHARE_KDF,
    iterations: SHARE_ITERATIONS,
    salt: toBase64(salt),
    iv: toBase64(iv),
    data: toBase64(new Uint8Array(sealed)),
  };
}

/** The file's text: JSON indented by two blanks. */
export function shareFileText(file: ShareFile): string {
  return JSON.stringify(file, null, 2);
}

export async function openShareFile(text: string, passphrase: string): Promise<SharePayload> {
  if (!passphrase) throw new Error('Passphrase is required');
  let file: Partial<ShareFile> | null;
  try {
    file = JSON.parse(text) as Partial<ShareFile> | null;
  } catch {
    throw new Error('Invalid share file: not valid JSON');
  }
  // Checked before any key derivation: another program's file costs nothing.
  if (file === null || typeof file !== 'object' || file.app !== SHARE_APP || file.type !== SHARE_TYPE) {
    throw new Error(NOT_A_SHARE);
  }
  const salt = fromBase64(file.salt);
  const iv = fromBase64(file.iv);
  let plain: ArrayBuffer;
  try {
    const key = await deriveShareKey(passphrase, salt);
    plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, fromBase64(file.data));
  } catch {
    throw new Error(INCORRECT_PASSPHRASE);
  }
  const payload = JSON.parse(new TextDecoder().decode(plain)) as SharePayload | null;
  if (payload === null || typeof payload !== 'object' || !Array.isArray(payload.connections)) {
    throw new Error('Invalid share file: missing connections');
  }
  return payload;
}

/**
 * The name proposed for the file: one connection's name with every character but
 * letters, digits, "-" and "_" made "_"; several make "connections-" and the UTC date.
 */
export function shareFileName(chosen: Connection[], now: Date = new Date()): string {
  const only = chosen.length === 1 ? chosen[0] : undefined;
  if (only) return `${(only.name ?? '').replace(/[^A-Za-z0-9_-]/g, '_')}.tarnvik`;
  return `connections-${now.toISOString().slice(0, 10)}.tarnvik`;
}

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;

/** What an import added, as the success notice shows it. */
export function importSummary(
  added: { addedConnections: number; addedKeys: number },
  payload: Pick<SharePayload, 'includeCredentials'>,
): string {
  const parts = [
    added.addedConnections > 0
      ? `${plural(added.addedConnections, 'connection')} imported`
      : 'No new connections (already present)',
  ];
  if (added.addedKeys > 0) parts.push(`${plural(added.addedKeys, 'SSH key')} imported`);
  if (payload.includeCredentials !== true) parts.push('credentials not included — add them per connection');
  return parts.join(' · ');
}
