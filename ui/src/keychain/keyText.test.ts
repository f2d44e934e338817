import { describe, expect, it } from 'vitest';
import { keySecurityLevel, keyTextFingerprint, maskPrivateText } from './keyText';

describe('keyTextFingerprint', () => {
  it.each([
    ['the empty text', '', 'SHA256:00:00:00:00'],
    ['one letter', 'a', 'SHA256:00:00:00:61'],
    ['abc', 'abc', 'SHA256:00:01:78:62'],
    // 2325·31⁴ + 9·31³ + 30·31² + 12·31 + 2 = 2³¹, which wraps to −2³¹.
    ['a hash of -2^31', String.fromCharCode(2325, 9, 30, 12, 2), 'SHA256:80:00:00:00'],
    // Wraps to a negative hash: the absolute value is shown.
    ['a negative hash', 'hello world, this is a key', 'SHA256:' + abs32Hex('hello world, this is a key')],
    ['surrounding white space counts', ' abc\n', 'SHA256:' + abs32Hex(' abc\n')],
    ['UTF-16 code units, not code points', '\u{1F511}', 'SHA256:' + abs32Hex('\u{1F511}')],
  ])('%s', (_name, text, expected) => {
    expect(keyTextFingerprint(text)).toBe(expected);
  });

  it('white space changes the value', () => {
    expect(keyTextFingerprint(' abc')).not.toBe(keyTextFingerprint('abc'));
  });
});

// An independent form of the hash over BigInt, for texts too long to work out by hand.
function abs32Hex(text: string): string {
  let h = 0n;
  for (let i = 0; i < text.length; i++) h = BigInt.asIntN(32, h * 31n + BigInt(text.charCodeAt(i)));
  const hex = (h < 0n ? -h : h).toString(16).padStart(8, '0');
  return hex.match(/../g)!.join(':');
}

describe('maskPrivateText', () => {
  const stars = '*'.repeat(64);
  it.each([
    ['empty', '', ''],
    ['one line', 'only line', 'only line'],
    ['two lines stay readable', 'first\nsecond', 'first\nsecond'],
    ['three lines', 'BEGIN\nsecret\nEND', `BEGIN\n${stars}\n${stars}\n...\nEND`],
    ['many lines', 'BEGIN\na\nb\nc\nd\nEND', `BEGIN\n${stars}\n${stars}\n...\nEND`],
    ['a final line feed leaves an empty last line', 'BEGIN\nsecret\n', `BEGIN\n${stars}\n${stars}\n...\n`],
  ])('%s', (_name, text, expected) => {
    expect(maskPrivateText(text)).toBe(expected);
  });
});

describe('keySecurityLevel', () => {
  it.each([
    ['Ed25519', 'High', 'success'],
    ['ECDSA', 'High', 'success'],
    ['RSA', 'Medium', 'warning'],
    ['DSA', 'Low', 'error'],
    ['ed25519', 'Unknown', null],
    ['', 'Unknown', null],
    [null, 'Unknown', null],
    [undefined, 'Unknown', null],
  ])('%s', (algorithm, level, color) => {
    expect(keySecurityLevel(algorithm)).toEqual({ level, color });
  });
});
