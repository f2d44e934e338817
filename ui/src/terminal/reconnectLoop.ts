// The reconnect loop of an SSH tab whose session was lost: a first attempt
// soon after the loss, then one attempt 2 s after each failure, until an
// attempt fails 5 s or more after the loop began. An attempt that has begun
// always runs to its end; the deadline is looked at only after a failure.
import { isAuthError } from './authError';

export const RECONNECT_FIRST_DELAY_MS = 500;
export const RECONNECT_RETRY_DELAY_MS = 2000;
export const RECONNECT_WINDOW_MS = 5000;

export const SESSION_DISCONNECTED_MESSAGE = 'This session is disconnected.';
export const OFFLINE_MESSAGE = 'No internet connection.';

export type ConnectResult = { ok: true } | { ok: false; error?: string };

export interface ReconnectHost {
  /** False once the user closed the session or the view went away. */
  mayAttempt(): boolean;
  isOffline(): boolean;
  attempt(): Promise<ConnectResult>;
  /** Between attempts: show the tab as reconnecting. */
  waiting(): void;
  /** The loop gives up for good with this message. */
  giveUp(message: string): void;
}

export class ReconnectLoop {
  private active = false;
  private deadline: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  // Each start and stop makes a new run; a result of an older run changes nothing.
  private run = 0;

  constructor(private readonly host: ReconnectHost) {}

  get isActive(): boolean {
    return this.active;
  }

  start(): void {
    if (this.active) return;
    this.active = true;
    const run = ++this.run;
    if (this.deadline === null) this.deadline = Date.now() + RECONNECT_WINDOW_MS;
    this.host.waiting();
    this.schedule(run, RECONNECT_FIRST_DELAY_MS);
  }

  /** Ends the loop: no further attempt, and the next loss gets a fresh time limit. */
  stop(): void {
    this.run += 1;
    this.active = false;
    this.deadline = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(run: number, delay: number): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.attempt(run), delay);
  }

  private async attempt(run: number): Promise<void> {
    this.timer = null;
    if (!this.host.mayAttempt()) {
      this.active = false;
      return;
    }
    const result: ConnectResult = this.host.isOffline()
      ? { ok: false, error: OFFLINE_MESSAGE }
      : await this.host.attempt();
    if (run !== this.run) return;
    if (result.ok) {
      this.active = false;
      this.deadline = null;
      return;
    }
    if (isAuthError(result.error)) {
      this.stop();
      this.host.giveUp('Authentication failed: ' + (result.error || 'check your credentials') + '.');
      return;
    }
    if (this.deadline !== null && Date.now() >= this.deadline) {
      this.stop();
      this.host.giveUp(SESSION_DISCONNECTED_MESSAGE);
      return;
    }
    this.host.waiting();
    this.schedule(run, RECONNECT_RETRY_DELAY_MS);
  }
}
