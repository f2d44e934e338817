// Recognising imported key files and turning a selection of them into
// keychain entries. Imported texts are kept exactly as read.
import { keyTextFingerprint } from './keyText';
import type { KeyDraft, KeyKind } from './keyDraft';
import type { ToastMessage } from '../shell/useToast';

export function classifyKeyFile(text: string, path: string): KeyKind | null {
  const body = text.trim();
  const lowerPath = path.toLowerCase();
  const endsWith = (...exts: string[]) => exts.some((ext) => lowerPath.endsWith(ext));
  if (body.includes('BEGIN CERTIFICATE') || endsWith('.crt', '.cer')) return 'certificate';
  if (body.startsWith('ssh-') || body.includes('BEGIN PUBLIC KEY') || endsWith('.pub')) return 'public';
  if (
    (body.includes('BEGIN') && body.includes('PRIVATE KEY')) ||
    endsWith('.key', '.pem', '.ppk') ||
    body.includes('PuTTY-User-Key-File')
  ) {
    return 'private';
  }
  return null;
}

const OPENSSH_BLOCK = /-----BEGIN OPENSSH PRIVATE KEY-----([\s\S]*?)-----END OPENSSH PRIVATE KEY-----/;
const OPENSSH_MAGIC = 'openssh-key-v1\0';

/**
 * The type name of the first key in an OpenSSH private key block ("ssh-ed25519",
 * "ecdsa-sha2-nistp256", ...). It sits in the unencrypted header, so it can be
 * read from passphrase-protected keys too. Null when the block is not there or
 * is damaged.
 */
export function opensshKeyTypeName(text: string): string | null {
  const block = OPENSSH_BLOCK.exec(text);
  if (!block) return null;
  let bytes: string;
  try {
    bytes = atob((block[1] ?? '').replace(/\s+/g, ''));
  } catch {
    return null;
  }
  if (!bytes.startsWith(OPENSSH_MAGIC)) return null;
  const header = wireReader(bytes, OPENSSH_MAGIC.length);
  // Cipher name, kdf name and kdf options come first, then the key count and
  // the first public key, whose own first field is its type name.
  for (let i = 0; i < 3; i++) if (header.string() === null) return null;
  const count = header.u32();
  const publicKey = count !== null && count > 0 ? header.string() : null;
  if (publicKey === null) return null;
  const typeName = wireReader(publicKey, 0).string();
  return typeName && /^[\x21-\x7e]+$/.test(typeName) ? typeName : null;
}

/** Reads SSH wire fields (big-endian u32, length-prefixed strings) from a byte string. */
function wireReader(bytes: string, start: number) {
  let at = start;
  const u32 = (): number | null => {
    if (at + 4 > bytes.length) return null;
    let n = 0;
    for (let i = 0; i < 4; i++) n = n * 256 + bytes.charCodeAt(at + i);
    at += 4;
    return n;
  };
  const string = (): string | null => {
    const length = u32();
    if (length === null || at + length > bytes.length) return null;
    at += length;
    return bytes.slice(at - length, at);
  };
  return { u32, string };
}

function algorithmOfTypeName(typeName: string): 'Ed25519' | 'ECDSA' | 'RSA' | 'DSA' | null {
  if (/ed25519/i.test(typeName)) return 'Ed25519';
  if (/ecdsa/i.test(typeName)) return 'ECDSA';
  if (typeName === 'ssh-rsa') return 'RSA';
  if (typeName === 'ssh-dss') return 'DSA';
  return null;
}

/**
 * A label for display and the security rating. An OpenSSH private key names
 * its type only inside its base64 header, so that header is read; any other
 * text is judged by the words in it, and "RSA" is the fallback.
 */
export function guessKeyAlgorithm(text: string): 'Ed25519' | 'ECDSA' | 'RSA' | 'DSA' {
  const typeName = opensshKeyTypeName(text);
  const fromHeader = typeName ? algorithmOfTypeName(typeName) : null;
  if (fromHeader) return fromHeader;
  if (/ed25519/i.test(text)) return 'Ed25519';
  if (/ecdsa/i.test(text) || /ec\s?private\s?key/i.test(text)) return 'ECDSA';
  return 'RSA';
}

/** The last part of a path, whichever separator it uses. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'imported-key';
}

const KEY_EXTENSION = /\.(pem|pub|key|ppk|crt|cer)$/i;

/** The file name without its key extension; a name that is only an extension (".pem") gives "imported-key". */
export function keyNameFromPath(path: string): string {
  const name = fileNameOf(path).replace(KEY_EXTENSION, '');
  return name.trim() === '' ? 'imported-key' : name;
}

export interface KeyFile {
  path: string;
  text: string;
}

export type ImportPlan =
  | { kind: 'bundle'; entry: KeyDraft }
  | { kind: 'singles'; entries: KeyDraft[]; skipped: string[] };

/**
 * A private and a public key chosen together make one bundle (with the first
 * certificate, if any); otherwise every recognised file is its own entry.
 */
export function planKeyImport(files: readonly KeyFile[]): ImportPlan {
  // A blank file holds no key whatever its name, and a file with NUL characters
  // is binary (a DER certificate, say) that would not survive as text: neither
  // takes part in a bundle, and both are counted as unsupported.
  const classified = files.map((file) => ({
    ...file,
    kind: file.text.trim() === '' || file.text.includes('\0') ? null : classifyKeyFile(file.text, file.path),
  }));
  const first = (kind: KeyKind) => classified.find((file) => file.kind === kind);
  const privateFile = first('private');
  const publicFile = first('public');

  if (files.length >= 2 && privateFile && publicFile) {
    const certificateFile = first('certificate');
    const entry: KeyDraft = {
      name: keyNameFromPath(privateFile.path),
      key_type: 'bundle',
      algorithm: guessKeyAlgorithm(privateFile.text),
      private_content: privateFile.text,
      public_content: publicFile.text,
      certificate_content: certificateFile ? certificateFile.text : '',
      private_fingerprint: keyTextFingerprint(privateFile.text),
      public_fingerprint: keyTextFingerprint(publicFile.text),
      description: certificateFile ? 'Imported bundle with certificate' : 'Imported bundle',
    };
    if (certificateFile) entry.certificate_fingerprint = keyTextFingerprint(certificateFile.text);
    return { kind: 'bundle', entry };
  }

  const entries: KeyDraft[] = [];
  const skipped: string[] = [];
  for (const file of classified) {
    if (!file.kind) {
      skipped.push(file.path);
      continue;
    }
    entries.push({
      name: keyNameFromPath(file.path),
      key_type: file.kind,
      algorithm: guessKeyAlgorithm(file.text),
      content: file.text,
      description: 'Imported from ' + fileNameOf(file.path),
      fingerprint: keyTextFingerprint(file.text),
    });
  }
  return { kind: 'singles', entries, skipped };
}

export function importResultToast(plan: ImportPlan): ToastMessage {
  if (plan.kind === 'bundle') {
    return { message: `Imported key bundle "${plan.entry.name}".`, severity: 'success' };
  }
  const count = plan.entries.length;
  if (count === 0) return { message: 'No supported keys found in the selected file(s).', severity: 'error' };
  if (plan.skipped.length > 0) {
    return {
      message: `Imported ${count} key(s), skipped ${plan.skipped.length} unsupported file(s).`,
      severity: 'info',
    };
  }
  return { message: `Imported ${count} key(s).`, severity: 'success' };
}
