// The side panel's per-connection lists for one terminal view. The view owns
// one instance for its whole life, so history keeps being recorded while the
// panel is closed, and the panel reads it through `subscribe`/`getSnapshot`.
import { useEffect, useState } from 'react';
import { LOCAL_STORAGE_UPDATED_EVENT } from '../../shell/localStore';
import {
  EMPTY_PANEL,
  HISTORY_PREFIX,
  NOTES_PREFIX,
  SNIPPETS_PREFIX,
  readPanel,
  serializeHistory,
  withCommand,
  type HistoryEntry,
  type PanelSnapshot,
  type Snippet,
} from './panelStorage';

export type { HistoryEntry, PanelSnapshot, Snippet } from './panelStorage';

function store(write: () => void, failure: string): void {
  try {
    write();
  } catch (error) {
    console.warn(failure, error);
  }
}

export class PanelData {
  private snapshot: PanelSnapshot = EMPTY_PANEL;
  private readonly listeners = new Set<() => void>();

  constructor(private connKey: string | null) {
    this.loadPanelData();
  }

  readonly getSnapshot = (): PanelSnapshot => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setConnKey(connKey: string | null): void {
    if (connKey === this.connKey) return;
    this.connKey = connKey;
    this.loadPanelData();
  }

  /** Rereads all three lists of the current connection. */
  loadPanelData(): void {
    let next = EMPTY_PANEL;
    if (this.connKey !== null) {
      try {
        next = readPanel(this.connKey);
      } catch (error) {
        console.warn('Error loading sidebar data:', error);
      }
    }
    this.update(next);
  }

  addHistoryEntry(command: string): void {
    if (this.connKey === null) return;
    const history = withCommand(this.snapshot.history, command);
    if (history) this.setHistory(history);
  }

  deleteHistoryEntry(id: string): void {
    this.setHistory(this.snapshot.history.filter((entry) => entry.id !== id));
  }

  clearHistory(): void {
    this.update({ ...this.snapshot, history: [] });
    const key = this.connKey;
    if (key !== null) store(() => window.localStorage.removeItem(HISTORY_PREFIX + key), 'Error saving command history:');
  }

  saveNotes(notes: string): void {
    this.update({ ...this.snapshot, notes });
    const key = this.connKey;
    if (key !== null) store(() => window.localStorage.setItem(NOTES_PREFIX + key, notes), 'Error saving notes:');
  }

  saveSnippets(snippets: Snippet[]): void {
    this.update({ ...this.snapshot, snippets });
    const key = this.connKey;
    if (key !== null) {
      store(() => window.localStorage.setItem(SNIPPETS_PREFIX + key, JSON.stringify(snippets)), 'Error saving snippets:');
    }
  }

  /**
   * Reloads on another window's change of a history or notes key and after a
   * restore wrote merged data back. Returns the disposer.
   */
  watch(): () => void {
    const onStorage = (event: StorageEvent) => {
      if (event.key?.startsWith(HISTORY_PREFIX) || event.key?.startsWith(NOTES_PREFIX)) this.loadPanelData();
    };
    const onUpdated = () => this.loadPanelData();
    window.addEventListener('storage', onStorage);
    window.addEventListener(LOCAL_STORAGE_UPDATED_EVENT, onUpdated);
    return () => {
      window.removeEventListener('storage', onStorage);
      window.removeEventListener(LOCAL_STORAGE_UPDATED_EVENT, onUpdated);
    };
  }

  private setHistory(history: HistoryEntry[]): void {
    // The list in memory stands even when storing it fails.
    this.update({ ...this.snapshot, history });
    const key = this.connKey;
    if (key !== null) {
      store(() => window.localStorage.setItem(HISTORY_PREFIX + key, serializeHistory(history)), 'Error saving command history:');
    }
  }

  private update(next: PanelSnapshot): void {
    this.snapshot = next;
    for (const listener of [...this.listeners]) listener();
  }
}

/** One `PanelData` per view, following the view's connection key and the storage events. */
export function usePanelData(connKey: string | null): PanelData {
  const [data] = useState(() => new PanelData(connKey));
  useEffect(() => data.setConnKey(connKey), [data, connKey]);
  useEffect(() => data.watch(), [data]);
  return data;
}
