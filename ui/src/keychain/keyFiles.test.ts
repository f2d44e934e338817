import { describe, expect, it } from 'vitest';
import {
  classifyKeyFile,
  fileNameOf,
  guessKeyAlgorithm,
  importResultToast,
  keyNameFromPath,
  opensshKeyTypeName,
  planKeyImport,
} from './keyFiles';
import { keyTextFingerprint } from './keyText';

const OPENSSH_PRIVATE = '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ==\n-----END OPENSSH PRIVATE KEY-----\n';
const PUBLIC_LINE = 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOnB me@host\n';
const CERTIFICATE = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n';
const PUTTY_ED25519 = 'PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\n';

// Throwaway keys made by ssh-keygen 9.2: an Ed25519 key protected by the
// passphrase "pw", and an unprotected ECDSA P-256 key.
const REAL_ED25519_ENCRYPTED = `-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABALG4NMhm
Zj8dwN55fEWIGHAAAAEAAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAIKbfDUJUTlJcF3ct
9WaZzxID2sbieKn5LH2iZGx1rHJ1AAAAkJ3WtV0YJ0mwzwpk5XeO/Y6/yix9zczZxyzpYQ
qvcbsPVy4kk0j9W28aDDJK6nG5Hzp3w9Rid2yqJO4AvAHb2KwxO22TiveYPI8DTrQYBk2i
oVcpxfEJ3vlI0PmuE/VxUji+q+W/fOSxxYw8r3apZ+RiucOfTu6u6PcfCst2GSbWa+rfvy
iscrtxFf/lkkMWjw==
-----END OPENSSH PRIVATE KEY-----
`;
const REAL_ECDSA = `-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAaAAAABNlY2RzYS
1zaGEyLW5pc3RwMjU2AAAACG5pc3RwMjU2AAAAQQQgfJe1uj+jj5URF0TfiKuizWdYr/nl
/P2fOylvXalu01rJO1P02kWeDWl1PG3JBDCXZTwTe2yJoYHeSbSZ1NsKAAAAoLs5l1S7OZ
dUAAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBCB8l7W6P6OPlREX
RN+Iq6LNZ1iv+eX8/Z87KW9dqW7TWsk7U/TaRZ4NaXU8bckEMJdlPBN7bImhgd5JtJnU2w
oAAAAgPNvNpwLnCL85RTpapkOUzKGuAcYOcDgLGHIgvNSeECEAAAAHZWNAaG9zdAE=
-----END OPENSSH PRIVATE KEY-----
`;

/** An OpenSSH private key block in the format's layout, around a public key of the given type. */
function opensshBlock(typeName: string, cipher = 'none'): string {
  const u32 = (n: number) => String.fromCharCode((n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255);
  const str = (text: string) => u32(text.length) + text;
  const publicKey = str(typeName) + str('\x00\x01\x02');
  const kdf = cipher === 'none' ? str('none') + str('') : str('bcrypt') + str('\x00\x00\x00\x10saltsaltsaltsalt\x00\x00\x00\x10');
  const body = 'openssh-key-v1\0' + str(cipher) + kdf + u32(1) + str(publicKey) + str('private section');
  const lines = btoa(body).match(/.{1,70}/g)!.join('\n');
  return `-----BEGIN OPENSSH PRIVATE KEY-----\n${lines}\n-----END OPENSSH PRIVATE KEY-----\n`;
}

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
    ['an OpenSSH key too short to name its type', OPENSSH_PRIVATE, 'RSA'],
    ['nothing recognisable', '', 'RSA'],
    ['a real passphrase-protected OpenSSH Ed25519 key', REAL_ED25519_ENCRYPTED, 'Ed25519'],
    ['a real OpenSSH ECDSA key', REAL_ECDSA, 'ECDSA'],
    ['an OpenSSH RSA key', opensshBlock('ssh-rsa'), 'RSA'],
    ['an OpenSSH DSA key', opensshBlock('ssh-dss'), 'DSA'],
    ['an encrypted OpenSSH ECDSA P-521 key', opensshBlock('ecdsa-sha2-nistp521', 'aes256-ctr'), 'ECDSA'],
    ['a security-key Ed25519 key', opensshBlock('sk-ssh-ed25519@openssh.com'), 'Ed25519'],
    ['the header outweighs words around the block', 'my old ed25519 key\n' + opensshBlock('ssh-rsa'), 'RSA'],
    ['an unknown type name falls back to the words', 'ed25519 note\n' + opensshBlock('ssh-foo'), 'Ed25519'],
    ['a damaged header falls back to the words, here none', REAL_ECDSA.replace('b3BlbnNz', 'b3B!bnNz'), 'RSA'],
    ['a header of another magic falls back to the words', 'ecdsa\n' + REAL_ECDSA.replace('b3BlbnNz', 'c3BlbnNz'), 'ECDSA'],
  ])('%s', (_name, text, expected) => {
    expect(guessKeyAlgorithm(text)).toBe(expected);
  });
});

