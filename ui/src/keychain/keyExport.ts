// What an export writes and which file it offers, for single entries and
// for each part of a bundle.
import type { SSHKey } from '../shell/records';
import type { KeyKind } from './keyDraft';

export interface ExportContent {
  kind: string;
  text: string;
  extension: 'ppk' | 'pem' | 'pub' | 'crt' | 'txt';
}

const PART_FIELD = {
  private: 'private_content',
  public: 'public_content',
  certificate: 'certificate_content',
} as const satisfies Record<KeyKind, keyof SSHKey>;

export function keyExportContent(entry: SSHKey, part?: KeyKind): ExportContent {
  const bundle = entry.key_type === 'bundle';
  const kind = bundle ? (part ?? '') : (entry.key_type ?? '');
  if (kind !== 'private' && kind !== 'public' && kind !== 'certificate') {
    return { kind, text: '', extension: 'txt' };
  }
  const text = (bundle ? entry[PART_FIELD[kind]] : entry.content) ?? '';
  switch (kind) {
    case 'private':
      return { kind, text, extension: text.trim().startsWith('PuTTY-User-Key-File-') ? 'ppk' : 'pem' };
    case 'public':
      return { kind, text, extension: 'pub' };
    case 'certificate':
      return { kind, text, extension: 'crt' };
  }
}

/** One file to write: the offered name, the text, and how a ".ppk" choice converts it. */
export interface ExportJob {
  defaultName: string;
  text: string;
  isPrivate: boolean;
  passphrase: string | null;
  comment: string;
}

export type ExportPlan = { ok: true; job: ExportJob } | { ok: false; reason: string };

export function planKeyExport(entry: SSHKey, part?: KeyKind): ExportPlan {
  const passphrase = entry.passphrase ?? null;
  if (part) {
    const { text, extension } = keyExportContent(entry, part);
    if (text.trim() === '') return { ok: false, reason: `No ${part} content available` };
    const base = `${entry.name}-${part}`;
    return {
      ok: true,
      job: { defaultName: `${base}.${extension}`, text, isPrivate: part === 'private', passphrase, comment: base },
    };
  }
  const { text, extension } = keyExportContent(entry);
  if (!text) return { ok: false, reason: 'No content to export' };
  return {
    ok: true,
    job: {
      defaultName: `${entry.name}.${extension}`,
      text,
      isPrivate: extension === 'pem' || extension === 'ppk',
      passphrase,
      comment: entry.name,
    },
  };
}

/**
 * The text as a file holds it: ending in a line feed. Texts typed into the key
 * dialog are stored trimmed, and OpenSSH will not load a private key file
 * whose last line has no line feed.
 */
export function withFinalLineFeed(text: string): string {
  return text === '' || text.endsWith('\n') ? text : text + '\n';
}

export const isPpkPath = (path: string): boolean => path.toLowerCase().endsWith('.ppk');

/** The export items of an entry's actions menu, in order. */
export function exportParts(entry: SSHKey): (KeyKind | undefined)[] {
  if (entry.key_type !== 'bundle') return [undefined];
  const parts: KeyKind[] = [];
  if (entry.private_content) parts.push('private');
  if (entry.public_content) parts.push('public');
  if (entry.certificate_content) parts.push('certificate');
  return parts;
}
