// Output flow control, page side. The host lets each session have about 1 MiB
// of output on its way to the page and stops reading the session when that is
// spent; the page hands credit back once its widget has parsed the text. Credit
// is counted in UTF-16 code units (a JavaScript string's length), the unit the
// host counts in.

export const CREDIT_RETURN_UNITS = 128 * 1024;

export type AckCredit = (sessionId: string, units: number) => void;

export class OutputCredit {
  private pending = 0;

  constructor(
    readonly sessionId: string,
    private readonly ack: AckCredit,
    private readonly threshold = CREDIT_RETURN_UNITS,
  ) {}

  /** The widget has parsed `units` of this session's output. */
  consumed(units: number): void {
    if (!(units > 0)) return;
    this.pending += units;
    if (this.pending >= this.threshold) this.flush();
  }

  /** Hands back what is still held, for instance when the view lets the session go. */
  flush(): void {
    if (this.pending === 0) return;
    const units = this.pending;
    this.pending = 0;
    this.ack(this.sessionId, units);
  }
}
