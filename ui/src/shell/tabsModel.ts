// Terminal tab bookkeeping of the main layout, as pure state transitions.
import type { Connection } from './records';

export interface TerminalTab {
  id: string;
  connection: Connection;
  autoConnect: boolean;
  isLocal?: boolean;
  sessionId?: string | null;
}

export interface TabsState {
  tabs: TerminalTab[];
  activeIndex: number;
}

export const emptyTabs: TabsState = { tabs: [], activeIndex: 0 };

export function localConnection(id: string): Connection {
  return { id, name: 'Local Terminal', host: 'localhost', port: 0, username: '', created_at: '', updated_at: '' };
}

export function newLocalTabId(): string {
  return 'local-' + crypto.randomUUID();
}

/** Focuses the connection's tab (at most one per connection) or appends one. */
export function openTab(state: TabsState, connection: Connection | null, connect = false): TabsState {
  if (!connection) return state;
  const index = state.tabs.findIndex((tab) => tab.id === connection.id);
  if (index >= 0) {
    const existing = state.tabs[index]!;
    const tabs =
      connect && !existing.autoConnect
        ? state.tabs.map((tab, i) => (i === index ? { ...tab, autoConnect: true } : tab))
        : state.tabs;
    return { tabs, activeIndex: index };
  }
  const tabs = [...state.tabs, { id: connection.id, connection, autoConnect: connect }];
  return { tabs, activeIndex: tabs.length - 1 };
}

export function openLocalTab(state: TabsState, id: string): TabsState {
  const tabs = [...state.tabs, { id, connection: localConnection(id), autoConnect: true, isLocal: true }];
  return { tabs, activeIndex: tabs.length - 1 };
}

/** Removes a tab by id from the list as it stands; the active index only moves when it falls off the end. */
export function removeTab(state: TabsState, id: string): TabsState {
  const tabs = state.tabs.filter((tab) => tab.id !== id);
  if (tabs.length === state.tabs.length) return state;
  const activeIndex = state.activeIndex >= tabs.length ? tabs.length - 1 : state.activeIndex;
  return { tabs, activeIndex };
}

export function setTabSession(state: TabsState, id: string, sessionId: string | null): TabsState {
  if (!state.tabs.some((tab) => tab.id === id)) return state;
  return { ...state, tabs: state.tabs.map((tab) => (tab.id === id ? { ...tab, sessionId } : tab)) };
}

export function activate(state: TabsState, index: number): TabsState {
  return index === state.activeIndex || index < 0 || index >= state.tabs.length ? state : { ...state, activeIndex: index };
}

export interface SessionsState {
  connectionSessions: Map<string, string>;
  sessionMap: Record<string, boolean>;
}

export const emptySessions: SessionsState = { connectionSessions: new Map(), sessionMap: {} };

export function recordSession(state: SessionsState, connectionId: string, sessionId: string | null): SessionsState {
  const live = typeof sessionId === 'string' && sessionId !== '';
  const connectionSessions = new Map(state.connectionSessions);
  if (live) connectionSessions.set(connectionId, sessionId);
  else connectionSessions.delete(connectionId);
  return { connectionSessions, sessionMap: { ...state.sessionMap, [connectionId]: live } };
}
