import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { APPLY_TIMEOUT_MS, CommandCapture, extractCommand, type CaptureHost } from './commandCapture';

interface Fake extends CaptureHost {
  connected: boolean;
  status: string;
  sent: string[];
  history: string[];
  notices: [string, string][];
}

function fakeHost(connected = true, status = 'connected'): Fake {
  const host: Fake = {
    connected,
    status,
    sent: [],
    history: [],
    notices: [],
    isConnected: () => host.connected,
    connectionStatus: () => host.status,
    queueInput: (text) => void host.sent.push(text),
    addHistoryEntry: (command) => void host.history.push(command),
    notifyUser: (title, body) => void host.notices.push([title, body]),
  };
  return host;
}

// A step is output from the shell, input from the keyboard, or a cursor-key press.
type Step = { out: string } | { in: string } | 'cursor';

/** Types text the way bash echoes it back, one key at a time. */
const typed = (text: string): Step[] => [...text].flatMap((ch) => [{ in: ch }, { out: ch }]);

const BASH_PROMPT: Step = { out: '\x1b[?2004h\x1b]0;me@deb: ~\x07me@deb:~$ ' };
const BASH_ENTER: Step[] = [{ in: '\r' }, { out: '\r\n\x1b[?2004l\r' }];

function run(steps: Step[]): string[] {
  const host = fakeHost();
  const capture = new CommandCapture(host);
  for (const step of steps) {
    if (step === 'cursor') capture.markCursorKeysUsed();
    else if ('out' in step) capture.feedOutput(step.out);
    else capture.feedInput(step.in);
  }
  return host.history;
}

describe('command capture from bash chunks', () => {
  const long = 'x'.repeat(400);
  it.each<[string, Step[], string[]]>([
    ['typed at a bash prompt', [BASH_PROMPT, ...typed('ls -la'), ...BASH_ENTER], ['ls -la']],
    [
      'Tab completion keeps what the shell completed',
      [BASH_PROMPT, ...typed('git chec'), { in: '\t' }, { out: 'kout ' }, ...BASH_ENTER],
      ['git checkout'],
    ],
    ['up-arrow recall records the echoed line', [BASH_PROMPT, 'cursor', { out: 'uname -a' }, ...BASH_ENTER], ['uname -a']],
    [
      'typing after a recall is not mixed into the command',
      [BASH_PROMPT, 'cursor', { out: 'make' }, ...typed(' all'), ...BASH_ENTER],
      ['make all'],
    ],
    [
      'backspace echoed as BS and erase-line',
      [BASH_PROMPT, ...typed('lss'), { in: '\x7f' }, { out: '\b\x1b[K' }, ...BASH_ENTER],
      ['ls'],
    ],
    [
      'an escape sequence split across chunks',
      [{ out: 'me@deb:~$ \x1b[?20' }, { out: '04h' }, ...typed('pwd'), ...BASH_ENTER],
      ['pwd'],
    ],
    ['a coloured prompt', [{ out: '\x1b[01;32mroot@deb\x1b[00m:\x1b[01;34m~\x1b[00m# ' }, ...typed('id'), ...BASH_ENTER], ['id']],
    ['the 301-character cap without echo', [{ in: long }, { in: '\r' }], [long.slice(0, 301)]],
    ['an empty line records nothing', [BASH_PROMPT, ...BASH_ENTER], []],
    [
      'a prompt ending in percent: a typed command is still found',
      [{ out: 'me@mac ~ % ' }, ...typed('brew update'), ...BASH_ENTER],
      ['brew update'],
    ],
    [
      'a prompt ending in percent: a recalled command keeps the prompt',
      [{ out: 'me@mac ~ % ' }, 'cursor', { out: 'brew update' }, ...BASH_ENTER],
      ['me@mac ~ % brew update'],
    ],
    [
      'a non-echoing password prompt records the prompt, never the password',
      [{ out: '[sudo] password for me: ' }, { in: 'hunter2' }, { in: '\r' }],
      ['[sudo] password for me:'],
    ],
    [
      'two commands in a row',
      [BASH_PROMPT, ...typed('cd /tmp'), ...BASH_ENTER, BASH_PROMPT, ...typed('ls'), ...BASH_ENTER],
      ['cd /tmp', 'ls'],
    ],
  ])('%s', (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });

  it('keeps scanning later chunks after the history store fails', () => {
    const host = fakeHost();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let fail = true;
    host.addHistoryEntry = (command) => {
      if (fail) throw new Error('quota');
      host.history.push(command);
    };
    const capture = new CommandCapture(host);
    capture.feedInput('first\r');
    fail = false;
    capture.feedInput('second\r');
    expect(host.history).toEqual(['second']);
    expect(warn).toHaveBeenCalledWith('Error capturing command:', expect.any(Error));
  });
});

