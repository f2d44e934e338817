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
/** An entered line whose echo has not come by then is read from the output scan. */
export const ECHO_WAIT_MS = 1000;

const ESC = '\x1b';
const ESC_CODE = 0x1b;
const PROMPT_ENDS = ['# ', '$ ', '> '];
// The marks that, followed by a space, end a prompt (PROMPT_ENDS).
const isPromptMark = (code: number) => code === 0x23 || code === 0x24 || code === 0x3e;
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
    return this.passesCode(ch.charCodeAt(0));
  }

  /** `passes` for one UTF-16 code unit. */
  passesCode(code: number): boolean {
    switch (this.state) {
      case 'none':
        if (code !== ESC_CODE) return true;
        this.state = 'esc';
        return false;
      case 'esc':
        this.state = code === 0x5b /* [ */ ? 'csi' : code === 0x4f /* O */ ? 'ss3' : 'none';
        return false;
      default:
        if (code >= 0x40 && code <= 0x7e) this.state = 'none';
        return false;
    }
  }

  /** Not inside a sequence. */
  get idle(): boolean {
    return this.state === 'none';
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

/** The prompt line as the output scan sees it: what follows the last prompt end. */
function afterPrompt(line: string): string {
  let rest = '';
  for (const ch of line) {
    rest += ch;
    if (PROMPT_ENDS.some((end) => rest.endsWith(end))) rest = '';
  }
  return rest;
}

/** The command of an entered line read whole from the screen (prompt included). */
export function commandOfScreenLine(line: string, typed: string): string {
  const typedText = typed.trim();
  if (typedText !== '') {
    // The first place the typed text follows a prompt: a long command that
    // repeats itself is not cut to its last repetition.
    for (let at = line.indexOf(typedText); at >= 0; at = line.indexOf(typedText, at + 1)) {
      const before = line.slice(0, at);
      if (before.trim() === '' || PROMPT_ENDS.some((end) => before.endsWith(end))) return line.slice(at).trim();
    }
    if (line.includes(typedText)) return extractCommand(line, typed);
  }
  const rest = afterPrompt(line);
  return isBlank(rest) ? typedText : extractCommand(rest, typed);
}

interface EnteredLine {
  typed: string;
  timer: ReturnType<typeof setTimeout>;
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
  private entered: EnteredLine | null = null;
  private readonly outputSkipper = new EscapeSkipper();
  private readonly inputSkipper = new EscapeSkipper();
  private readonly captureSkipper = new EscapeSkipper();

  /**
   * With `readsScreen`, an entered line is recorded when its echo is complete,
   * from the screen (see `lineEndIn`); without, at once from the output scan.
   */
  constructor(
    private readonly host: CaptureHost,
    private readonly readsScreen = false,
  ) {}

  /**
   * Where the echo of an entered line ends in this output chunk: just after
   * its carriage return (the cursor is still on the line), or before a bare
   * line feed; -1 when no entered line waits or the chunk has no line end.
   */
  lineEndIn(chunk: string): number {
    if (!this.entered) return -1;
    const at = chunk.search(/[\r\n]/);
    if (at < 0) return -1;
    if (chunk[at] === '\r') return at + 1;
    if (at > 0) return at;
    // A line feed first: the line is gone from under the cursor already.
    this.recordEntered(null);
    return -1;
  }

  /** The screen's cursor line once the echo of the entered line is shown. */
  lineEnded(line: string): void {
    this.recordEntered(line);
  }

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
    if (this.entered) clearTimeout(this.entered.timer);
    this.entered = null;
  }

  private enter(): void {
    if (!this.readsScreen) {
      this.enterFromScan();
      return;
    }
    // The echo may lag the keys (a quick `clear`): wait for its line end.
    this.recordEntered(null);
    const entered: EnteredLine = {
      typed: this.typedCommand,
      timer: setTimeout(() => {
        if (this.entered === entered) this.recordEntered(null);
      }, ECHO_WAIT_MS),
    };
    this.entered = entered;
    this.typedCommand = '';
    this.cursorKeysUsed = false;
  }

  /** Records the waiting entered line: from the screen line, or from the output scan. */
  private recordEntered(screenLine: string | null): void {
    const entered = this.entered;
    if (!entered) return;
    clearTimeout(entered.timer);
    this.entered = null;
    try {
      const command =
        screenLine === null
          ? (isBlank(this.promptLine) ? entered.typed : extractCommand(this.promptLine, entered.typed)).trim()
          : commandOfScreenLine(screenLine, entered.typed).trim();
      if (command !== '') this.host.addHistoryEntry(command);
    } catch (error) {
      console.warn('Error capturing command:', error);
    }
  }

  private enterFromScan(): void {
    const command = (
      isBlank(this.promptLine) ? this.typedCommand : extractCommand(this.promptLine, this.typedCommand)
    ).trim();
    // Reset first: a failing history store must not leave this line's text behind.
    this.typedCommand = '';
    this.cursorKeysUsed = false;
    if (command !== '') this.host.addHistoryEntry(command);
  }

  // Runs over every unit of output, on the page's thread that the widget
  // needs too: it reads code units, skips what the next line break forgets,
  // and adds runs of printable text to the line in one piece (a string per
  // character made a flood several times slower than the widget).
  private scanOutput(chunk: string): void {
    const skipper = this.outputSkipper;
    let line = this.promptLine;
    let from = 0;
    if (skipper.idle) {
      // Up to the first escape every line break counts: what precedes the last one is forgotten.
      const esc = chunk.indexOf(ESC);
      const limit = esc < 0 ? chunk.length : esc;
      const lastBreak = limit === 0 ? -1 : Math.max(chunk.lastIndexOf('\n', limit - 1), chunk.lastIndexOf('\r', limit - 1));
      if (lastBreak >= 0) {
        line = '';
        from = lastBreak + 1;
      }
    }
    let run = -1; // start of the printable run not yet added to `line`
    for (let i = from; i < chunk.length; i++) {
      const code = chunk.charCodeAt(i);
      const passes = skipper.passesCode(code);
      if (passes && code >= 0x20 && code <= 0x7e) {
        if (run < 0) run = i;
        // The shell has just printed its prompt: what follows is the echoed command line.
        if (code === 0x20 && isPromptMark(i > run ? chunk.charCodeAt(i - 1) : line.charCodeAt(line.length - 1))) {
          line = '';
          run = -1;
        }
        continue;
      }
      if (run >= 0) {
        line += chunk.slice(run, i);
        run = -1;
      }
      if (!passes) continue;
      if (code === 0x0d || code === 0x0a) line = '';
      else if (code === 0x7f || code === 0x08) line = line.slice(0, -1);
    }
    if (run >= 0) line += chunk.slice(run);
    this.promptLine = line;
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
