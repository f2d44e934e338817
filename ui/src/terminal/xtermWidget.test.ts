import { describe, expect, it, vi } from 'vitest';

// jsdom has no canvas; xterm.js only measures with it, so an absent context is fine.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
});

import { createXtermWidget } from './xtermWidget';
import { terminalOptions } from './terminalTheme';

describe('xterm.js widget', () => {
  it('calls each write back once xterm.js has parsed it, in order, also for a flood', async () => {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const widget = createXtermWidget(container, terminalOptions('#5b9bd5', false));
    const parsed: number[] = [];
    const chunk = 'y\r\n'.repeat(20000);
    const done = new Promise<void>((resolve) => {
      for (let i = 0; i < 20; i++) widget.write(chunk, () => parsed.push(i));
      widget.write('end', resolve);
    });
    expect(parsed.length).toBeLessThan(20);
    await done;
    expect(parsed).toEqual([...Array(20).keys()]);
    expect([widget.cols, widget.rows]).toEqual([80, 24]);
    widget.dispose();
    container.remove();
  });

  it("reads the cursor's line whole across the rows xterm.js wrapped it onto", async () => {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const widget = createXtermWidget(container, terminalOptions('#5b9bd5', false));
    const command = 'echo ' + 'abcdefghij'.repeat(300);
    await new Promise<void>((resolve) => widget.write(`first line\r\nme@deb:~$ ${command}  `, resolve));
    expect(widget.cursorLine()).toBe(`me@deb:~$ ${command}`);
    // A carriage return keeps the cursor on the line; a line feed leaves it.
    await new Promise<void>((resolve) => widget.write('\r', resolve));
    expect(widget.cursorLine()).toBe(`me@deb:~$ ${command}`);
    await new Promise<void>((resolve) => widget.write('\nout', resolve));
    expect(widget.cursorLine()).toBe('out');
    widget.dispose();
    container.remove();
  });
});
