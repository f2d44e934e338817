// Stored forms of a connection's side-panel data in the web view's local
// storage: "conn:history:", "conn:notes:" and "conn:snippets:" + connKey.

export const HISTORY_PREFIX = 'conn:history:';
export const NOTES_PREFIX = 'conn:notes:';
export const SNIPPETS_PREFIX = 'conn:snippets:';
export const HISTORY_LIMIT = 100;

export interface HistoryEntry {
  id: string;
  command: string;
  timestamp: Date;
}

export interface Snippet {
  id: string;
  label: string;
  script: string;
  created_at: string;
}

export interface PanelSnapshot {
  history: HistoryEntry[];
  notes: string;
  snippets: Snippet[];
}

export const EMPTY_PANEL: PanelSnapshot = Object.freeze({ history: [], notes: '', snippets: [] }) as PanelSnapshot;

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (value === undefined || value === null ? '' : String(value));

function timeOr(value: unknown, now: number): Date {
  if (value === undefined || value === null || value === '') return new Date(now);
  const date = new Date(value as string | number);
  // An unreadable stored time would render as "Invalid Date" and be written back as null.
  return Number.isNaN(date.getTime()) ? new Date(now) : date;
}

/**
 * Reads a stored history in any of its forms: plain texts, {id, cmd, ts} and
 * older {id, command, timestamp} objects. Anything but an array is no history.
 */
export function parseHistory(value: unknown, now = Date.now()): HistoryEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: HistoryEntry[] = [];
  value.forEach((element: unknown, index) => {
    if (typeof element === 'string') {
      entries.push({ id: `${now}-${index}`, command: element, timestamp: new Date(now) });
    } else if (isObject(element) && 'cmd' in element) {
      entries.push({
        id: element.id ? text(element.id) : `${text(element.ts) || now}-${index}`,
        command: text(element.cmd),
        timestamp: timeOr(element.ts, now),
      });
    } else if (isObject(element)) {
      entries.push({
        id: element.id ? text(element.id) : `${now}-${index}`,
        command: text(element.command),
        timestamp: timeOr(element.timestamp, now),
      });
    }
  });
  return entries;
}

export function serializeHistory(history: readonly HistoryEntry[]): string {
  return JSON.stringify(history.map((entry) => ({ id: entry.id, cmd: entry.command, ts: entry.timestamp.getTime() })));
}

/** Snippets as stored; text that is not a JSON array is an empty list. */
export function parseSnippets(raw: string | null): Snippet[] {
  if (raw === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).map((element) => ({
    ...element,
    // Edits and deletes go by id, so a snippet stored without one gets one.
    id: element.id ? text(element.id) : crypto.randomUUID(),
    label: text(element.label),
    script: text(element.script),
    created_at: text(element.created_at),
  }));
}

/**
 * The history with `command` put first, unless some entry already holds it
 * (an old command keeps its place). Null when nothing changes.
 */
export function withCommand(history: readonly HistoryEntry[], command: string, now = Date.now()): HistoryEntry[] | null {
  const trimmed = command.trim();
  if (trimmed === '' || history.some((entry) => entry.command === trimmed)) return null;
  // Entries are deleted by id: two lines entered in the same millisecond (a
  // pasted script) must not share one, so the id moves on to the next free value.
  let id = now;
  while (history.some((entry) => entry.id === String(id))) id += 1;
  return [{ id: String(id), command: trimmed, timestamp: new Date(now) }, ...history].slice(0, HISTORY_LIMIT);
}

/** Reads all three lists. A history that is not valid JSON throws, failing the whole load. */
export function readPanel(connKey: string): PanelSnapshot {
  const storage = window.localStorage;
  const rawHistory = storage.getItem(HISTORY_PREFIX + connKey);
  return {
    history: rawHistory === null ? [] : parseHistory(JSON.parse(rawHistory)),
    notes: storage.getItem(NOTES_PREFIX + connKey) ?? '',
    snippets: parseSnippets(storage.getItem(SNIPPETS_PREFIX + connKey)),
  };
}

export interface SnippetDraft {
  label: string;
  script: string;
}

export const isCompleteDraft = (draft: SnippetDraft) => draft.label.trim() !== '' && draft.script.trim() !== '';

/**
 * The list after saving a draft: an edit keeps the snippet's id and place, a
 * new one is appended. The label is trimmed, the script kept exactly as typed.
 * Null for an incomplete draft.
 */
export function withSnippet(
  snippets: readonly Snippet[],
  draft: SnippetDraft,
  editingId: string | null,
  now = new Date(),
): Snippet[] | null {
  if (!isCompleteDraft(draft)) return null;
  const fields = { label: draft.label.trim(), script: draft.script, created_at: now.toISOString() };
  if (editingId !== null) {
    return snippets.map((snippet) => (snippet.id === editingId ? { ...snippet, ...fields } : snippet));
  }
  return [...snippets, { id: crypto.randomUUID(), ...fields }];
}
