import { afterEach, describe, expect, it } from 'vitest';
import { TERMINAL_THEME, terminalTheme, themeCursorColor } from './terminalTheme';

describe('terminal cursor colour', () => {
  afterEach(() => document.documentElement.style.removeProperty('--color-primary'));

  it.each([
    ['the theme primary, trimmed', '  oklch(65% 0.2 250) ', true, 'oklch(65% 0.2 250)'],
    ['a dark theme without a primary', '', true, '#5b9bd5'],
    ['a light theme without a primary', '', false, '#2563eb'],
    ['a blank primary', '   ', false, '#2563eb'],
  ])('%s', (_name, primary, dark, expected) => {
    if (primary) document.documentElement.style.setProperty('--color-primary', primary);
    expect(themeCursorColor(dark)).toBe(expected);
  });

  it('a new cursor colour changes nothing else of the colours', () => {
    const theme = terminalTheme('#123456');
    expect(theme.cursor).toBe('#123456');
    expect({ ...theme, cursor: undefined }).toEqual({ ...TERMINAL_THEME, cursor: undefined });
    expect(TERMINAL_THEME).not.toHaveProperty('cursor');
  });
});
