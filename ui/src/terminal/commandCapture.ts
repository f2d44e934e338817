// Works out the command lines a user runs from the keystrokes and the echoed
// output alone (no shell integration), and runs commands on the user's behalf:
// stored commands from the side panel, and applied commands whose output is
// collected for the assistant.

/** What the capture needs from its terminal view. */
export interface CaptureHost {
  /** A session is attached and the view counts it as connected. */
  isConnected(): boolean;
  /** The view's connection status ("disconnected", "connecting", "connected", "reconnecting"). */
  connectionStatus(): string;
  /** The view's batched input path to the session. */
  queueInput(text: string): void;
  /** Records one finished command line in the connection's history. */
  addHistoryEntry(command: string): void;
  notifyUser(title: string, body: string): void;
}

/** Sends a command like typed input; `onOutput` receives what followed, once. */
export type ApplyCommand = (command: string, onOutput: (output: string) => void) => void;

export const APPLY_TIMEOUT_MS = 4000;
/** `typedCommand` stops growing at this length. */
export const TYPED_COMMAND_LIMIT = 301;
export const NOT_CONNECTED_OUTPUT = '# (not connected)';

const ESC = '\x1b';
const PROMPT_ENDS = ['# ', '$ ', '> '];
const PROMPT_MARKERS = [' # ', ' $ ', ' > '];
// A collected line that looks like a prompt (or a question) ends an applied command's output.
const PROMPT_LINE = /[:$#>]$/;
const BRACKETED_PASTE_REMNANT = /\?2004[hl]/g;

const isLineBreak = (ch: string) => ch === '\r' || ch === '\n';
const isRubout = (ch: string) => ch === '\x7f' || ch === '\b';
const isPrintable = (ch: string) => ch >= ' ' && ch <= '~';
const isBlank = (text: string) => text.trim() === '';

/**
 * Skips escape sequences across chunk boundaries: CSI and SS3 sequences up to
 * their final byte, any other escape for exactly one character.
 */
export class EscapeSkipper {
  private state: 'none' | 'esc' | 'csi' | 'ss3' = 'none';

  /** True when `ch` is ordinary text for the scanner; false when it belongs to a sequence. */
  passes(ch: string): boolean {
    switch (this.state) {
      case 'none':
        if (ch !== ESC) return true;
        this.state = 'esc';
        return false;
      case 'esc':
        this.state = ch === '[' ? 'csi' : ch === 'O' ? 'ss3' : 'none';
        return false;
      default:
        if (ch >= '@' && ch <= '~') this.state = 'none';
        return false;
    }
  }

  reset(): void {
    this.state = 'none';
  }
}

/** The command in an echoed line, given what the user typed on it. */
export function extractCommand(line: string, typed: string): string {
  try {
    const cleaned = line.replace(BRACKETED_PASTE_REMNANT, '').trim();
    const typedText = typed.trim();
    if (typedText !== '') {
      // From the typed part onward, so text the shell completed (Tab) is kept.
      const at = cleaned.lastIndexOf(typedText);
      if (at >= 0) return cleaned.slice(at).trim();
    }
    let end = -1;
    for (const marker of PROMPT_MARKERS) {
      const at = cleaned.lastIndexOf(marker);
      if (at >= 0) end = Math.max(end, at + marker.length);
    }
    return end >= 0 ? cleaned.slice(end).trim() : cleaned;
  } catch {
    return typed.trim();
  }
}

interface OutputCapture {
  lines: string[];
  current: string;
  onOutput: (output: string) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class CommandCapture {
  private promptLine = '';
  private typedCommand = '';
  private cursorKeysUsed = false;
  private outputCapture: OutputCapture | null = null;
  private readonly outputSkipper = new EscapeSkipper();
  private readonly inputSkipper = new EscapeSkipper();
  private readonly captureSkipper = new EscapeSkipper();

  constructor(private readonly host: CaptureHost) {}

  /** Every output chunk of the attached session, after it was written to the widget. */
  feedOutput(chunk: string): void {
    try {
      this.scanOutput(chunk);
    } catch {
      // Tracking the prompt line is best effort; the output itself is already shown.
    }
    if (this.outputCapture) {
      try {
        this.scanCapture(chunk);
      } catch {
        // Same: a capture that stumbles still ends by time.
      }
    }
  }

  /** Every widget input chunk that holds no cursor-key sequence. */
  feedInput(chunk: string): void {
    try {
      for (const ch of chunk) {
        if (!this.inputSkipper.passes(ch)) continue;
        if (isLineBreak(ch)) this.enter();
        else if (isRubout(ch)) {
          if (!this.cursorKeysUsed) this.typedCommand = this.typedCommand.slice(0, -1);
        } else if (isPrintable(ch)) {
          if (!this.cursorKeysUsed && this.typedCommand.length < TYPED_COMMAND_LIMIT) this.typedCommand += ch;
        }
      }
    } catch (error) {
      console.warn('Error capturing command:', error);
    }
  }

  /** The current line was edited or recalled with cursor keys. */
  markCursorKeysUsed(): void {
    this.cursorKeysUsed = true;
  }

  /**
   * Sends a stored command (history or snippet) as if typed, bypassing the
   * input scanner so it is not recorded again. False, after telling the user,
   * when there is no live session.
   */
  runInTerminal(text: string): boolean {
    if (!this.host.isConnected() || this.host.connectionStatus() !== 'connected') {
      this.host.notifyUser('Terminal', 'Connect to the terminal first');
      return false;
    }
    this.host.queueInput(text.endsWith('\n') || text.endsWith('\r') ? text : text + '\r');
    return true;
  }

  readonly applyCommand: ApplyCommand = (command, onOutput) => {
    if (!this.host.isConnected()) {
      onOutput(NOT_CONNECTED_OUTPUT);
      return;
    }
    // A newer capture replaces an older one, whose callback is then never called.
    if (this.outputCapture) clearTimeout(this.outputCapture.timer);
    const capture: OutputCapture = {
      lines: [],
      current: '',
      onOutput,
      timer: setTimeout(() => {
        if (this.outputCapture !== capture) return;
        this.finish([...capture.lines, capture.current].filter((line) => !isBlank(line)).join('\n'));
      }, APPLY_TIMEOUT_MS),
    };
    this.outputCapture = capture;
    this.captureSkipper.reset();
    this.host.queueInput(command + '\r');
  };

  /** Cancels a pending capture without answering it (the view is going away). */
  dispose(): void {
    if (this.outputCapture) clearTimeout(this.outputCapture.timer);
    this.outputCapture = null;
  }

  private enter(): void {
    const command = (
      isBlank(this.promptLine) ? this.typedCommand : extractCommand(this.promptLine, this.typedCommand)
    ).trim();
    // Reset first: a failing history store must not leave this line's text behind.
    this.typedCommand = '';
    this.cursorKeysUsed = false;
    if (command !== '') this.host.addHistoryEntry(command);
  }

  private scanOutput(chunk: string): void {
    for (const ch of chunk) {
      if (!this.outputSkipper.passes(ch)) continue;
      if (isLineBreak(ch)) this.promptLine = '';
      else if (isRubout(ch)) this.promptLine = this.promptLine.slice(0, -1);
      else if (isPrintable(ch)) {
        this.promptLine += ch;
        // The shell has just printed its prompt: what follows is the echoed command line.
        if (PROMPT_ENDS.some((end) => this.promptLine.endsWith(end))) this.promptLine = '';
      }
    }
  }

  private scanCapture(chunk: string): void {
    for (const ch of chunk) {
      const capture = this.outputCapture;
      if (!capture) return;
      if (!this.captureSkipper.passes(ch)) continue;
      if (isLineBreak(ch)) {
        if (!isBlank(capture.current)) capture.lines.push(capture.current.trimEnd());
        capture.current = '';
        const last = capture.lines[capture.lines.length - 1];
        if (last !== undefined && PROMPT_LINE.test(last)) this.finish(capture.lines.join('\n'));
      } else if (isRubout(ch)) capture.current = capture.current.slice(0, -1);
      else if (isPrintable(ch)) capture.current += ch;
    }
  }

  private finish(output: string): void {
    const capture = this.outputCapture;
    if (!capture) return;
    clearTimeout(capture.timer);
    this.outputCapture = null;
    try {
      capture.onOutput(output);
    } catch (error) {
      console.warn('Applied command callback failed:', error);
    }
  }
}
