// Display helpers over key texts: the card and dialog fingerprint, the masked
// view of a private key, the security rating and the format checks of the
// key dialog. None of these parse a key; they only look at its text.

/**
 * The 32-bit text hash shown as a key's "fingerprint". It is a display value
 * kept in the records, not a digest of the key, so it must stay exactly this
 * hash for stored entries to keep matching what is shown.
 */
export function keyTextFingerprint(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) {
    h = ((h << 5) - h + text.charCodeAt(i)) | 0;
  }
  // Math.abs works on the double, so -2^31 becomes 2^31 rather than wrapping.
  const hex = Math.abs(h).toString(16).padStart(8, '0');
  return 'SHA256:' + (hex.match(/../g) ?? []).join(':');
}

const MASK_LINE = '*'.repeat(64);

/** Hides the body of a key text, keeping its first and last line. */
export function maskPrivateText(text: string): string {
  if (text === '') return '';
  const lines = text.split('\n');
  if (lines.length <= 2) return text;
  return [lines[0], MASK_LINE, MASK_LINE, '...', lines[lines.length - 1]].join('\n');
}

export type SecurityColor = 'success' | 'warning' | 'error' | null;

export interface SecurityLevel {
  level: 'High' | 'Medium' | 'Low' | 'Unknown';
  color: SecurityColor;
}

export function keySecurityLevel(algorithm: string | null | undefined): SecurityLevel {
  switch (algorithm) {
    case 'Ed25519':
    case 'ECDSA':
      return { level: 'High', color: 'success' };
    case 'RSA':
      return { level: 'Medium', color: 'warning' };
    case 'DSA':
      return { level: 'Low', color: 'error' };
    default:
      return { level: 'Unknown', color: null };
  }
}

// Format checks of the key dialog, applied to trimmed text.
export function looksLikePrivateKey(text: string): boolean {
  return (text.includes('BEGIN') && text.includes('PRIVATE KEY')) || text.startsWith('PuTTY-User-Key-File-');
}

export function looksLikePublicKey(text: string): boolean {
  return text.startsWith('ssh-') || text.includes('BEGIN PUBLIC KEY');
}

export function looksLikeCertificate(text: string): boolean {
  return text.includes('BEGIN CERTIFICATE');
}

export const isBlank = (text: string | null | undefined): boolean => !text || text.trim() === '';
