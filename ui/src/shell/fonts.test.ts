import { describe, expect, it } from 'vitest';
import { clampFontSize, fontSizeFrom, fontStackFor } from './fonts';
import { normalizeThemeName, DARK_THEMES, THEMES } from './themes';

describe('font sizes', () => {
  it.each([
    ['25', 20],
    ['abc', 14],
    ['0', 14],
    ['-3', 14],
    ['12.6', 13],
    ['', 14],
    [null, 14],
    [11, 11],
    [10.4, 11],
  ])('a stored %j becomes %i', (stored, size) => {
    expect(fontSizeFrom(stored)).toBe(size);
  });

  it.each([
    [8, 11],
    [14.5, 15],
    [99, 20],
  ])('clamps %d to %d', (size, clamped) => {
    expect(clampFontSize(size)).toBe(clamped);
  });

  it.each([
    ['default', 'var(--app-font-family-default)'],
    ['unknown', 'var(--app-font-family-default)'],
    ['georgia', 'Georgia, "Times New Roman", serif'],
  ])('font id %s uses %s', (id, stack) => {
    expect(fontStackFor(id)).toBe(stack);
  });
});

describe('themes', () => {
  it('offers 37 themes, 15 of them dark', () => {
    expect(THEMES).toHaveLength(37);
    expect(new Set(THEMES.map((t) => t.name)).size).toBe(37);
    expect(DARK_THEMES.size).toBe(15);
  });

  it.each([
    ['nord', 'nord'],
    ['tarnvikdark', 'tarnvikdark'],
    ['removed-theme', 'tarnviklight'],
    ['', 'tarnviklight'],
    ['Dark', 'tarnviklight'],
  ])('normalises %j to %s', (name, normalized) => {
    expect(normalizeThemeName(name)).toBe(normalized);
  });
});
