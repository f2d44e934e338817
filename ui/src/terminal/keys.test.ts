import { describe, expect, it } from 'vitest';
import { hasCursorKeys, isCopyKey } from './keys';

describe('hasCursorKeys', () => {
  it.each([
    ['\x1b[A', true],
    ['\x1b[D', true],
    ['\x1bOB', true],
    ['\x1b[1;5C', true],
    ['ls\x1b[Dx', true],
    ['\x1b[3~', false], // delete
    ['\x1b[H', false], // home
    ['\x1bOP', false], // F1
    ['[A', false],
    ['ls -la\r', false],
  ])('%j → %s', (text, expected) => {
    expect(hasCursorKeys(text)).toBe(expected);
  });
});

describe('isCopyKey', () => {
  const key = (over: Partial<Parameters<typeof isCopyKey>[0]>) => ({
    type: 'keydown',
    key: 'c',
    ctrlKey: true,
    shiftKey: false,
    altKey: false,
    ...over,
  });
  it.each([
    ['Ctrl+C', key({}), true],
    ['Ctrl+Shift+C', key({ shiftKey: true, key: 'C' }), false],
    ['Ctrl+Alt+C', key({ altKey: true }), false],
    ['plain c', key({ ctrlKey: false }), false],
    ['Ctrl+C key-up', key({ type: 'keyup' }), false],
    ['Ctrl+V', key({ key: 'v' }), false],
  ])('%s → %s', (_name, event, expected) => {
    expect(isCopyKey(event)).toBe(expected);
  });
});
