// Key and input recognisers of the terminal view.

// ESC "[" digits/semicolons A-D, or ESC "O" A-D: an arrow key.
// eslint-disable-next-line no-control-regex -- the escape character is what is looked for.
const CURSOR_KEY = /\x1b(?:\[[0-9;]*|O)[ABCD]/;

/** The widget input holds an arrow-key sequence (line edited or recalled). */
export function hasCursorKeys(text: string): boolean {
  return CURSOR_KEY.test(text);
}

export interface KeyLike {
  type: string;
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** Ctrl+C (not Ctrl+Shift+C, not with Alt): copy when there is a selection, else an interrupt. */
export function isCopyKey(event: KeyLike): boolean {
  return event.type === 'keydown' && event.key === 'c' && event.ctrlKey && !event.shiftKey && !event.altKey;
}
