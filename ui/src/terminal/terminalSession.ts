// The session lifecycle of one terminal tab, without React: connecting,
// the session's events, output to the widget with credit back to the host,
// batched input, disconnecting, losing and regaining an SSH session. The view
// renders what `onView` reports and hands the widget in and out.
import type { Unlisten } from '../shell/bridge';
import type { ConnectionStatus } from '../shell/featureSlots';
import { connectionLabel, type Connection, type SSHKey, type SessionErrorPayload, type TerminalDataPayload } from '../shell/records';
import { failureText } from '../shell/actionResult';
import { withCredentials } from './credentials';
import { EarlyOutput } from './earlyOutput';
import { HeldOutput } from './heldOutput';
import { InputBatcher } from './inputBatcher';
import { hasCursorKeys, isCopyKey } from './keys';
import { OutputCredit, type AckCredit } from './outputCredit';
import { PtySizeSync } from './ptySize';
import { OFFLINE_MESSAGE, ReconnectLoop, SESSION_DISCONNECTED_MESSAGE, type ConnectResult } from './reconnectLoop';
import { sizeOf, type Disposer, type TerminalWidget } from './widget';

export interface ViewState {
  isConnected: boolean;
  isConnecting: boolean;
  connectionStatus: ConnectionStatus;
  terminalShown: boolean;
  errorText: string | null;
  disconnectNotice: boolean;
  disconnectMessage: string | null;
}

export const INITIAL_VIEW: ViewState = Object.freeze({
  isConnected: false,
  isConnecting: false,
  connectionStatus: 'disconnected',
  terminalShown: false,
  errorText: null,
  disconnectNotice: false,
  disconnectMessage: null,
});

/** The session commands of one kind of tab (SSH or local shell). */
export interface SessionCommands {
  /** Answers the new session id (null from the stand-in outside the desktop host). */
  connect(connection: Connection, cols: number, rows: number): Promise<string | null>;
  disconnect(sessionId: string): Promise<void>;
  sendData(sessionId: string, data: string): Promise<void>;
  resizePty(sessionId: string, cols: number, rows: number): Promise<void>;
}

export interface SessionEvents {
  onTerminalData(handler: (payload: TerminalDataPayload) => void): Promise<Unlisten>;
  onSessionDisconnected(handler: (sessionId: string) => void): Promise<Unlisten>;
  onConnectionError(handler: (payload: SessionErrorPayload) => void): Promise<Unlisten>;
}

/** Who else reads the session's traffic: the command capture. */
export interface TerminalIo {
  /** An output chunk, after it was written to the widget. */
  output(text: string): void;
  /** Widget input without cursor-key sequences. */
  input(text: string): void;
  /** Widget input that edited or recalled the line with cursor keys. */
  cursorKeys(): void;
  /**
   * Where, in an output chunk, a command line the user entered ends (its
   * echoed line break), or -1. The chunk is written in two parts there, and
   * `lineEnded` gets the widget's cursor line once the first part is shown.
   */
  lineEndIn?(text: string): number;
  lineEnded?(line: string): void;
}

export interface ClipboardAccess {
  writeText(text: string): Promise<unknown>;
  readText(): Promise<string>;
}

export interface TerminalSessionDeps {
  isLocal: boolean;
  commands: SessionCommands;
  events: SessionEvents;
  ackCredit: AckCredit;
  connection(): Connection | null;
  keychain(): readonly SSHKey[];
  isOffline(): boolean;
  notify(title: string, body: string): void;
  clipboard: ClipboardAccess;
  onView(view: ViewState): void;
  onSessionChange(sessionId: string | null): void;
  io?: TerminalIo;
  requestFrame?(callback: () => void): () => void;
}

const ignore = () => {};

function nextFrame(callback: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(callback, 16);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(callback);
  return () => cancelAnimationFrame(frame);
}

function sameView(a: ViewState, b: ViewState): boolean {
  return (Object.keys(a) as (keyof ViewState)[]).every((key) => a[key] === b[key]);
}

export class TerminalSession {
  private view: ViewState = INITIAL_VIEW;
  private sessionId: string | null = null;
  private widget: TerminalWidget | null = null;
  private widgetDisposers: Disposer[] = [];
  private cancelFrame: (() => void) | null = null;
  private closingByUser = false;
  private disposed = false;
  private credit: OutputCredit | null = null;
  // Output of the attached session that arrived before its widget existed:
  // its newest lines, uncredited until written or let go.
  private pendingOutput = new HeldOutput();
  private readonly early = new EarlyOutput();
  private subscriptions: Promise<Unlisten>[] | null = null;
  private readonly batcher: InputBatcher;
  private readonly size: PtySizeSync;
  private readonly reconnect: ReconnectLoop;

