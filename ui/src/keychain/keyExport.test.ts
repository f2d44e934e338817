import { describe, expect, it } from 'vitest';
import type { SSHKey } from '../shell/records';
import { exportParts, isPpkPath, keyExportContent, planKeyExport, withFinalLineFeed } from './keyExport';

const PUTTY = '\n  PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n';
const PEM = '-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----';

const entry = (fields: Partial<SSHKey>): SSHKey => ({ id: 'k1', name: 'id', created_at: '2024-01-01T00:00:00.000Z', ...fields });

const bundle = entry({
  name: 'web',
  key_type: 'bundle',
  content: 'stray single-kind text',
  private_content: PEM,
  public_content: 'ssh-rsa AAAA web@host',
  certificate_content: '',
  passphrase: 'pw',
});

describe('keyExportContent', () => {
  it.each([
    ['a PuTTY private key', entry({ key_type: 'private', content: PUTTY }), undefined, PUTTY, 'ppk'],
    ['a PEM private key', entry({ key_type: 'private', content: PEM }), undefined, PEM, 'pem'],
    ['a public key', entry({ key_type: 'public', content: 'ssh-rsa A' }), undefined, 'ssh-rsa A', 'pub'],
    ['a certificate', entry({ key_type: 'certificate', content: 'CERT' }), undefined, 'CERT', 'crt'],
    ['an unknown kind has no text', entry({ key_type: 'other', content: 'x' }), undefined, '', 'txt'],
    ['a single entry without content', entry({ key_type: 'private' }), undefined, '', 'pem'],
    ['a bundle part reads its own field', bundle, 'private', PEM, 'pem'],
    ['a bundle public part', bundle, 'public', 'ssh-rsa AAAA web@host', 'pub'],
    ['a bundle without a certificate', bundle, 'certificate', '', 'crt'],
    ['a bundle asked for no part', bundle, undefined, '', 'txt'],
  ] as const)('%s', (_name, key, part, text, extension) => {
    expect(keyExportContent(key, part)).toMatchObject({ text, extension });
  });
});

describe('planKeyExport', () => {
  it.each([
    [
      'a PuTTY private entry offers .ppk with its name as comment',
      entry({ key_type: 'private', content: PUTTY, passphrase: 'secret' }),
      undefined,
      { defaultName: 'id.ppk', text: PUTTY, isPrivate: true, passphrase: 'secret', comment: 'id' },
    ],
    [
      'a PEM private entry without passphrase',
      entry({ key_type: 'private', content: PEM }),
      undefined,
      { defaultName: 'id.pem', text: PEM, isPrivate: true, passphrase: null, comment: 'id' },
    ],
    [
      'a public entry is never converted',
      entry({ key_type: 'public', content: 'ssh-rsa A', passphrase: '' }),
      undefined,
      { defaultName: 'id.pub', text: 'ssh-rsa A', isPrivate: false, passphrase: '', comment: 'id' },
    ],
    [
      'a bundle private part names the part',
      bundle,
      'private',
      { defaultName: 'web-private.pem', text: PEM, isPrivate: true, passphrase: 'pw', comment: 'web-private' },
    ],
    [
      'a bundle public part',
      bundle,
      'public',
      { defaultName: 'web-public.pub', text: 'ssh-rsa AAAA web@host', isPrivate: false, passphrase: 'pw', comment: 'web-public' },
    ],
  ] as const)('%s', (_name, key, part, job) => {
    expect(planKeyExport(key, part)).toEqual({ ok: true, job });
  });

  it.each([
    ['a single entry without text', entry({ key_type: 'private', content: '' }), undefined, 'No content to export'],
    ['an unknown kind', entry({ key_type: 'other', content: 'x' }), undefined, 'No content to export'],
    ['a blank bundle part', { ...bundle, certificate_content: '  \n' }, 'certificate', 'No certificate content available'],
  ] as const)('%s is refused', (_name, key, part, reason) => {
    expect(planKeyExport(key, part)).toEqual({ ok: false, reason });
  });
});

describe('export menu parts and the .ppk choice', () => {
  it('a bundle lists the parts that have text; a single entry one plain export', () => {
    expect(exportParts(bundle)).toEqual(['private', 'public']);
    expect(exportParts({ ...bundle, certificate_content: 'CERT' })).toEqual(['private', 'public', 'certificate']);
    expect(exportParts(entry({ key_type: 'public', content: 'x' }))).toEqual([undefined]);
  });

  it.each([
    ['/home/u/id.ppk', true],
    ['/home/u/id.PPK', true],
    ['C:\\keys\\id.PpK', true],
    ['/home/u/id.pem', false],
    ['/home/u/ppk', false],
    ['/home/u/id.ppk.txt', false],
  ])('%s', (path, converts) => {
    expect(isPpkPath(path)).toBe(converts);
  });
});

describe('withFinalLineFeed', () => {
  it.each([
    ['a trimmed key gets its last line ended', PEM, PEM + '\n'],
    ['a text that ends in a line feed is kept', PEM + '\n', PEM + '\n'],
    ['CRLF line ends are kept', 'a\r\nb\r\n', 'a\r\nb\r\n'],
    ['a public line', 'ssh-rsa AAAA web@host', 'ssh-rsa AAAA web@host\n'],
    ['nothing stays nothing', '', ''],
  ])('%s', (_name, text, written) => {
    expect(withFinalLineFeed(text)).toBe(written);
  });
});
