// Keystroke batching: a burst of keys within the delay goes to the session as
// one send; a line break or a full batch goes at once. Text that cannot be
// sent (no live session) is dropped, never kept for a later session.

export const INPUT_BATCH_DELAY_MS = 8;
export const INPUT_BATCH_LIMIT = 1024;

export interface InputTarget {
  /** The session the text would go to, or null while input is refused. */
  sessionForInput(): string | null;
  send(sessionId: string, text: string): Promise<void>;
}

export class InputBatcher {
  private buffer = '';
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly target: InputTarget) {}

  queue(text: string): void {
    if (text === '' || this.target.sessionForInput() === null) return;
    this.buffer += text;
    if (/[\r\n]/.test(text) || this.buffer.length >= INPUT_BATCH_LIMIT) {
      this.cancelTimer();
      this.flush();
      return;
    }
    // The first key of a burst sets the deadline for the whole burst.
    if (this.timer === null) this.timer = setTimeout(() => this.flush(), INPUT_BATCH_DELAY_MS);
  }

  flush(): void {
    const text = this.buffer;
    this.buffer = '';
    this.cancelTimer();
    // The session is read at the moment of the flush, not when the text was queued.
    const sessionId = this.target.sessionForInput();
    if (text === '' || sessionId === null) return;
    this.target.send(sessionId, text).catch((error: unknown) => {
      console.warn('Failed to send terminal input:', error);
    });
  }

  drop(): void {
    this.buffer = '';
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