  constructor(private readonly deps: TerminalSessionDeps) {
    this.batcher = new InputBatcher({
      sessionForInput: () => this.sessionForInput(),
      send: (sessionId, text) => deps.commands.sendData(sessionId, text),
    });
    this.size = new PtySizeSync({
      widget: () => this.widget,
      session: () => this.sessionId,
      resize: (sessionId, cols, rows) => deps.commands.resizePty(sessionId, cols, rows),
    });
    this.reconnect = new ReconnectLoop({
      mayAttempt: () => !this.closingByUser && this.widget !== null && !this.disposed,
      isOffline: () => deps.isOffline(),
      attempt: () => this.open(true),
      waiting: () => this.update({ connectionStatus: 'reconnecting' }),
      giveUp: (message) => this.abandonSession(message),
    });
  }

  get state(): ViewState {
    return this.view;
  }

  get attachedSession(): string | null {
    return this.sessionId;
  }

  /** Connected in the sense of the command capture: a session is attached and counted as live. */
  get hasLiveSession(): boolean {
    return this.sessionId !== null && this.view.isConnected;
  }

  readonly connect = (): Promise<ConnectResult> => this.open(false);

  readonly disconnect = async (force = false): Promise<void> => {
    if (this.sessionId === null && !force) return;
    this.closingByUser = true;
    this.reconnect.stop();
    this.batcher.drop();
    const sessionId = this.sessionId;
    try {
      if (!force && sessionId !== null) await this.deps.commands.disconnect(sessionId);
    } catch (error) {
      // The user asked to close: a refusal of the back end does not keep the tab attached.
      console.warn('Error disconnecting SSH:', error);
    } finally {
      this.closingByUser = false;
    }
    // The session's end event may have finished this close while we waited.
    if (this.sessionId !== sessionId || this.disposed) return;
    this.release();
    this.update({ isConnected: false, connectionStatus: 'disconnected', terminalShown: false });
    this.deps.onSessionChange(null);
    this.widget?.writeln('\r\nConnection closed.');
  };

  readonly cancelReconnect = (): void => {
    this.reconnect.stop();
    this.closingByUser = true;
    this.abandonSession(SESSION_DISCONNECTED_MESSAGE);
  };

  /** Releases the session for good and shows the disconnected notice. */
  abandonSession(message: string): void {
    this.reconnect.stop();
    this.batcher.drop();
    const sessionId = this.release();
    if (sessionId !== null) this.deps.commands.disconnect(sessionId).catch(ignore);
    this.update({
      isConnected: false,
      connectionStatus: 'disconnected',
      terminalShown: false,
      disconnectNotice: true,
      disconnectMessage: message,
    });
    this.deps.onSessionChange(null);
  }

  handleConnectionError(error: string): void {
    console.warn('Connection error:', error);
    this.batcher.drop();
    const sessionId = this.release();
    this.update({ errorText: error, isConnected: false });
    this.deps.onSessionChange(null);
    // A session that failed stays registered in the back end until it is closed by name.
    if (sessionId !== null) this.deps.commands.disconnect(sessionId).catch(ignore);
    if (this.view.connectionStatus === 'connected') this.reconnect.start();
  }

  dismissError(): void {
    this.update({ errorText: null });
  }

  /** The notice's Reconnect button. */
  reconnectFromNotice(): Promise<ConnectResult> {
    this.update({ disconnectNotice: false, disconnectMessage: null, errorText: null });
    return this.connect();
  }

  /** The one way input reaches the session (keys, pastes, stored and applied commands). */
  readonly queueInput = (text: string): void => this.batcher.queue(text);

  /** Right click: the clipboard's text goes in like typed text. */
  paste(): void {
    if (this.sessionId === null) return;
    this.deps.clipboard.readText().then((text) => {
      if (text) this.queueInput(text);
    }, ignore);
  }

  fitAndSync(): void {
    this.size.fitAndSync();
  }

