// Output that arrives while a connect is still waiting for its session id.
// A local shell prints its first prompt before `local_connect` answers; these
// chunks are kept per session id and handed to the view once the id is known.
// Nothing is acknowledged here: only the session's own view returns credit.
import { HELD_LINES, HELD_UNITS, HeldOutput } from './heldOutput';

export interface EarlyTake {
  chunks: string[];
  /** Units let go for newer output; their credit still has to go back to the host. */
  droppedUnits: number;
  /** The session ended before the connect answered. */
  ended: boolean;
}

export class EarlyOutput {
  private held = new Map<string, HeldOutput>();
  private ended = new Set<string>();
  private open = false;

  constructor(
    private readonly maxUnits = HELD_UNITS,
    private readonly maxLines = HELD_LINES,
  ) {}

  get isOpen(): boolean {
    return this.open;
  }

  begin(): void {
    this.reset();
    this.open = true;
  }

  data(sessionId: string, text: string): void {
    if (!this.open) return;
    let held = this.held.get(sessionId);
    if (!held) this.held.set(sessionId, (held = new HeldOutput(this.maxLines, this.maxUnits)));
    held.push(text);
  }

  end(sessionId: string): void {
    if (this.open) this.ended.add(sessionId);
  }

  /** What arrived for `sessionId`; closes the buffer and forgets every other session's output. */
  take(sessionId: string): EarlyTake {
    const held = this.held.get(sessionId)?.take() ?? { chunks: [], droppedUnits: 0 };
    const result = { ...held, ended: this.ended.has(sessionId) };
    this.close();
    return result;
  }

  close(): void {
    this.reset();
    this.open = false;
  }

  private reset(): void {
    this.held = new Map();
    this.ended = new Set();
  }
}