describe('command capture over a flood of output', () => {
  const chunked = (text: string, size: number): Step[] => {
    const steps: Step[] = [];
    for (let at = 0; at < text.length; at += size) steps.push({ out: text.slice(at, at + size) });
    return steps;
  };
  const numbered = Array.from({ length: 3000 }, (_, i) => `${i + 1}\r\n`).join('');
  // After a recall the command is read from the output alone: each case
  // checks what the scan kept of the line after the flood, however it was cut up.
  const floods: [string, string, string][] = [
    ['plain lines, no escape', numbered + 'me@deb:~$ ', 'uname -a'],
    ['plain lines ending in a partial line', numbered + 'me@deb:~$ una', 'me -a'],
    [
      'escapes inside: colours, a title, one that swallows a line break, rubouts',
      numbered.slice(0, 5000) +
        '\x1b[1;32mok\x1b[0m\r\n' +
        numbered.slice(5000) +
        '\x1b]0;me@deb: ~\x07\x1b[?2004hme@deb:~$ una\x1b\nme -xy\x7f\x08',
      'a',
    ],
    ['a prompt mark and its space split by an escape', numbered + 'me@deb:~$\x1b[0m una', 'me -a'],
  ];
  describe.each(floods)('%s', (_name, flood, tail) => {
    it.each([1, 2, 3, 7, 64, 4096, flood.length])('in chunks of %i units', (size) => {
      expect(run([...chunked(flood, size), 'cursor', { out: tail }, ...BASH_ENTER])).toEqual(['uname -a']);
    });
  });

  it('a flood typed through records the typed command', () => {
    expect(run([...chunked(numbered + 'me@deb:~$ ', 4096), ...typed('ls'), ...BASH_ENTER])).toEqual(['ls']);
  });
});

describe('extractCommand', () => {
  it.each<[string, string, string]>([
    ['?2004hls -la', '', 'ls -la'],
    ['  ls?2004l  ', 'ls', 'ls'],
    ['git checkout ', 'git chec', 'git checkout'],
    ['echo a; echo a', 'echo a', 'echo a'],
    ['host $ make', '', 'make'],
    ['[me@box /] # a > b', '', 'b'],
    ['me@box % make', '', 'me@box % make'],
    ['prompt: ', 'secret', 'prompt:'],
  ])('line %j, typed %j gives %j', (line, typedText, expected) => {
    expect(extractCommand(line, typedText)).toBe(expected);
  });
});

describe('runInTerminal', () => {
  it.each<[boolean, string, string, string[]]>([
    [true, 'connected', 'ls', ['ls\r']],
    [true, 'connected', 'make\n', ['make\n']],
    [true, 'connected', 'make\r', ['make\r']],
    [true, 'connected', 'a\nb', ['a\nb\r']],
    [false, 'connected', 'ls', []],
    [true, 'reconnecting', 'ls', []],
  ])('connected=%s status=%s %j sends %j', (connected, status, text, sent) => {
    const host = fakeHost(connected, status);
    const capture = new CommandCapture(host);
    expect(capture.runInTerminal(text)).toBe(sent.length > 0);
    expect(host.sent).toEqual(sent);
    expect(host.notices).toEqual(sent.length > 0 ? [] : [['Terminal', 'Connect to the terminal first']]);
  });

  it('does not add the command it sends to the history', () => {
    const host = fakeHost();
    const capture = new CommandCapture(host);
    capture.feedOutput('me@deb:~$ ');
    capture.runInTerminal('uptime');
    capture.feedOutput('uptime\r\n 10:00 up 1 day\r\nme@deb:~$ ');
    expect(host.history).toEqual([]);
  });
});