  attachWidget(widget: TerminalWidget): void {
    if (this.disposed) return;
    this.widget = widget;
    widget.setInputDisabled(this.view.connectionStatus !== 'connected');
    try {
      widget.fit();
    } catch (error) {
      console.warn('Initial fit failed:', error);
    }
    this.size.sync(0);
    this.cancelFrame = (this.deps.requestFrame ?? nextFrame)(() => {
      this.cancelFrame = null;
      if (this.widget !== widget) return;
      try {
        widget.fit();
      } catch (error) {
        console.warn('Deferred fit failed:', error);
      }
      this.size.sync(0);
    });
    widget.focus();
    widget.setKeyHandler((event) => this.handleKey(event));
    try {
      this.widgetDisposers.push(
        widget.onResize(({ cols, rows }) => {
          const sessionId = this.sessionId;
          if (sessionId === null) return;
          this.deps.commands.resizePty(sessionId, cols, rows).catch((error: unknown) => {
            console.warn('onResize resizePty failed:', error);
          });
        }),
      );
    } catch (error) {
      console.warn('Failed to register onResize handler:', error);
    }
    this.widgetDisposers.push(widget.onInput((text) => this.handleInput(text)));
    for (const data of this.pendingOutput.take().chunks) this.deliver(data);
  }

  /** The widget goes away (the view hides its terminal or unmounts): the session goes with it. */
  detachWidget(): void {
    const widget = this.widget;
    this.widget = null;
    this.cancelFrame?.();
    this.cancelFrame = null;
    for (const dispose of this.widgetDisposers) dispose();
    this.widgetDisposers = [];
    this.size.cancel();
    this.batcher.drop();
    this.reconnect.stop();
    this.closingByUser = true;
    const sessionId = this.release();
    if (sessionId !== null) {
      this.deps.commands.disconnect(sessionId).catch(ignore);
      this.deps.onSessionChange(null);
    }
    widget?.dispose();
  }

  /** The view unmounts. A connect still under way closes its session when it answers. */
  dispose(): void {
    if (this.disposed) return;
    this.detachWidget();
    this.disposed = true;
    this.early.close();
    for (const subscription of this.subscriptions ?? []) {
      subscription.then((unlisten) => {
        try {
          unlisten();
        } catch {
          // Already gone.
        }
      }, ignore);
    }
    this.subscriptions = null;
  }

  private async open(fromLoop: boolean): Promise<ConnectResult> {
    const connection = this.deps.connection();
    if (this.disposed || !connection || this.view.isConnecting) return { ok: false };
    if (!this.deps.isLocal && this.deps.isOffline()) {
      this.update({ errorText: OFFLINE_MESSAGE, isConnected: false, connectionStatus: 'disconnected' });
      return { ok: false, error: OFFLINE_MESSAGE };
    }
    this.closingByUser = false;
    if (!fromLoop) this.reconnect.stop();
    const previous = this.release();
    if (previous !== null) this.deps.commands.disconnect(previous).catch(ignore);
    // A lost session let go here is no longer connected: the toolbar must not offer a
    // Disconnect that has no session to close while the attempt runs (up to the back
    // end's connect time-out).
    this.update({
      isConnecting: true,
      errorText: null,
      connectionStatus: 'connecting',
      ...(previous !== null ? { isConnected: false } : {}),
    });
    this.batcher.drop();

    const request = withCredentials(connection, this.deps.keychain());
    const { cols, rows } = sizeOf(this.widget);
    // Listening starts before the command: a local shell prints its prompt before it answers.
    this.subscribe();
    this.early.begin();
    let sessionId: string | null;
    try {
      sessionId = await this.deps.commands.connect(request, cols, rows);
    } catch (error) {
      this.early.close();
      if (this.disposed) return { ok: false };
      const text = failureText(error, 'Connection failed');
      console.warn('Connection failed:', error);
      this.update({ errorText: text, isConnected: false, connectionStatus: 'disconnected', isConnecting: false });
      return { ok: false, error: text };
    }
    if (this.disposed) {
      // Nobody would ever close this session otherwise.
      this.early.close();
      if (sessionId) this.deps.commands.disconnect(sessionId).catch(ignore);
      return { ok: false };
    }
    const early = sessionId ? this.early.take(sessionId) : null;
    this.early.close();
    if (sessionId) this.attach(sessionId);
    // A fresh session starts without a close pending from an earlier one.
    this.closingByUser = false;
    this.update({
      isConnected: true,
      isConnecting: false,
      connectionStatus: 'connected',
      terminalShown: true,
      disconnectNotice: false,
      disconnectMessage: null,
      errorText: null,
    });
    this.deps.notify('Connected', 'Connected to ' + connectionLabel(connection));
    this.deps.onSessionChange(sessionId);
    if (early) {
      for (const data of early.chunks) this.deliver(data);
      this.credit?.consumed(early.droppedUnits);
      if (early.ended) this.sessionEnded();
    }
    return { ok: true };
  }

