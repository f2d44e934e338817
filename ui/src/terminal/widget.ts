// What the terminal view asks of its terminal-emulator widget. The xterm.js
// adapter implements it; tests use a plain fake.

export interface TerminalSize {
  cols: number;
  rows: number;
}

export type Disposer = () => void;

export interface TerminalWidget {
  /** Character cells; 0 before the widget has a size. */
  readonly cols: number;
  readonly rows: number;
  /** Writes output as received; `parsed` runs once the widget has processed it. */
  write(data: string, parsed?: () => void): void;
  writeln(line: string): void;
  fit(): void;
  focus(): void;
  setInputDisabled(disabled: boolean): void;
  setCursorColor(color: string): void;
  /**
   * The text of the line the cursor is on, as one: the rows the widget wrapped
   * it onto are joined. Trailing blanks are dropped.
   */
  cursorLine(): string;
  hasSelection(): boolean;
  getSelection(): string;
  /** Text the widget produced for a key press or a paste. */
  onInput(handler: (text: string) => void): Disposer;
  /** Text of a single key press (not of a paste). */
  onKey(handler: (text: string) => void): Disposer;
  onResize(handler: (size: TerminalSize) => void): Disposer;
  /** Sees every key event first; answering false keeps the widget from processing it. */
  setKeyHandler(handler: (event: KeyboardEvent) => boolean): void;
  dispose(): void;
}

export const DEFAULT_SIZE: TerminalSize = { cols: 80, rows: 24 };

/** The widget's size, 80 by 24 for a missing widget or an unknown dimension. */
export function sizeOf(widget: TerminalWidget | null): TerminalSize {
  return {
    cols: widget && widget.cols > 0 ? widget.cols : DEFAULT_SIZE.cols,
    rows: widget && widget.rows > 0 ? widget.rows : DEFAULT_SIZE.rows,
  };
}
