import { describe, expect, it } from 'vitest';
import {
  classifyKeyFile,
  fileNameOf,
  guessKeyAlgorithm,
  importResultToast,
  keyNameFromPath,
  planKeyImport,
} from './keyFiles';
import { keyTextFingerprint } from './keyText';

const OPENSSH_PRIVATE = '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ==\n-----END OPENSSH PRIVATE KEY-----\n';
const PUBLIC_LINE = 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOnB me@host\n';
const CERTIFICATE = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n';
const PUTTY_ED25519 = 'PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\n';

describe('classifyKeyFile', () => {
  it.each([
    ['a certificate text', CERTIFICATE, '/k/anything', 'certificate'],
    ['a certificate text wins over .pem', CERTIFICATE, '/k/cert.pem', 'certificate'],
    ['.crt path', 'junk', '/k/a.crt', 'certificate'],
    ['.CER path in capitals', 'junk', 'C:\\k\\A.CER', 'certificate'],
    ['an ssh- line', PUBLIC_LINE, '/k/noext', 'public'],
    ['an ssh- line after blank lines', '\n\n  ' + PUBLIC_LINE, '/k/noext', 'public'],
    ['a PEM public key', '-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----', '/k/x', 'public'],
    ['a private key named .pub', OPENSSH_PRIVATE, '/k/id.pub', 'public'],
    ['an OpenSSH private key', OPENSSH_PRIVATE, '/k/id_ed25519', 'private'],
    ['a PKCS#1 key', '-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----', '/k/x', 'private'],
    ['.key path', 'junk', '/k/server.key', 'private'],
    ['.pem path', 'junk', '/k/server.PEM', 'private'],
    ['.ppk path', 'junk', '/k/a.ppk', 'private'],
    ['a PuTTY key without extension', PUTTY_ED25519, '/k/putty', 'private'],
    ['PuTTY marker anywhere', 'note\nPuTTY-User-Key-File-2: ssh-rsa', '/k/putty', 'private'],
    ['BEGIN alone is not enough', '-----BEGIN SOMETHING-----', '/k/x.txt', null],
    ['lower-case markers are not recognised', 'begin private key', '/k/x.txt', null],
    ['plain text', 'hello', '/k/notes.txt', null],
  ])('%s', (_name, text, path, expected) => {
    expect(classifyKeyFile(text, path)).toBe(expected);
  });
});

describe('guessKeyAlgorithm', () => {
  it.each([
    ['a PuTTY ed25519 key', PUTTY_ED25519, 'Ed25519'],
    ['ED25519 in capitals', 'SSH-ED25519 AAAA', 'Ed25519'],
    ['an ecdsa line', 'ecdsa-sha2-nistp256 AAAA', 'ECDSA'],
    ['a SEC1 PEM', '-----BEGIN EC PRIVATE KEY-----', 'ECDSA'],
    ['EC PRIVATE KEY without blanks', 'ecprivatekey', 'ECDSA'],
    ['two blanks are too many', 'EC  PRIVATE KEY', 'RSA'],
    ['ed25519 wins over ecdsa', 'ecdsa ed25519', 'Ed25519'],
    ['an OpenSSH private key, whatever it holds', OPENSSH_PRIVATE, 'RSA'],
    ['nothing recognisable', '', 'RSA'],
  ])('%s', (_name, text, expected) => {
    expect(guessKeyAlgorithm(text)).toBe(expected);
  });
});

describe('key names from paths', () => {
  it.each([
    ['/home/u/.ssh/id_ed25519', 'id_ed25519', 'id_ed25519'],
    ['C:\\Users\\u\\keys\\work.PPK', 'work.PPK', 'work'],
    ['/k/archive.tar.pem', 'archive.tar.pem', 'archive.tar'],
    ['/k/notes.txt', 'notes.txt', 'notes.txt'],
    ['/k/dir/', 'imported-key', 'imported-key'],
  ])('%s', (path, fileName, keyName) => {
    expect(fileNameOf(path)).toBe(fileName);
    expect(keyNameFromPath(path)).toBe(keyName);
  });
});

