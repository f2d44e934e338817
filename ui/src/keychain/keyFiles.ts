// Recognising imported key files and turning a selection of them into
// keychain entries. Imported texts are kept exactly as read.
import { keyTextFingerprint } from './keyText';
import type { KeyDraft, KeyKind } from './keyDraft';
import type { ToastMessage } from './useToast';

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

/**
 * A label from the words in the text. OpenSSH private keys carry their type
 * inside base64, so those usually come out as "RSA"; the label is for display
 * and the security rating only.
 */
export function guessKeyAlgorithm(text: string): 'Ed25519' | 'ECDSA' | 'RSA' {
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

export function keyNameFromPath(path: string): string {
  return fileNameOf(path).replace(KEY_EXTENSION, '');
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
  const classified = files.map((file) => ({ ...file, kind: classifyKeyFile(file.text, file.path) }));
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
    if (file.text === '' || !file.kind) {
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
