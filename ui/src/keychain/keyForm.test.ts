import { describe, expect, it } from 'vitest';
import type { SSHKey } from '../shell/records';
import {
  canSubmit,
  changeField,
  applyGeneratedPair,
  canGenerate,
  keyChangesFromForm,
  keyDialogMode,
  newKeyFromForm,
  startForm,
  validateKeyForm,
  type KeyForm,
} from './keyForm';
import { keyTextFingerprint } from './keyText';

const PEM = '-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----';
const PUBLIC = 'ssh-ed25519 AAAAC3 me@host';
const CERT = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----';
const NOW = new Date('2024-05-06T07:08:09.123Z');

const single: SSHKey = {
  id: 'k1',
  name: 'pub',
  key_type: 'public',
  algorithm: null,
  content: PUBLIC,
  fingerprint: 'SHA256:00:00:00:01',
  created_at: '2024-01-01T00:00:00.000Z',
};

const form = (fields: Partial<KeyForm>): KeyForm => ({ ...startForm(null), ...fields });

describe('modes and start values', () => {
  it('add starts empty with a private RSA key', () => {
    expect(keyDialogMode(undefined)).toBe('add');
    expect(startForm(undefined)).toMatchObject({ name: '', type: 'private', algorithm: 'RSA', privateContent: '' });
  });

  it('a bundle fills the bundle fields only', () => {
    const key: SSHKey = {
      ...single,
      key_type: 'bundle',
      algorithm: 'Ed25519',
      content: 'ignored',
      private_content: PEM,
      public_fingerprint: 'SHA256:aa:bb:cc:dd',
      passphrase: 'pw',
    };
    expect(keyDialogMode(key)).toBe('editBundle');
    expect(startForm(key)).toEqual({
      ...startForm(null),
      name: 'pub',
      algorithm: 'Ed25519',
      passphrase: 'pw',
      privateContent: PEM,
      publicFingerprint: 'SHA256:aa:bb:cc:dd',
    });
  });

  it('a single key fills content and type; a missing algorithm or kind gets the defaults', () => {
    expect(keyDialogMode(single)).toBe('editSingle');
    expect(startForm(single)).toEqual({
      ...startForm(null),
      name: 'pub',
      type: 'public',
      content: PUBLIC,
      fingerprint: 'SHA256:00:00:00:01',
    });
    expect(startForm({ ...single, key_type: '' })).toMatchObject({ type: 'private' });
    expect(keyDialogMode({ ...single, key_type: null })).toBe('editSingle');
  });
});

describe('typing', () => {
  it.each([
    ['content', 'fingerprint'],
    ['privateContent', 'privateFingerprint'],
    ['publicContent', 'publicFingerprint'],
    ['certificateContent', 'certificateFingerprint'],
  ] as const)('%s refreshes %s from the untrimmed text', (field, fingerprint) => {
    const typed = changeField(startForm(null), field, '\n' + PEM + '\n');
    expect(typed[field]).toBe('\n' + PEM + '\n');
    expect(typed[fingerprint]).toBe(keyTextFingerprint('\n' + PEM + '\n'));
    // A text that becomes blank keeps the last fingerprint.
    expect(changeField(typed, field, '  ')[fingerprint]).toBe(typed[fingerprint]);
  });

  it('other fields make no fingerprint', () => {
    expect(changeField(startForm(null), 'name', 'abc')).toEqual({ ...startForm(null), name: 'abc' });
  });
});

describe('validateKeyForm', () => {
  it.each([
    ['a blank name', 'add', form({ name: '  ', publicContent: PUBLIC }), { name: 'Key name is required' }],
    [
      'no texts at all',
      'add',
      form({ name: 'k' }),
      { privateContent: 'Provide at least one of Private, Public, or Certificate content' },
    ],
    ['a public key only', 'add', form({ name: 'k', publicContent: PUBLIC }), {}],
    ['a private key inside blank lines', 'add', form({ name: 'k', privateContent: '\n\n' + PEM + '\n\n' }), {}],
    [
      'each bad part is named',
      'editBundle',
      form({ name: 'k', privateContent: 'x', publicContent: 'rsa AAAA', certificateContent: PEM }),
      {
        privateContent: 'Invalid private key format',
        publicContent: 'Invalid public key format',
        certificateContent: 'Invalid certificate format',
      },
    ],
    ['a PuTTY private key', 'add', form({ name: 'k', privateContent: 'PuTTY-User-Key-File-3: ssh-rsa' }), {}],
    ['a single key without content', 'editSingle', form({ name: 'k', content: ' ' }), { content: 'Key content is required' }],
    ['a single private key', 'editSingle', form({ name: 'k', type: 'private', content: PEM }), {}],
    [
      'a public text typed as private',
      'editSingle',
      form({ name: 'k', type: 'private', content: PUBLIC }),
      { content: 'Invalid private key format' },
    ],
    [
      'a PEM public key typed as certificate',
      'editSingle',
      form({ name: '', type: 'certificate', content: '-----BEGIN PUBLIC KEY-----' }),
      { name: 'Key name is required', content: 'Invalid certificate format' },
    ],
    ['a leading blank before ssh-', 'editSingle', form({ name: 'k', type: 'public', content: '  ' + PUBLIC }), {}],
    ['a certificate', 'editSingle', form({ name: 'k', type: 'certificate', content: CERT }), {}],
    ['an unknown kind has no format check', 'editSingle', form({ name: 'k', type: 'other', content: 'x' }), {}],
  ] as const)('%s', (_name, mode, values, errors) => {
    expect(validateKeyForm(values, mode)).toEqual(errors);
  });

  it.each([
    ['add', form({ name: 'k', certificateContent: CERT }), true],
    ['add', form({ name: ' ', certificateContent: CERT }), false],
    ['editBundle', form({ name: 'k', privateContent: '\n' }), false],
    ['editSingle', form({ name: 'k', content: 'x' }), true],
    ['editSingle', form({ name: 'k', content: '', publicContent: PUBLIC }), false],
  ] as const)('%s may submit: %#', (mode, values, allowed) => {
    expect(canSubmit(values, mode)).toBe(allowed);
  });
});

