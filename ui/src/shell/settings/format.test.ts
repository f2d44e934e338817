import { describe, expect, it } from 'vitest';
import { formatBytes } from './format';

describe('formatBytes', () => {
  it.each([
    [null, '-'],
    [0, '0 B'],
    [1, '1.00 B'],
    [1023, '1023.00 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [5 * 1024 ** 2, '5.00 MB'],
    [3 * 1024 ** 4, '3.00 TB'],
    [2 * 1024 ** 5, '2048.00 TB'],
  ])('%j shows %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