  private subscribe(): void {
    if (this.subscriptions) return;
    const { events } = this.deps;
    this.subscriptions = [
      events.onTerminalData(this.onData),
      events.onSessionDisconnected(this.onEnded),
      events.onConnectionError(this.onError),
    ];
    for (const subscription of this.subscriptions) {
      subscription.catch((error: unknown) => console.warn('Failed to listen to terminal events:', error));
    }
  }

  private readonly onData = (payload: TerminalDataPayload): void => {
    if (this.disposed || !payload || typeof payload.data !== 'string') return;
    if (this.sessionId !== null && payload.session_id === this.sessionId) this.deliver(payload.data);
    else this.early.data(payload.session_id, payload.data);
  };

  private readonly onEnded = (sessionId: string): void => {
    if (this.disposed) return;
    if (this.sessionId === null || sessionId !== this.sessionId) {
      this.early.end(sessionId);
      return;
    }
    this.sessionEnded();
  };

  private readonly onError = (payload: SessionErrorPayload): void => {
    if (this.disposed || this.sessionId === null || !payload || payload.session_id !== this.sessionId) return;
    this.handleConnectionError(payload.error);
  };

  private sessionEnded(): void {
    console.info('Session disconnected:', this.sessionId);
    this.batcher.drop();
    if (this.closingByUser) {
      this.closingByUser = false;
      void this.disconnect(true);
    } else if (!this.deps.isLocal && this.view.connectionStatus === 'connected') {
      const connection = this.deps.connection();
      const name = connection ? connectionLabel(connection) : '';
      this.deps.notify('Disconnected', `Lost connection to ${name}. Reconnecting...`);
      this.reconnect.start();
    } else {
      void this.disconnect(true);
    }
  }

  private deliver(data: string): void {
    const widget = this.widget;
    if (!widget) {
      // What no widget will show is taken: the session need not wait for one.
      this.credit?.consumed(this.pendingOutput.push(data));
      return;
    }
    const credit = this.credit;
    const io = this.deps.io;
    let cut = -1;
    try {
      cut = io?.lineEndIn?.(data) ?? -1;
    } catch {
      // Best effort, as below.
    }
    if (cut > 0 && cut < data.length) {
      // Split so that the entered line is read before what follows can change it.
      widget.write(data.slice(0, cut), () => {
        credit?.consumed(cut);
        io?.lineEnded?.(widget.cursorLine());
      });
      widget.write(data.slice(cut), credit ? () => credit.consumed(data.length - cut) : undefined);
    } else if (cut === data.length) {
      widget.write(data, () => {
        credit?.consumed(data.length);
        io?.lineEnded?.(widget.cursorLine());
      });
    } else {
      widget.write(data, credit ? () => credit.consumed(data.length) : undefined);
    }
    try {
      this.deps.io?.output(data);
    } catch {
      // The capture is best effort; the output is shown either way.
    }
  }

  private handleInput(text: string): void {
    const io = this.deps.io;
    if (hasCursorKeys(text)) {
      io?.cursorKeys();
      this.queueInput(text);
      return;
    }
    this.queueInput(text);
    try {
      io?.input(text);
    } catch {
      // The capture logs its own failures.
    }
  }

  private handleKey(event: KeyboardEvent): boolean {
    const widget = this.widget;
    if (!isCopyKey(event) || !widget?.hasSelection()) return true;
    const text = widget.getSelection();
    this.deps.clipboard.writeText(text).catch(ignore);
    // Copying is all this key does: no interrupt goes to the session.
    return false;
  }

  private sessionForInput(): string | null {
    const live = this.widget !== null && this.view.isConnected && this.view.connectionStatus === 'connected';
    return live ? this.sessionId : null;
  }

  private attach(sessionId: string): void {
    this.sessionId = sessionId;
    this.credit = new OutputCredit(sessionId, this.deps.ackCredit);
  }

  /** Lets the attached session go; answers its id. */
  private release(): string | null {
    const sessionId = this.sessionId;
    this.sessionId = null;
    const credit = this.credit;
    this.credit = null;
    if (credit) {
      // Output that never reached a widget still counts as taken.
      credit.consumed(this.pendingOutput.heldUnits);
      credit.flush();
    }
    this.pendingOutput.take();
    return sessionId;
  }

  private update(changes: Partial<ViewState>): void {
    const next = { ...this.view, ...changes };
    if (sameView(this.view, next)) return;
    const statusChanged = next.connectionStatus !== this.view.connectionStatus;
    this.view = next;
    if (statusChanged) this.widget?.setInputDisabled(next.connectionStatus !== 'connected');
    if (!this.disposed) this.deps.onView(next);
  }
}
