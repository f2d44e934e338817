// The developer auto-connect terminal: one SSH session to the build's target,
// straight over the command bridge, without reconnects, tabs or stored data.
import type { BackendEvent, InvokeArgs, Unlisten } from '../shell/bridge';
import type { Connection, TerminalDataPayload } from '../shell/records';
import { failureText } from '../shell/actionResult';
import { OutputCredit, type AckCredit } from './outputCredit';
import { sizeOf, type Disposer, type TerminalWidget } from './widget';

export type AutoStatus = 'idle' | 'connecting' | 'connected' | 'error';

export interface AutoState {
  status: AutoStatus;
  errorText: string | null;
}

export interface AutoTarget {
  host: string;
  user: string;
  password: string;
}

export const NO_HOST_NOTICE =
  'The desktop back end was not found. Open this page with ?auto=1 inside the Tarnvik window ' +
  'of a development build (interface built with "vite build --mode development").';

export const NO_TARGET_NOTICE =
  'No auto-connect target in this build: set AUTO_TERMINAL_HOST, AUTO_TERMINAL_USER and ' +
  'AUTO_TERMINAL_PASSWORD when building the interface in development mode.';

export interface AutoTerminalDeps {
  inDesktopHost: boolean;
  target: AutoTarget;
  invoke<T>(cmd: string, args?: InvokeArgs): Promise<T>;
  listen<T>(event: string, handler: (event: BackendEvent<T>) => void): Promise<Unlisten>;
  ackCredit: AckCredit;
  onState(state: AutoState): void;
  /** The terminal area is laid out (wider and taller than 0 pixels). */
  hasArea(): boolean;
  now?(): Date;
  requestFrame?(callback: () => void): () => void;
}

export function autoConnection(target: AutoTarget, now: Date): Connection {
  const stamp = now.toISOString();
  return {
    id: 'auto-terminal',
    name: 'Auto Terminal',
    host: target.host,
    port: 22,
    username: target.user,
    password: target.password,
    use_key: false,
    description: 'Auto connect test',
    created_at: stamp,
    updated_at: stamp,
  };
}

const ignore = () => {};

function nextFrame(callback: () => void): () => void {
  const frame = requestAnimationFrame(callback);
  return () => cancelAnimationFrame(frame);
}

