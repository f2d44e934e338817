// The terminal's fixed look: the same colours in every interface theme, only
// the cursor follows the theme's primary colour.
import type { ITheme, ITerminalOptions } from '@xterm/xterm';

export const TERMINAL_THEME: Readonly<ITheme> = Object.freeze({
  background: '#0d1117',
  foreground: '#e6edf3',
  selectionBackground: 'rgba(91, 155, 213, 0.3)',
  black: '#484f58',
  red: '#f85149',
  green: '#3fb950',
  yellow: '#d29922',
  blue: '#5b9bd5',
  magenta: '#c084fc',
  cyan: '#39c5cf',
  white: '#e6edf3',
  brightBlack: '#6e7681',
  brightRed: '#ff7b72',
  brightGreen: '#56d364',
  brightYellow: '#e3b341',
  brightBlue: '#79c0ff',
  brightMagenta: '#d2a8ff',
  brightCyan: '#56d4dd',
  brightWhite: '#f0f6fc',
});

export const TERMINAL_FONT_FAMILY = '"Fira Code", Consolas, Monaco, monospace';

export function fallbackCursorColor(darkMode: boolean): string {
  return darkMode ? '#5b9bd5' : '#2563eb';
}

/** The theme's primary colour from the root element, else the mode's fallback. */
export function themeCursorColor(darkMode: boolean, root: Element | null = document.documentElement): string {
  let primary = '';
  try {
    if (root) primary = getComputedStyle(root).getPropertyValue('--color-primary').trim();
  } catch {
    primary = '';
  }
  return primary || fallbackCursorColor(darkMode);
}

export function terminalTheme(cursor: string): ITheme {
  return { ...TERMINAL_THEME, cursor };
}

/** Lines a terminal tab keeps above its screen. */
export const TERMINAL_SCROLLBACK = 10000;

/** Options of the terminal view's widget. */
export function terminalOptions(cursor: string, inputDisabled: boolean): ITerminalOptions {
  return {
    fontFamily: TERMINAL_FONT_FAMILY,
    fontSize: 14,
    lineHeight: 1.2,
    // Output is written exactly as the session sends it.
    convertEol: false,
    cursorStyle: 'block',
    // xterm.js blinks with an endless CSS animation that WebKit repaints every
    // frame (a third of a core under software rendering): a steady cursor.
    cursorBlink: false,
    scrollback: TERMINAL_SCROLLBACK,
    allowTransparency: false,
    disableStdin: inputDisabled,
    theme: terminalTheme(cursor),
  };
}

/** The developer auto-connect view: the same, with its own cursor and a shorter scrollback. */
export function autoTerminalOptions(): ITerminalOptions {
  return { ...terminalOptions('#00d4aa', false), scrollback: 5000 };
}
