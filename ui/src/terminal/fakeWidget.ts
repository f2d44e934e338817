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
  private inputHandlers = new Set<(text: string) => void>();
  private keyHandlers = new Set<(text: string) => void>();
  private resizeHandlers = new Set<(size: TerminalSize) => void>();
  keyHandler: ((event: KeyboardEvent) => boolean) | null = null;

  get text(): string {
    return this.written.join('');
  }

  write(data: string, parsed?: () => void): void {
    this.written.push(data);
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
