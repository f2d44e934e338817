import { describe, expect, it } from 'vitest';
import { OutputCredit } from './outputCredit';
import { EarlyOutput } from './earlyOutput';

describe('OutputCredit', () => {
  it.each<[string, number[], number[], number[]]>([
    ['small chunks are held until the threshold', [40, 40, 40], [120], [120]],
    ['an exact threshold goes back at once', [100], [100], [100]],
    ['a large chunk goes back whole', [250], [250], [250]],
    ['what is left goes back on flush', [60, 30], [], [90]],
    ['nothing to flush sends nothing', [], [], []],
    ['empty and nonsense sizes count nothing', [0, -5, Number.NaN], [], []],
  ])('%s', (_name, chunks, acksBeforeFlush, acksAfterFlush) => {
    const acks: number[] = [];
    const credit = new OutputCredit('s1', (id, units) => {
      expect(id).toBe('s1');
      acks.push(units);
    }, 100);
    for (const units of chunks) credit.consumed(units);
    expect(acks).toEqual(acksBeforeFlush);
    credit.flush();
    expect(acks).toEqual(acksAfterFlush);
  });

  it('returns every unit of a flood that the widget parses, while holding less than the threshold', () => {
    const acked: number[] = [];
    const credit = new OutputCredit('s', (_id, units) => acked.push(units));
    let parsed = 0;
    for (let i = 0; i < 4000; i++) {
      const units = 60000 + (i % 7);
      credit.consumed(units);
      parsed += units;
      const returned = acked.reduce((a, b) => a + b, 0);
      expect(parsed - returned).toBeLessThan(128 * 1024);
    }
    credit.flush();
    expect(acked.reduce((a, b) => a + b, 0)).toBe(parsed);
  });
});

describe('EarlyOutput', () => {
  it('keeps what arrives during a connect per session and hands over only the own session', () => {
    const early = new EarlyOutput(10);
    early.data('x', 'before');
    early.begin();
    early.data('mine', 'PS> ');
    early.data('other', 'noise');
    early.data('mine', 'abcdefgh'); // does not fit in 10 after "PS> ": the newest output wins
    early.end('mine');
    expect(early.take('mine')).toEqual({ chunks: ['abcdefgh'], droppedUnits: 4, ended: true });
    expect(early.isOpen).toBe(false);
    early.data('mine', 'late');
    early.begin();
    expect(early.take('mine')).toEqual({ chunks: [], droppedUnits: 0, ended: false });
  });

  it("keeps a session's newest lines only", () => {
    const early = new EarlyOutput(1 << 20, 3);
    early.begin();
    early.data('mine', 'one\r\ntwo\r\n');
    early.data('mine', 'three\r\nfour\r\n$ ');
    const taken = early.take('mine');
    expect(taken.chunks.join('')).toBe('two\r\nthree\r\nfour\r\n$ ');
    expect(taken.droppedUnits).toBe('one\r\n'.length);
  });

  it('a closed buffer keeps nothing', () => {
    const early = new EarlyOutput();
    early.begin();
    early.data('s', 'a');
    early.close();
    early.end('s');
    expect(early.take('s')).toEqual({ chunks: [], droppedUnits: 0, ended: false });
  });
});