describe('planKeyImport', () => {
  it('a private and a public file make one bundle named after the private file', () => {
    const plan = planKeyImport([
      { path: '/k/id_ed25519.pub', text: PUBLIC_LINE },
      { path: '/k/id_ed25519.key', text: PUTTY_ED25519 },
    ]);
    expect(plan).toEqual({
      kind: 'bundle',
      entry: {
        name: 'id_ed25519',
        key_type: 'bundle',
        algorithm: 'Ed25519',
        private_content: PUTTY_ED25519,
        public_content: PUBLIC_LINE,
        certificate_content: '',
        private_fingerprint: keyTextFingerprint(PUTTY_ED25519),
        public_fingerprint: keyTextFingerprint(PUBLIC_LINE),
        description: 'Imported bundle',
      },
    });
    expect(importResultToast(plan)).toEqual({ message: 'Imported key bundle "id_ed25519".', severity: 'success' });
  });

  it('a bundle takes the first of each kind and its certificate; other files are ignored', () => {
    const plan = planKeyImport([
      { path: '/k/notes.txt', text: 'hello' },
      { path: '/k/a.pem', text: OPENSSH_PRIVATE },
      { path: '/k/b.pem', text: 'second private' },
      { path: '/k/c.crt', text: CERTIFICATE },
      { path: '/k/a.pub', text: PUBLIC_LINE },
    ]);
    expect(plan.kind).toBe('bundle');
    if (plan.kind !== 'bundle') return;
    expect(plan.entry).toMatchObject({
      name: 'a',
      private_content: OPENSSH_PRIVATE,
      public_content: PUBLIC_LINE,
      certificate_content: CERTIFICATE,
      certificate_fingerprint: keyTextFingerprint(CERTIFICATE),
      description: 'Imported bundle with certificate',
    });
  });

  it('a private key and a certificate stay two entries, kept as read', () => {
    const plan = planKeyImport([
      { path: '/k/server.key', text: OPENSSH_PRIVATE },
      { path: '/k/server.crt', text: CERTIFICATE },
    ]);
    expect(plan).toEqual({
      kind: 'singles',
      skipped: [],
      entries: [
        {
          name: 'server',
          key_type: 'private',
          algorithm: 'RSA',
          content: OPENSSH_PRIVATE,
          description: 'Imported from server.key',
          fingerprint: keyTextFingerprint(OPENSSH_PRIVATE),
        },
        {
          name: 'server',
          key_type: 'certificate',
          algorithm: 'RSA',
          content: CERTIFICATE,
          description: 'Imported from server.crt',
          fingerprint: keyTextFingerprint(CERTIFICATE),
        },
      ],
    });
    expect(importResultToast(plan)).toEqual({ message: 'Imported 2 key(s).', severity: 'success' });
  });

  it('one private file alone is a single entry, not a bundle', () => {
    const plan = planKeyImport([{ path: '/k/id.pem', text: OPENSSH_PRIVATE }]);
    expect(plan.kind).toBe('singles');
  });

  it.each([
    [
      'unrecognised and empty files are skipped and counted',
      [
        { path: '/k/a.pem', text: OPENSSH_PRIVATE },
        { path: '/k/readme.txt', text: 'nothing here' },
        { path: '/k/empty.pem', text: '' },
        { path: '/k/c.crt', text: CERTIFICATE },
      ],
      ['a', 'c'],
      ['/k/readme.txt', '/k/empty.pem'],
      { message: 'Imported 2 key(s), skipped 2 unsupported file(s).', severity: 'info' },
    ],
    [
      'only unsupported files',
      [{ path: '/k/readme.txt', text: 'nothing here' }],
      [],
      ['/k/readme.txt'],
      { message: 'No supported keys found in the selected file(s).', severity: 'error' },
    ],
  ])('%s', (_name, files, names, skipped, toast) => {
    const plan = planKeyImport(files);
    expect(plan.kind).toBe('singles');
    if (plan.kind !== 'singles') return;
    expect(plan.entries.map((entry) => entry.name)).toEqual(names);
    expect(plan.skipped).toEqual(skipped);
    expect(importResultToast(plan)).toEqual(toast);
  });
});
