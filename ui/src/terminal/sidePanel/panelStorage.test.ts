import { describe, expect, it } from 'vitest';
import {
  HISTORY_LIMIT,
  parseHistory,
  parseSnippets,
  serializeHistory,
  withCommand,
  withSnippet,
  type HistoryEntry,
  type Snippet,
} from './panelStorage';

const NOW = Date.UTC(2025, 0, 2, 3, 4, 5);
const entry = (id: string, command: string, ts = NOW): HistoryEntry => ({ id, command, timestamp: new Date(ts) });

describe('stored history forms', () => {
  it.each<[string, unknown, HistoryEntry[]]>([
    ['plain texts', ['ls', 'pwd'], [entry(`${NOW}-0`, 'ls'), entry(`${NOW}-1`, 'pwd')]],
    ['the stored form', [{ id: '17', cmd: 'ls', ts: 1000 }], [entry('17', 'ls', 1000)]],
    ['the stored form without an id', [{ cmd: 'ls', ts: 1000 }], [entry('1000-0', 'ls', 1000)]],
    ['the stored form without id or time', [{ cmd: 'ls' }], [entry(`${NOW}-0`, 'ls')]],
    [
      'the record form',
      [{ id: 'a', command: 'uptime', timestamp: '2024-05-06T07:08:09.000Z' }],
      [entry('a', 'uptime', Date.parse('2024-05-06T07:08:09.000Z'))],
    ],
    ['an object with neither', [{ note: 1 }], [entry(`${NOW}-0`, '')]],
    ['an unreadable time', [{ id: 'b', cmd: 'ls', ts: 'soon' }], [entry('b', 'ls')]],
    ['not an array', { cmd: 'ls' }, []],
    ['null', null, []],
  ])('%s', (_name, stored, expected) => {
    expect(parseHistory(stored, NOW)).toEqual(expected);
  });

  it('writes every form back as {id, cmd, ts}', () => {
    const read = parseHistory(['ls', { id: 'a', command: 'uptime', timestamp: '2024-05-06T07:08:09.000Z' }], NOW);
    expect(JSON.parse(serializeHistory(read))).toEqual([
      { id: `${NOW}-0`, cmd: 'ls', ts: NOW },
      { id: 'a', cmd: 'uptime', ts: Date.parse('2024-05-06T07:08:09.000Z') },
    ]);
  });
});

describe('adding to the history', () => {
  it.each<[string, string[], string, string[] | null]>([
    ['a new command goes first', ['pwd'], 'ls', ['ls', 'pwd']],
    ['the command is trimmed', [], '  ls -la ', ['ls -la']],
    ['a known command keeps its place', ['ls', 'pwd', 'top'], 'pwd', null],
    ['a known command after trimming', ['ls'], ' ls ', null],
    ['an empty command', ['ls'], '   ', null],
  ])('%s', (_name, before, command, after) => {
    const next = withCommand(before.map((c, i) => entry(String(i), c)), command, NOW);
    expect(next?.map((e) => e.command) ?? null).toEqual(after);
  });

  it('gives the new entry the time in milliseconds as its id', () => {
    expect(withCommand([], 'ls', NOW)).toEqual([entry(String(NOW), 'ls')]);
  });

  it('never gives two entries of the same millisecond one id', () => {
    const once = withCommand([], 'cd /srv', NOW) ?? [];
    const twice = withCommand(once, './deploy.sh', NOW) ?? [];
    const thrice = withCommand(twice, 'ls', NOW) ?? [];
    expect(thrice.map((e) => e.id)).toEqual([String(NOW + 2), String(NOW + 1), String(NOW)]);
  });

  it('keeps 100 entries, dropping the oldest', () => {
    let history: HistoryEntry[] = [];
    for (let i = 1; i <= HISTORY_LIMIT + 1; i += 1) history = withCommand(history, `cmd ${i}`, NOW + i) ?? history;
    expect(history).toHaveLength(100);
    expect(history[0]?.command).toBe('cmd 101');
    expect(history[99]?.command).toBe('cmd 2');
  });
});

describe('snippets', () => {
  const a: Snippet = { id: 'a', label: 'A', script: 'echo a', created_at: '2024-01-01T00:00:00.000Z' };
  const b: Snippet = { id: 'b', label: 'B', script: 'echo b', created_at: '2024-01-01T00:00:00.000Z' };
  const later = new Date('2025-02-03T04:05:06.789Z');

  it.each<[string, string | null, Snippet[]]>([
    ['not JSON', '[{', []],
    ['not an array', '{"id":"a"}', []],
    ['absent', null, []],
    ['stored', JSON.stringify([a, b]), [a, b]],
  ])('reads %s', (_name, raw, expected) => {
    expect(parseSnippets(raw)).toEqual(expected);
  });

  it('gives a stored snippet without an id one, so it can be edited and deleted alone', () => {
    const [first, second] = parseSnippets(JSON.stringify([{ label: 'x', script: 'x' }, { label: 'y', script: 'y' }]));
    expect(first?.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(first?.id).not.toBe(second?.id);
  });

  it('appends a new snippet with a trimmed label and the script as typed', () => {
    const next = withSnippet([a], { label: '  Restart nginx ', script: '  sudo systemctl restart nginx\n' }, null, later);
    expect(next?.[0]).toBe(a);
    expect(next?.[1]).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      label: 'Restart nginx',
      script: '  sudo systemctl restart nginx\n',
      created_at: '2025-02-03T04:05:06.789Z',
    });
  });

  it('edits in place, keeping the id and moving created_at to the edit', () => {
    expect(withSnippet([a, b], { label: 'A2', script: 'echo a2' }, 'a', later)).toEqual([
      { id: 'a', label: 'A2', script: 'echo a2', created_at: '2025-02-03T04:05:06.789Z' },
      b,
    ]);
  });

  it.each([
    { label: ' ', script: 'ls' },
    { label: 'List', script: ' \n ' },
  ])('refuses a blank field: %j', (draft) => {
    expect(withSnippet([a], draft, null, later)).toBeNull();
  });
});
