// A terminal widget stand-in for tests: records what the view does with it and
// lets a test type, paste, resize and parse on its behalf.
import type { Disposer, TerminalSize, TerminalWidget } from './widget';

export class FakeWidget implements TerminalWidget {
  cols = 80;
  rows = 24;
  written: string[] = [];
  inputDisabled: boolean | null = null;
  cursorColor: string | null = null;
  selection = '';
  disposed = false;
  focused = 0;
  fits = 0;
  fitSize: TerminalSize | null = null;
  failFit = false;
  /** When false, write callbacks wait for `parseAll`. */
  parseAtOnce = true;
  private unparsed: (() => void)[] = [];
  private readonly screen = new FakeScreen();
  private inputHandlers = new Set<(text: string) => void>();
  private keyHandlers = new Set<(text: string) => void>();
  private resizeHandlers = new Set<(size: TerminalSize) => void>();
  keyHandler: ((event: KeyboardEvent) => boolean) | null = null;

  get text(): string {
    return this.written.join('');
  }

  write(data: string, parsed?: () => void): void {
    this.written.push(data);
    this.screen.write(data, this.cols);
    if (!parsed) return;
    if (this.parseAtOnce) parsed();
    else this.unparsed.push(parsed);
  }
  writeln(line: string): void {
    this.written.push(line + '\r\n');
  }
  fit(): void {
    this.fits += 1;
    if (this.failFit) throw new Error('no layout');
    if (this.fitSize) this.resize(this.fitSize.cols, this.fitSize.rows);
  }
  focus(): void {
    this.focused += 1;
  }
  setInputDisabled(disabled: boolean): void {
    this.inputDisabled = disabled;
  }
  setCursorColor(color: string): void {
    this.cursorColor = color;
  }
  cursorLine(): string {
    return this.screen.cursorLine();
  }
  hasSelection(): boolean {
    return this.selection !== '';
  }
  getSelection(): string {
    return this.selection;
  }
  onInput(handler: (text: string) => void): Disposer {
    this.inputHandlers.add(handler);
    return () => this.inputHandlers.delete(handler);
  }
  onKey(handler: (text: string) => void): Disposer {
    this.keyHandlers.add(handler);
    return () => this.keyHandlers.delete(handler);
  }
  onResize(handler: (size: TerminalSize) => void): Disposer {
    this.resizeHandlers.add(handler);
    return () => this.resizeHandlers.delete(handler);
  }
  setKeyHandler(handler: (event: KeyboardEvent) => boolean): void {
    this.keyHandler = handler;
  }
  dispose(): void {
    this.disposed = true;
    this.inputHandlers.clear();
    this.keyHandlers.clear();
    this.resizeHandlers.clear();
  }

  /** The user types: a key press, then its text as input, unless input is disabled. */
  type(text: string): void {
    if (this.inputDisabled || this.disposed) return;
    for (const handler of [...this.keyHandlers]) handler(text);
    for (const handler of [...this.inputHandlers]) handler(text);
  }
  /** A paste: input without a key press. */
  paste(text: string): void {
    if (this.inputDisabled || this.disposed) return;
    for (const handler of [...this.inputHandlers]) handler(text);
  }
  /** A key event as the widget would hand it over; true when the widget may process it. */
  key(init: KeyboardEventInit & { type?: string }): boolean {
    const event = new KeyboardEvent(init.type ?? 'keydown', init);
    return this.keyHandler ? this.keyHandler(event) : true;
  }
  resize(cols: number, rows: number): void {
    if (cols === this.cols && rows === this.rows) return;
    this.cols = cols;
    this.rows = rows;
    for (const handler of [...this.resizeHandlers]) handler({ cols, rows });
  }
  parseAll(): void {
    const pending = this.unparsed;
    this.unparsed = [];
    for (const parsed of pending) parsed();
  }
}

/**
 * Just enough of a screen for the cursor's line: rows that wrap at the width,
 * carriage return, line feed, backspace, erase to the end of the row; other
 * escape sequences are skipped.
 */
class FakeScreen {
  private rows: string[] = [''];
  private col = 0;
  private pendingWrap = false;
  private escape: 'none' | 'esc' | 'csi' | 'osc' = 'none';

  write(data: string, cols: number): void {
    for (const ch of data) {
      if (this.escape === 'esc') this.escape = ch === '[' ? 'csi' : ch === ']' ? 'osc' : 'none';
      else if (this.escape === 'csi') {
        if (ch >= '@' && ch <= '~') {
          this.escape = 'none';
          if (ch === 'K') this.setRow(this.row().slice(0, this.col));
        }
      } else if (this.escape === 'osc') {
        if (ch === '\x07') this.escape = 'none';
      } else if (ch === '\x1b') this.escape = 'esc';
      else if (ch === '\r') {
        this.col = 0;
        this.pendingWrap = false;
      } else if (ch === '\n') {
        this.rows = [''];
        this.col = 0;
        this.pendingWrap = false;
      } else if (ch === '\b') this.col = Math.max(0, this.col - 1);
      else if (ch >= ' ') {
        if (this.pendingWrap) {
          this.rows.push('');
          this.col = 0;
          this.pendingWrap = false;
        }
        const row = this.row().padEnd(this.col);
        this.setRow(row.slice(0, this.col) + ch + row.slice(this.col + 1));
        this.col += 1;
        if (this.col >= cols) {
          this.col = cols - 1;
          this.pendingWrap = true;
        }
      }
    }
  }

  cursorLine(): string {
    return this.rows.join('').trimEnd();
  }

  private row(): string {
    return this.rows[this.rows.length - 1] ?? '';
  }
  private setRow(text: string): void {
    this.rows[this.rows.length - 1] = text;
  }
}