describe('applyCommand', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, string, string[], string | null]>([
    ['a prompt line followed by a line break', 'ls', ['ls\r\n', 'a.txt\r\nb.txt\r\n', 'root@deb:~#\r\n'], 'ls\na.txt\nb.txt\nroot@deb:~#'],
    ['colours and erase sequences are dropped', 'ls', ['ls\r\n\x1b[01;34mdir\x1b[0m  \x1b[K\r\n$\r\n'], 'ls\ndir\n$'],
    ['a command ending in a colon ends at its own echo', 'echo note:', ['echo note:\r\nnote:\r\n'], 'echo note:'],
    ['a prompt without a line break waits for the time limit', 'ls', ['ls\r\na.txt\r\nme@deb:~$ '], null],
  ])('%s', (_name, command, chunks, atOnce) => {
    const host = fakeHost();
    const capture = new CommandCapture(host);
    const onOutput = vi.fn();
    capture.applyCommand(command, onOutput);
    expect(host.sent).toEqual([command + '\r']);
    chunks.forEach((chunk) => capture.feedOutput(chunk));
    if (atOnce !== null) {
      expect(onOutput.mock.calls).toEqual([[atOnce]]);
    } else {
      vi.advanceTimersByTime(APPLY_TIMEOUT_MS - 1);
      expect(onOutput).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(onOutput.mock.calls).toEqual([['ls\na.txt\nme@deb:~$ ']]);
    }
    vi.advanceTimersByTime(APPLY_TIMEOUT_MS * 2);
    capture.feedOutput('more\r\n$\r\n');
    expect(onOutput).toHaveBeenCalledTimes(1);
  });

  it('answers "# (not connected)" at once and sends nothing while disconnected', () => {
    const host = fakeHost(false, 'disconnected');
    const onOutput = vi.fn();
    new CommandCapture(host).applyCommand('ls', onOutput);
    expect(onOutput.mock.calls).toEqual([['# (not connected)']]);
    expect(host.sent).toEqual([]);
  });

  it('ends by time with what it has when the session goes quiet', () => {
    const capture = new CommandCapture(fakeHost());
    const onOutput = vi.fn();
    capture.applyCommand('sleep 9', onOutput);
    capture.feedOutput('sleep 9\r\n');
    vi.advanceTimersByTime(APPLY_TIMEOUT_MS);
    expect(onOutput.mock.calls).toEqual([['sleep 9']]);
  });

  it('a newer capture replaces an older one, whose callback is never called', () => {
    const capture = new CommandCapture(fakeHost());
    const first = vi.fn();
    const second = vi.fn();
    capture.applyCommand('a', first);
    capture.feedOutput('a\r\n');
    vi.advanceTimersByTime(3000);
    capture.applyCommand('b', second);
    capture.feedOutput('b\r\nB\r\n');
    vi.advanceTimersByTime(1000);
    expect(second).not.toHaveBeenCalled();
    vi.advanceTimersByTime(3000);
    expect(first).not.toHaveBeenCalled();
    expect(second.mock.calls).toEqual([['b\nB']]);
  });

  it("a later capture is not ended by an earlier capture's time", () => {
    const capture = new CommandCapture(fakeHost());
    const first = vi.fn();
    const second = vi.fn();
    capture.applyCommand('a', first);
    capture.feedOutput('a\r\n$\r\n');
    expect(first).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    capture.applyCommand('b', second);
    capture.feedOutput('b\r\n');
    vi.advanceTimersByTime(3000);
    expect(second).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    expect(second.mock.calls).toEqual([['b']]);
  });

  it('does not disturb the history capture of the prompt line', () => {
    const host = fakeHost();
    const capture = new CommandCapture(host);
    const onOutput = vi.fn();
    capture.feedOutput('me@deb:~$ ');
    capture.applyCommand('df -h', onOutput);
    capture.feedOutput('df -h\r\n/dev/sda1 10G\r\nme@deb:~$ ');
    capture.feedInput('w');
    capture.feedOutput('w');
    capture.feedInput('\r');
    expect(host.history).toEqual(['w']);
  });
});
