import { describe, expect, it } from 'vitest';
import { HELD_LINES, HeldOutput } from './heldOutput';
import { TERMINAL_SCROLLBACK } from './terminalTheme';

const numbered = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `${from + i}\r\n`).join('');

function chunked(text: string, size: number): string[] {
  const chunks: string[] = [];
  for (let at = 0; at < text.length; at += size) chunks.push(text.slice(at, at + size));
  return chunks;
}

describe('HeldOutput', () => {
  it('keeps at least the scrollback and a screen', () => {
    expect(HELD_LINES).toBeGreaterThanOrEqual(TERMINAL_SCROLLBACK + 100);
  });

  // 100 numbered lines and a prompt, held with room for 10 line breaks: the
  // newest ten lines and the prompt win however the output is cut up, and
  // every unit is either held or counted as let go.
  const stream = numbered(1, 100) + 'me$ ';
  it.each([1, 3, 7, 64, 1000, stream.length])('the newest lines win, in chunks of %i units', (size) => {
    const held = new HeldOutput(10, 1 << 20);
    let dropped = 0;
    for (const chunk of chunked(stream, size)) dropped += held.push(chunk);
    expect(held.heldUnits + dropped).toBe(stream.length);
    const taken = held.take();
    expect(taken.chunks.join('')).toBe(numbered(91, 100) + 'me$ ');
    expect(taken.droppedUnits).toBe(dropped);
    expect(held.take()).toEqual({ chunks: [], droppedUnits: 0 });
  });

  it.each([
    ['one long line', 'x'.repeat(50) + 'tail', 20, 'x'.repeat(16) + 'tail'],
    ['never half a character', 'ab' + '\u{1F600}'.repeat(5), 5, '\u{1F600}'.repeat(2)],
    ['lines within the units', numbered(1, 5), 8, '\r\n4\r\n5\r\n'],
  ])('a unit budget keeps the newest units: %s', (_, text, units, kept) => {
    const held = new HeldOutput(1000, units);
    const dropped = held.push(text);
    const taken = held.take();
    expect(taken.chunks.join('')).toBe(kept);
    expect(dropped).toBe(text.length - kept.length);
  });

  it('a session printing for long holds a bounded amount', () => {
    const held = new HeldOutput();
    const chunk = numbered(1, 8000);
    for (let i = 0; i < 200; i++) held.push(chunk);
    expect(held.heldUnits).toBeLessThanOrEqual(1 << 20);
    const text = held.take().chunks.join('');
    expect(text.endsWith('7999\r\n8000\r\n')).toBe(true);
    expect(text.split('\n').length - 1).toBeLessThanOrEqual(HELD_LINES);
  });
});
