import { describe, expect, it } from 'vitest';
import { emptySessions, emptyTabs, openLocalTab, openTab, recordSession, removeTab, setTabSession, type TabsState } from './tabsModel';
import type { Connection } from './records';

const conn = (id: string, name = id.toUpperCase()) =>
  ({ id, name, host: `${id}.example`, port: 22, username: 'u', created_at: '', updated_at: '' }) as Connection;

function withTabs(ids: string[], activeIndex: number): TabsState {
  let state = emptyTabs;
  for (const id of ids) state = openTab(state, conn(id));
  return { ...state, activeIndex };
}

describe('tab list', () => {
  it('opens one tab per connection and keeps the record it was opened with', () => {
    let state = openTab(emptyTabs, conn('a', 'Old name'));
    state = openTab(state, conn('b'));
    state = openTab(state, conn('a', 'New name'));
    expect(state.tabs.map((t) => t.id)).toEqual(['a', 'b']);
    expect(state.activeIndex).toBe(0);
    expect(state.tabs[0]!.connection.name).toBe('Old name');
  });

  it('connect sets auto-connect on an existing tab and never clears it', () => {
    let state = openTab(emptyTabs, conn('a'));
    state = openTab(state, conn('a'), true);
    state = openTab(state, conn('a'), false);
    expect(state.tabs[0]!.autoConnect).toBe(true);
  });

  it('ignores a null connection', () => {
    expect(openTab(emptyTabs, null)).toBe(emptyTabs);
  });

  it.each([
    ['a left of the active tab', ['a', 'b', 'c'], 1, 'a', ['b', 'c'], 1],
    ['the active last tab', ['a', 'b', 'c'], 2, 'c', ['a', 'b'], 1],
    ['the active middle tab', ['a', 'b', 'c'], 1, 'b', ['a', 'c'], 1],
    ['a right of the active tab', ['a', 'b', 'c'], 0, 'c', ['a', 'b'], 0],
    ['the only tab', ['a'], 0, 'a', [], -1],
    ['a tab that is already gone', ['a', 'b'], 1, 'x', ['a', 'b'], 1],
  ])('removing %s', (_name, ids, active, removed, left, activeAfter) => {
    const state = removeTab(withTabs(ids, active), removed);
    expect(state.tabs.map((t) => t.id)).toEqual(left);
    expect(state.activeIndex).toBe(activeAfter);
  });

  it('local tabs carry the minimal local record and never collide', () => {
    const state = openLocalTab(openLocalTab(emptyTabs, 'local-1'), 'local-2');
    expect(state.tabs.map((t) => [t.id, t.connection.name, t.connection.host, t.isLocal, t.autoConnect])).toEqual([
      ['local-1', 'Local Terminal', 'localhost', true, true],
      ['local-2', 'Local Terminal', 'localhost', true, true],
    ]);
    expect(state.activeIndex).toBe(1);
  });

  it('a session report for a closed tab does not revive it', () => {
    const state = withTabs(['a'], 0);
    expect(setTabSession(state, 'gone', 's1')).toBe(state);
    expect(setTabSession(state, 'a', 's1').tabs[0]!.sessionId).toBe('s1');
  });
});

describe('session bookkeeping', () => {
  it('maps live sessions and flags ended ones', () => {
    let state = recordSession(emptySessions, 'a', 's1');
    state = recordSession(state, 'b', 's2');
    state = recordSession(state, 'a', null);
    expect([...state.connectionSessions]).toEqual([['b', 's2']]);
    expect(state.sessionMap).toEqual({ a: false, b: true });
  });
});
