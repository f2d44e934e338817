// Keeps the session's pseudo-terminal at the widget's size. Right after a
// connect the back end may not know the session yet, so the first size is
// offered again every 100 ms, at most 31 times.
import { sizeOf, type TerminalWidget } from './widget';

export const PTY_SIZE_RETRY_MS = 100;
export const PTY_SIZE_LAST_ATTEMPT = 30;

export interface PtySizeTarget {
  /** The widget, while the view has one. */
  widget(): TerminalWidget | null;
  /** The attached session, or null. */
  session(): string | null;
  resize(sessionId: string, cols: number, rows: number): Promise<void>;
}

export class PtySizeSync {
  private timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(private readonly target: PtySizeTarget) {}

  sync(attempt = 0): void {
    const widget = this.target.widget();
    const sessionId = this.target.session();
    if (!widget || sessionId === null || attempt > PTY_SIZE_LAST_ATTEMPT) return;
    const { cols, rows } = sizeOf(widget);
    this.target.resize(sessionId, cols, rows).catch((error: unknown) => {
      if (attempt === 0) console.warn('Initial resizePty pending, will retry:', error);
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        this.sync(attempt + 1);
      }, PTY_SIZE_RETRY_MS);
      this.timers.add(timer);
    });
  }

  /** Fits the widget to its container and tells the back end the size. */
  fitAndSync(): void {
    const widget = this.target.widget();
    if (!widget) return;
    try {
      try {
        widget.fit();
      } catch (error) {
        console.warn('Error fitting terminal:', error);
      }
      const sessionId = this.target.session();
      if (sessionId === null) return;
      const { cols, rows } = sizeOf(widget);
      this.target.resize(sessionId, cols, rows).catch((error: unknown) => {
        console.warn('Window resize resizePty failed:', error);
      });
    } catch (error) {
      console.warn('Error syncing PTY size on window resize:', error);
    }
  }

  cancel(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
