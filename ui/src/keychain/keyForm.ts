// The key dialog's form: its modes, start values, typing rule, validation and
// the record changes a save sends to the data store.
import type { SSHKey } from '../shell/records';
import type { KeyDraft } from './keyDraft';
import {
  isBlank,
  keyTextFingerprint,
  looksLikeCertificate,
  looksLikePrivateKey,
  looksLikePublicKey,
} from './keyText';

export interface KeyForm {
  name: string;
  type: string;
  algorithm: string;
  content: string;
  passphrase: string;
  description: string;
  fingerprint: string;
  privateContent: string;
  publicContent: string;
  certificateContent: string;
  privateFingerprint: string;
  publicFingerprint: string;
  certificateFingerprint: string;
}

export type KeyFormField = keyof KeyForm;
export type KeyFormErrors = Partial<Record<KeyFormField | 'submit' | 'generate', string>>;

export type KeyDialogMode = 'add' | 'editBundle' | 'editSingle';

export function keyDialogMode(keyData: SSHKey | null | undefined): KeyDialogMode {
  if (!keyData) return 'add';
  return keyData.key_type === 'bundle' ? 'editBundle' : 'editSingle';
}

const EMPTY_FORM: KeyForm = {
  name: '',
  type: 'private',
  algorithm: 'RSA',
  content: '',
  passphrase: '',
  description: '',
  fingerprint: '',
  privateContent: '',
  publicContent: '',
  certificateContent: '',
  privateFingerprint: '',
  publicFingerprint: '',
  certificateFingerprint: '',
};

export function startForm(keyData: SSHKey | null | undefined): KeyForm {
  const mode = keyDialogMode(keyData);
  if (!keyData || mode === 'add') return { ...EMPTY_FORM };
  const common = {
    name: keyData.name ?? '',
    passphrase: keyData.passphrase ?? '',
    description: keyData.description ?? '',
    algorithm: keyData.algorithm || 'RSA',
  };
  if (mode === 'editBundle') {
    return {
      ...EMPTY_FORM,
      ...common,
      privateContent: keyData.private_content ?? '',
      publicContent: keyData.public_content ?? '',
      certificateContent: keyData.certificate_content ?? '',
      privateFingerprint: keyData.private_fingerprint ?? '',
      publicFingerprint: keyData.public_fingerprint ?? '',
      certificateFingerprint: keyData.certificate_fingerprint ?? '',
    };
  }
  return {
    ...EMPTY_FORM,
    ...common,
    content: keyData.content ?? '',
    fingerprint: keyData.fingerprint ?? '',
    type: keyData.key_type || 'private',
  };
}

const FINGERPRINT_OF: Partial<Record<KeyFormField, KeyFormField>> = {
  content: 'fingerprint',
  privateContent: 'privateFingerprint',
  publicContent: 'publicFingerprint',
  certificateContent: 'certificateFingerprint',
};

/** A typed value; a key text that is not blank also refreshes its fingerprint. */
export function changeField(form: KeyForm, field: KeyFormField, value: string): KeyForm {
  const next = { ...form, [field]: value };
  const fingerprintField = FINGERPRINT_OF[field];
  if (fingerprintField && !isBlank(value)) next[fingerprintField] = keyTextFingerprint(value);
  return next;
}

export function validateKeyForm(form: KeyForm, mode: KeyDialogMode): KeyFormErrors {
  const errors: KeyFormErrors = {};
  if (isBlank(form.name)) errors.name = 'Key name is required';

  if (mode === 'editSingle') {
    const content = form.content.trim();
    if (content === '') errors.content = 'Key content is required';
    else if (form.type === 'private' && !looksLikePrivateKey(content)) errors.content = 'Invalid private key format';
    else if (form.type === 'public' && !looksLikePublicKey(content)) errors.content = 'Invalid public key format';
    else if (form.type === 'certificate' && !looksLikeCertificate(content))
      errors.content = 'Invalid certificate format';
    return errors;
  }

  const privateText = form.privateContent.trim();
  const publicText = form.publicContent.trim();
  const certificateText = form.certificateContent.trim();
  if (!privateText && !publicText && !certificateText) {
    errors.privateContent = 'Provide at least one of Private, Public, or Certificate content';
  }
  if (privateText && !looksLikePrivateKey(privateText)) errors.privateContent = 'Invalid private key format';
  if (publicText && !looksLikePublicKey(publicText)) errors.publicContent = 'Invalid public key format';
  if (certificateText && !looksLikeCertificate(certificateText)) {
    errors.certificateContent = 'Invalid certificate format';
  }
  return errors;
}

/** Whether the primary button may be pressed (validation still runs on save). */
export function canSubmit(form: KeyForm, mode: KeyDialogMode): boolean {
  if (isBlank(form.name)) return false;
  if (mode === 'editSingle') return !isBlank(form.content);
  return !isBlank(form.privateContent) || !isBlank(form.publicContent) || !isBlank(form.certificateContent);
}

function bundleFields(form: KeyForm): KeyDraft {
  return {
    name: form.name.trim(),
    key_type: 'bundle',
    algorithm: form.algorithm,
    passphrase: form.passphrase,
    description: form.description,
    private_content: form.privateContent.trim(),
    public_content: form.publicContent.trim(),
    certificate_content: form.certificateContent.trim(),
    private_fingerprint: form.privateFingerprint,
    public_fingerprint: form.publicFingerprint,
    certificate_fingerprint: form.certificateFingerprint,
  };
}

/** The new entry of the add mode; the data store replaces its id and times. */
export function newKeyFromForm(form: KeyForm, now: Date): KeyDraft {
  return { ...bundleFields(form), created_at: now.toISOString() };
}

/** The changes an edit lays over the stored entry. */
export function keyChangesFromForm(form: KeyForm, mode: KeyDialogMode, now: Date): Partial<SSHKey> {
  const updated_at = now.toISOString();
  if (mode === 'editSingle') {
    return {
      name: form.name,
      key_type: form.type,
      algorithm: form.algorithm,
      content: form.content.trim(),
      passphrase: form.passphrase,
      description: form.description,
      fingerprint: form.fingerprint,
      updated_at,
    };
  }
  return { ...bundleFields(form), updated_at };
}

/** The algorithms "Generate Key Pair" can make. */
export const GENERATABLE_ALGORITHMS = ['RSA', 'ECDSA', 'Ed25519'] as const;

export function canGenerate(algorithm: string): boolean {
  return (GENERATABLE_ALGORITHMS as readonly string[]).includes(algorithm);
}

export const GENERATE_UNSUPPORTED = 'Key pairs can be generated as RSA, ECDSA or Ed25519 only.';
export const GENERATE_FAILED = 'Failed to generate the key pair.';

/**
 * The form after "Generate Key Pair" made a real pair. The bundle form takes
 * both texts. The single-key form holds one text, so it takes the private key
 * and becomes a private entry: a public key whose private half was thrown away
 * could never be used, while the public half can always be derived from the
 * private key. The texts are entered as if typed, so their fingerprints are
 * filled in too.
 */
export function applyGeneratedPair(
  form: KeyForm,
  mode: KeyDialogMode,
  pair: { privateKey: string; publicKey: string },
): KeyForm {
  if (mode === 'editSingle') return changeField({ ...form, type: 'private' }, 'content', pair.privateKey);
  return changeField(changeField(form, 'privateContent', pair.privateKey), 'publicContent', pair.publicKey);
}