describe('records sent on save', () => {
  const typed = form({
    name: '  web  ',
    algorithm: 'Ed25519',
    passphrase: ' pw ',
    description: 'notes',
    publicContent: '\n' + PUBLIC + '\n',
    publicFingerprint: 'SHA256:01:02:03:04',
  });

  it('adding sends a trimmed bundle with every part, empty where left blank', () => {
    expect(newKeyFromForm(typed, NOW)).toEqual({
      name: 'web',
      key_type: 'bundle',
      algorithm: 'Ed25519',
      passphrase: ' pw ',
      description: 'notes',
      private_content: '',
      public_content: PUBLIC,
      certificate_content: '',
      private_fingerprint: '',
      public_fingerprint: 'SHA256:01:02:03:04',
      certificate_fingerprint: '',
      created_at: '2024-05-06T07:08:09.123Z',
    });
  });

  it('editing a bundle sends the same fields with updated_at', () => {
    const { created_at: _created, ...fields } = newKeyFromForm(typed, NOW);
    expect(keyChangesFromForm(typed, 'editBundle', NOW)).toEqual({ ...fields, updated_at: NOW.toISOString() });
  });

  it('editing a single key keeps the name as typed and trims the content', () => {
    const values = form({ ...typed, type: 'certificate', content: '\n' + CERT + '\n', fingerprint: 'SHA256:0a:0b:0c:0d' });
    expect(keyChangesFromForm(values, 'editSingle', NOW)).toEqual({
      name: '  web  ',
      key_type: 'certificate',
      algorithm: 'Ed25519',
      content: CERT,
      passphrase: ' pw ',
      description: 'notes',
      fingerprint: 'SHA256:0a:0b:0c:0d',
      updated_at: '2024-05-06T07:08:09.123Z',
    });
  });
});

describe('a generated pair in the form', () => {
  const pair = { privateKey: '-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n', publicKey: 'ssh-ed25519 AAAAC3 me' };

  it.each([
    ['the bundle form takes both texts', 'add', form({}), { privateContent: pair.privateKey, publicContent: pair.publicKey }],
    // One text only: the private key, which is complete, rather than a public key nobody holds the private half of.
    [
      'a public single key becomes the private key',
      'editSingle',
      form({ type: 'public' }),
      { content: pair.privateKey, type: 'private' },
    ],
    ['a private single key takes the private text', 'editSingle', form({ type: 'private' }), { content: pair.privateKey, type: 'private' }],
    [
      'a certificate entry becomes the private key',
      'editSingle',
      form({ type: 'certificate' }),
      { content: pair.privateKey, type: 'private' },
    ],
  ] as const)('%s, with fingerprints as if typed', (_name, mode, values, filled) => {
    const next = applyGeneratedPair(values, mode, pair);
    for (const [field, text] of Object.entries(filled)) {
      expect(next[field as keyof typeof next]).toBe(text);
    }
    if (mode === 'editSingle') expect(next.fingerprint).toBe(keyTextFingerprint(next.content));
    else expect([next.privateFingerprint, next.publicFingerprint]).toEqual([keyTextFingerprint(pair.privateKey), keyTextFingerprint(pair.publicKey)]);
  });

  it.each([
    ['RSA', true],
    ['ECDSA', true],
    ['Ed25519', true],
    ['DSA', false],
    ['ed25519', false],
  ])('%s can be generated: %s', (algorithm, expected) => {
    expect(canGenerate(algorithm)).toBe(expected);
  });
});
