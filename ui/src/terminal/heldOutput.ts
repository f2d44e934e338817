// Output held for a terminal that cannot show it yet: a session whose widget
// does not exist, or a connect that has not answered. It keeps what the
// widget would keep anyway (its scrollback and a screen), the newest lines
// winning, within a budget of code units, so a session that keeps printing
// meanwhile holds a bounded amount. What is let go is counted: its credit
// has to go back to the host.
import { TERMINAL_SCROLLBACK } from './terminalTheme';

/** Line breaks kept: the widget's scrollback and a screen of up to 1,000 rows. */
export const HELD_LINES = TERMINAL_SCROLLBACK + 1000;
/** Code units kept; as much as the host lets one session have in flight. */
export const HELD_UNITS = 1 << 20;

export interface HeldTake {
  chunks: string[];
  /** Units let go since the last take. */
  droppedUnits: number;
}

function lineBreaks(text: string): number {
  let count = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

/** Where the text after the `n`th line break of `text` starts. */
function afterBreak(text: string, n: number): number {
  let at = -1;
  for (let i = 0; i < n; i++) at = text.indexOf('\n', at + 1);
  return at + 1;
}

const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

interface Chunk {
  text: string;
  breaks: number;
}

export class HeldOutput {
  private chunks: Chunk[] = [];
  private lines = 0;
  private units = 0;
  private dropped = 0;

  constructor(
    private readonly maxLines = HELD_LINES,
    private readonly maxUnits = HELD_UNITS,
  ) {}

  get heldUnits(): number {
    return this.units;
  }

  /** Holds `text`; answers the units this let go (older output, or this text's start). */
  push(text: string): number {
    if (text === '') return 0;
    const breaks = lineBreaks(text);
    this.chunks.push({ text, breaks });
    this.lines += breaks;
    this.units += text.length;
    const before = this.dropped;
    this.trim();
    return this.dropped - before;
  }

  take(): HeldTake {
    const taken = { chunks: this.chunks.map((chunk) => chunk.text), droppedUnits: this.dropped };
    this.chunks = [];
    this.lines = 0;
    this.units = 0;
    this.dropped = 0;
    return taken;
  }

  private trim(): void {
    // Whole chunks first: cheap, and a chunk is where one of the session's sends begins.
    for (let first = this.chunks[0]; first && this.chunks.length > 1; first = this.chunks[0]) {
      if (this.units <= this.maxUnits && this.lines - first.breaks <= this.maxLines) break;
      this.dropFirst(first, first.text.length, first.breaks);
    }
    const first = this.chunks[0];
    if (first && this.lines > this.maxLines) {
      const excess = this.lines - this.maxLines;
      this.dropFirst(first, afterBreak(first.text, excess), excess);
    }
    // Only one chunk is left when the units are still over.
    const only = this.chunks[0];
    if (only && this.units > this.maxUnits) {
      let cut = this.units - this.maxUnits;
      // Never half a character.
      if (isLowSurrogate(only.text.charCodeAt(cut))) cut++;
      this.dropFirst(only, cut, lineBreaks(only.text.slice(0, cut)));
    }
  }

  /** Lets go of the first `units` of the oldest chunk, which hold `breaks` line breaks. */
  private dropFirst(first: Chunk, units: number, breaks: number): void {
    if (units >= first.text.length) this.chunks.shift();
    else {
      first.text = first.text.slice(units);
      first.breaks -= breaks;
    }
    this.lines -= breaks;
    this.units -= units;
    this.dropped += units;
  }
}