export class AutoTerminalSession {
  private state: AutoState = { status: 'idle', errorText: null };
  private sessionId: string | null = null;
  private credit: OutputCredit | null = null;
  private live = false;
  private widget: TerminalWidget | null = null;
  private disposers: Disposer[] = [];
  private subscriptions: Promise<Unlisten>[] = [];
  private cancelFrame: (() => void) | null = null;
  private tick: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: AutoTerminalDeps) {}

  get current(): AutoState {
    return this.state;
  }

  get session(): string | null {
    return this.sessionId;
  }

  /** Mount: take the widget, listen, and connect at once. */
  start(widget: TerminalWidget): void {
    this.live = true;
    this.widget = widget;
    widget.focus();
    this.tick = setTimeout(() => this.autoFit(), 0);
    this.disposers.push(widget.onKey((text) => this.key(text)));
    this.disposers.push(
      widget.onResize(({ cols, rows }) => {
        const sessionId = this.sessionId;
        if (sessionId === null) return;
        this.deps.invoke('ssh_resize_pty', { sessionId, cols, rows }).catch((error: unknown) => {
          console.warn('resizePty failed:', error);
        });
      }),
    );
    if (this.deps.inDesktopHost) {
      this.subscriptions.push(
        this.deps.listen<TerminalDataPayload>('terminal-data', ({ payload }) => this.output(payload)),
        this.deps.listen<string>('ssh-disconnected', ({ payload }) => this.ended(payload)),
      );
      for (const subscription of this.subscriptions) subscription.catch(ignore);
    }
    void this.connect();
  }

  /** Fits the widget on the next frame and then the next tick, and tells the session its size. */
  autoFit(): void {
    const widget = this.widget;
    if (!widget || !this.live || !this.deps.hasArea()) return;
    this.cancelFrame?.();
    this.cancelFrame = (this.deps.requestFrame ?? nextFrame)(() => {
      this.cancelFrame = null;
      this.tick = setTimeout(() => {
        this.tick = null;
        if (!this.live || this.widget !== widget) return;
        try {
          widget.fit();
          widget.focus();
        } catch {
          // A widget without a layout yet: the next resize fits it.
        }
        const sessionId = this.sessionId;
        if (sessionId === null) return;
        const { cols, rows } = sizeOf(widget);
        this.deps.invoke('ssh_resize_pty', { sessionId, cols, rows }).catch(ignore);
      }, 0);
    });
  }

  /** Unmount: the session is closed with the page. */
  dispose(): void {
    this.live = false;
    for (const dispose of this.disposers) dispose();
    this.disposers = [];
    for (const subscription of this.subscriptions) subscription.then((unlisten) => unlisten(), ignore);
    this.subscriptions = [];
    const sessionId = this.sessionId;
    this.forgetSession();
    if (sessionId !== null) this.deps.invoke('ssh_disconnect', { sessionId }).catch(ignore);
    this.widget?.dispose();
    this.widget = null;
    this.cancelFrame?.();
    this.cancelFrame = null;
    if (this.tick !== null) clearTimeout(this.tick);
    this.tick = null;
  }

  private async connect(): Promise<void> {
    this.update({ status: 'connecting' });
    if (!this.deps.inDesktopHost || !this.deps.target.host) {
      const notice = this.deps.inDesktopHost ? NO_TARGET_NOTICE : NO_HOST_NOTICE;
      this.update({ status: 'error', errorText: notice });
      this.widget?.write('\r\nError: ' + notice);
      return;
    }
    const { target } = this.deps;
    const connection = autoConnection(target, (this.deps.now ?? (() => new Date()))());
    const { cols, rows } = sizeOf(this.widget);
    try {
      const sessionId = await this.deps.invoke<string>('ssh_connect', { connection, cols, rows });
      if (!this.live) {
        this.deps.invoke('ssh_disconnect', { sessionId }).catch(ignore);
        return;
      }
      this.sessionId = sessionId;
      this.credit = new OutputCredit(sessionId, this.deps.ackCredit);
      this.update({ status: 'connected' });
      this.widget?.write(`\r\nConnected to ${target.host} as ${target.user}\r\n`);
      this.widget?.focus();
    } catch (error) {
      if (!this.live) return;
      const text = failureText(error, 'Connection failed');
      this.update({ status: 'error', errorText: text });
      this.widget?.write('\r\nError connecting: ' + text);
    }
  }

  private key(text: string): void {
    const sessionId = this.sessionId;
    if (sessionId === null) {
      // In an ordinary browser the view is a local echo, to try the widget alone.
      if (!this.deps.inDesktopHost) this.widget?.write(text);
      return;
    }
    this.deps.invoke('ssh_send_data', { sessionId, data: text }).catch((error: unknown) => {
      console.warn('sendData failed:', error);
    });
  }

  private output(payload: TerminalDataPayload): void {
    if (!this.live || !payload || payload.session_id !== this.sessionId || typeof payload.data !== 'string') return;
    const credit = this.credit;
    const data = payload.data;
    this.widget?.write(data, credit ? () => credit.consumed(data.length) : undefined);
  }

  private ended(sessionId: string): void {
    if (this.sessionId === null || sessionId !== this.sessionId) return;
    this.forgetSession();
    this.update({ status: 'idle' });
    this.widget?.write('\r\nDisconnected.\r\n');
  }

  private forgetSession(): void {
    this.credit?.flush();
    this.credit = null;
    this.sessionId = null;
  }

  private update(changes: Partial<AutoState>): void {
    this.state = { ...this.state, ...changes };
    if (this.live) this.deps.onState(this.state);
  }
}
