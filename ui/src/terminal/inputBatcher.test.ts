import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InputBatcher } from './inputBatcher';

function harness() {
  const sent: [string, string][] = [];
  const target = {
    session: 's1' as string | null,
    sessionForInput: () => target.session,
    send: vi.fn(async (id: string, text: string) => {
      sent.push([id, text]);
    }),
  };
  return { target, sent, batcher: new InputBatcher(target) };
}

type Step = [at: number, text: string];

describe('InputBatcher', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const paste = 'x'.repeat(3000);

  it.each<[string, Step[], string[]]>([
    ['"l", "s", "\\r" within 8 ms', [[0, 'l'], [3, 's'], [6, '\r']], ['ls\r']],
    ['"l", "s", "\\r" typed slowly', [[0, 'l'], [20, 's'], [40, '\r']], ['l', 's', '\r']],
    ['a burst keeps the deadline of its first key', [[0, 'a'], [5, 'b'], [9, 'c']], ['ab', 'c']],
    ['a 3,000-character paste', [[0, paste]], [paste]],
    ['a paste with a line break goes at once', [[0, 'echo 1\necho 2']], ['echo 1\necho 2']],
    ['keys then a batch that reaches 1,024', [[0, 'ab'], [1, 'y'.repeat(1022)]], ['ab' + 'y'.repeat(1022)]],
    ['an empty text sends nothing', [[0, '']], []],
  ])('%s', async (_name, steps, expected) => {
    const { batcher, sent } = harness();
    let now = 0;
    for (const [at, text] of steps) {
      await vi.advanceTimersByTimeAsync(at - now);
      now = at;
      batcher.queue(text);
    }
    await vi.advanceTimersByTimeAsync(50);
    expect(sent.map(([, text]) => text)).toEqual(expected);
  });

  it('a 3,000-character paste is sent before any timer runs', () => {
    const { batcher, sent } = harness();
    batcher.queue(paste);
    expect(sent).toEqual([['s1', paste]]);
  });

  it('typing while the session refuses input (reconnecting) sends nothing, then or later', async () => {
    const { batcher, target, sent } = harness();
    target.session = null;
    for (const key of ['l', 's', '\r']) batcher.queue(key);
    target.session = 's2';
    await vi.advanceTimersByTimeAsync(50);
    expect(sent).toEqual([]);
  });

  it('dropped and late-flushed text never reaches the wrong session', async () => {
    const { batcher, target, sent } = harness();
    batcher.queue('a');
    batcher.drop();
    await vi.advanceTimersByTimeAsync(50);
    batcher.queue('b');
    target.session = null; // lost before the timer fires
    await vi.advanceTimersByTimeAsync(50);
    target.session = 's3';
    batcher.queue('c');
    await vi.advanceTimersByTimeAsync(50);
    expect(sent).toEqual([['s3', 'c']]);
  });

  it('a failed send is logged and loses only its batch', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { batcher, target, sent } = harness();
    target.send.mockRejectedValueOnce('Failed to send data: channel closed');
    batcher.queue('a\r');
    await vi.advanceTimersByTimeAsync(0);
    batcher.queue('b\r');
    await vi.advanceTimersByTimeAsync(0);
    expect(warn).toHaveBeenCalledWith('Failed to send terminal input:', 'Failed to send data: channel closed');
    expect(sent).toEqual([['s1', 'b\r']]);
  });
});