describe('opensshKeyTypeName', () => {
  it.each([
    ['an encrypted key', REAL_ED25519_ENCRYPTED, 'ssh-ed25519'],
    ['an ECDSA key', REAL_ECDSA, 'ecdsa-sha2-nistp256'],
    ['CRLF line ends', REAL_ECDSA.replace(/\n/g, '\r\n'), 'ecdsa-sha2-nistp256'],
    ['no block', PUBLIC_LINE, null],
    ['a block without its end line', REAL_ECDSA.replace('-----END OPENSSH PRIVATE KEY-----', ''), null],
    ['a header cut short', OPENSSH_PRIVATE, null],
    ['another format inside the armour', '-----BEGIN OPENSSH PRIVATE KEY-----\naGVsbG8=\n-----END OPENSSH PRIVATE KEY-----', null],
  ])('%s', (_name, text, expected) => {
    expect(opensshKeyTypeName(text)).toBe(expected);
  });
});

describe('key names from paths', () => {
  it.each([
    ['/home/u/.ssh/id_ed25519', 'id_ed25519', 'id_ed25519'],
    ['C:\\Users\\u\\keys\\work.PPK', 'work.PPK', 'work'],
    ['/k/archive.tar.pem', 'archive.tar.pem', 'archive.tar'],
    ['/k/notes.txt', 'notes.txt', 'notes.txt'],
    ['/k/dir/', 'imported-key', 'imported-key'],
    ['/k/.pem', '.pem', 'imported-key'],
    ['C:\\k\\.PPK', '.PPK', 'imported-key'],
    ['/home/u/.ssh/.hidden.pub', '.hidden.pub', '.hidden'],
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

  it('a blank private file is passed over for the next private file in the bundle', () => {
    const plan = planKeyImport([
      { path: '/k/empty.key', text: '\n' },
      { path: '/k/id.pub', text: PUBLIC_LINE },
      { path: '/k/id.pem', text: REAL_ECDSA },
    ]);
    expect(plan.kind).toBe('bundle');
    if (plan.kind !== 'bundle') return;
    expect(plan.entry).toMatchObject({
      name: 'id',
      algorithm: 'ECDSA',
      private_content: REAL_ECDSA,
      private_fingerprint: keyTextFingerprint(REAL_ECDSA),
    });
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
      'a blank or binary file counts as unsupported whatever its name',
      [
        { path: '/k/blank.pem', text: ' \n\t\n' },
        { path: '/k/ca.cer', text: '0\u0082\u0003\u0000\u0002\u0001' },
        { path: '/k/id.pub', text: PUBLIC_LINE },
      ],
      ['id'],
      ['/k/blank.pem', '/k/ca.cer'],
      { message: 'Imported 1 key(s), skipped 2 unsupported file(s).', severity: 'info' },
    ],
    [
      'an empty private file does not pair with a public file',
      [
        { path: '/k/id_ed25519', text: '' },
        { path: '/k/id_ed25519.pub', text: PUBLIC_LINE },
      ],
      ['id_ed25519'],
      ['/k/id_ed25519'],
      { message: 'Imported 1 key(s), skipped 1 unsupported file(s).', severity: 'info' },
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
