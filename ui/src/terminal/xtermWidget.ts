// The terminal widget over xterm.js and its fit add-on.
import { Terminal, type ITerminalOptions } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import '@xterm/xterm/css/xterm.css';
import { terminalTheme } from './terminalTheme';
import type { Disposer, TerminalSize, TerminalWidget } from './widget';

class XtermWidget implements TerminalWidget {
  private readonly term: Terminal;
  private readonly fitAddon = new FitAddon();

  constructor(
    private readonly container: HTMLElement,
    options: ITerminalOptions,
  ) {
    this.term = new Terminal(options);
    this.term.loadAddon(this.fitAddon);
    this.term.open(container);
  }

  get cols(): number {
    return this.term.cols;
  }
  get rows(): number {
    return this.term.rows;
  }
  write(data: string, parsed?: () => void): void {
    this.term.write(data, parsed);
  }
  writeln(line: string): void {
    this.term.writeln(line);
  }
  fit(): void {
    // A terminal on a page that is not shown keeps its size: fitting it to
    // nothing would shrink it, and the remote pseudo-terminal with it.
    if (this.container.clientWidth === 0 || this.container.clientHeight === 0) return;
    this.fitAddon.fit();
  }
  focus(): void {
    this.term.focus();
  }
  setInputDisabled(disabled: boolean): void {
    if (this.term.options.disableStdin !== disabled) this.term.options.disableStdin = disabled;
  }
  setCursorColor(color: string): void {
    this.term.options.theme = terminalTheme(color);
  }
  cursorLine(): string {
    const buffer = this.term.buffer.active;
    const row = buffer.baseY + buffer.cursorY;
    let first = row;
    while (first > 0 && buffer.getLine(first)?.isWrapped) first -= 1;
    let last = row;
    while (buffer.getLine(last + 1)?.isWrapped) last += 1;
    let text = '';
    for (let y = first; y <= last; y++) text += buffer.getLine(y)?.translateToString(y === last) ?? '';
    return text.trimEnd();
  }
  hasSelection(): boolean {
    return this.term.hasSelection();
  }
  getSelection(): string {
    return this.term.getSelection();
  }
  onInput(handler: (text: string) => void): Disposer {
    const subscription = this.term.onData(handler);
    return () => subscription.dispose();
  }
  onKey(handler: (text: string) => void): Disposer {
    const subscription = this.term.onKey(({ key }) => handler(key));
    return () => subscription.dispose();
  }
  onResize(handler: (size: TerminalSize) => void): Disposer {
    const subscription = this.term.onResize(handler);
    return () => subscription.dispose();
  }
  setKeyHandler(handler: (event: KeyboardEvent) => boolean): void {
    this.term.attachCustomKeyEventHandler(handler);
  }
  dispose(): void {
    // Disposes the loaded fit add-on with it.
    this.term.dispose();
  }
}

export function createXtermWidget(container: HTMLElement, options: ITerminalOptions): TerminalWidget {
  return new XtermWidget(container, options);
}
