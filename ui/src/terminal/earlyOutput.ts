// Output that arrives while a connect is still waiting for its session id.
// A local shell prints its first prompt before `local_connect` answers; these
// chunks are kept per session id and handed to the view once the id is known.
// Nothing is acknowledged here: only the session's own view returns credit.

/** Per session as much as the host lets one session have in flight. */
export const EARLY_OUTPUT_LIMIT = 1 << 20;

export interface EarlyTake {
  chunks: string[];
  /** Units that did not fit; their credit still has to go back to the host. */
  droppedUnits: number;
  /** The session ended before the connect answered. */
  ended: boolean;
}

interface Held {
  chunks: string[];
  units: number;
  dropped: number;
}

export class EarlyOutput {
  private held = new Map<string, Held>();
  private ended = new Set<string>();
  private open = false;

  constructor(private readonly limit = EARLY_OUTPUT_LIMIT) {}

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
    if (!held) this.held.set(sessionId, (held = { chunks: [], units: 0, dropped: 0 }));
    if (held.units + text.length > this.limit) {
      held.dropped += text.length;
      return;
    }
    held.chunks.push(text);
    held.units += text.length;
  }

  end(sessionId: string): void {
    if (this.open) this.ended.add(sessionId);
  }

  /** What arrived for `sessionId`; closes the buffer and forgets every other session's output. */
  take(sessionId: string): EarlyTake {
    const held = this.held.get(sessionId);
    const result = { chunks: held?.chunks ?? [], droppedUnits: held?.dropped ?? 0, ended: this.ended.has(sessionId) };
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
