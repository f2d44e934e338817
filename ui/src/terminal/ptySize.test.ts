import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PtySizeSync } from './ptySize';
import { FakeWidget } from './fakeWidget';

function harness(failures: number) {
  const widget = new FakeWidget();
  widget.cols = 132;
  widget.rows = 43;
  const state = { widget: widget as FakeWidget | null, session: 's1' as string | null, failures };
  const resize = vi.fn(async (_id: string, _cols: number, _rows: number) => {
    if (state.failures > 0) {
      state.failures -= 1;
      throw 'SSH session not found: s1';
    }
  });
  const sync = new PtySizeSync({ widget: () => state.widget, session: () => state.session, resize });
  return { sync, resize, state, widget };
}

describe('PtySizeSync', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['accepted at once', 0, 1],
    ['refused twice, then accepted', 2, 3],
    ['refused 30 times, accepted on the last attempt', 30, 31],
    ['never accepted: 31 offers, then it gives up', 1000, 31],
  ])('%s → %i calls', async (_name, failures, calls) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { sync, resize } = harness(failures);
    sync.sync(0);
    await vi.advanceTimersByTimeAsync(10000);
    expect(resize).toHaveBeenCalledTimes(calls);
    expect(resize.mock.calls.every((call) => call[0] === 's1' && call[1] === 132 && call[2] === 43)).toBe(true);
    // Only the first refusal is logged.
    expect(warn).toHaveBeenCalledTimes(failures > 0 ? 1 : 0);
  });

  it('retries stop when the session or the widget goes away, or on cancel', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (const stop of ['session', 'widget', 'cancel'] as const) {
      const { sync, resize, state } = harness(1000);
      sync.sync(0);
      await vi.advanceTimersByTimeAsync(250); // 3 offers so far
      if (stop === 'session') state.session = null;
      if (stop === 'widget') state.widget = null;
      if (stop === 'cancel') sync.cancel();
      await vi.advanceTimersByTimeAsync(10000);
      expect(resize, stop).toHaveBeenCalledTimes(3);
    }
  });

  it('without a session nothing is sent; a widget without a size offers 80 by 24', async () => {
    const { sync, resize, state, widget } = harness(0);
    state.session = null;
    sync.sync(0);
    sync.fitAndSync();
    expect(resize).not.toHaveBeenCalled();
    state.session = 's1';
    widget.cols = 0;
    widget.rows = 0;
    sync.sync(0);
    expect(resize).toHaveBeenCalledWith('s1', 80, 24);
  });

  it('fitAndSync sends the fitted size, and still sends it when the fit fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { sync, resize, widget } = harness(0);
    widget.fitSize = { cols: 100, rows: 30 };
    sync.fitAndSync();
    expect(resize).toHaveBeenLastCalledWith('s1', 100, 30);
    widget.failFit = true;
    sync.fitAndSync();
    expect(resize).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledWith('Error fitting terminal:', expect.any(Error));
  });
});
