// What only the interface holds, gathered from local storage for a backup, and
// the same shaping applied to what a restore brings in. Lengths and cuts count
// UTF-16 units, as the web platform does.
import { settingsStore } from '../../shell/settingsStore';

export const HISTORY_PREFIX = 'conn:history:';
export const NOTES_PREFIX = 'conn:notes:';
export const SNIPPETS_PREFIX = 'conn:snippets:';
export const AI_PREFIX = 'conn:ai:history:';
export const OS_PREFIX = 'conn:os:';

const AI_MESSAGES_KEPT = 60;
const AI_CONTENT_LIMIT = 4000;

export interface HistoryEntry {
  id: string;
  command: string;
  timestamp: string;
}
export interface ConnectionHistory {
  connection_id: string;
  history: HistoryEntry[];
}
export interface ConnectionNotes {
  connection_id: string;
  notes: string;
}
export interface Snippet {
  id: string;
  label: string;
  script: string;
  created_at: string;
}
export interface ConnectionSnippets {
  connection_id: string;
  snippets: Snippet[];
}
export interface AiContextMessage {
  id: string;
  role: string;
  content: string;
  hasOutput: boolean;
}
export interface AiContext {
  connection_id: string;
  messages: AiContextMessage[];
}
export interface BackupSettings {
  themeName: string;
  fontSize: number;
  fontFamily: string;
  notifications: boolean;
  shareAlias: string;
}

export interface FrontendData {
  commandHistory: ConnectionHistory[];
  notes: ConnectionNotes[];
  snippets: ConnectionSnippets[];
  aiContexts: AiContext[];
  osTypes: Record<string, string>;
  settings: BackupSettings | Record<string, never>;
}

type Loose = Record<string, unknown>;

const newId = () => crypto.randomUUID();
const present = (value: unknown) => value !== undefined && value !== null && value !== '';
const first = (...values: unknown[]) => values.find(present);
const asObject = (value: unknown): Loose => (value && typeof value === 'object' ? (value as Loose) : {});

/** The ISO text of a time given as milliseconds or a date text; throws on an invalid one. */
function isoOf(time: unknown): string {
  return new Date(time as string | number).toISOString();
}

export function historyEntryOf(raw: unknown): HistoryEntry {
  const entry = asObject(raw);
  const time = first(entry.timestamp, entry.ts);
  return {
    id: String(first(entry.id) ?? newId()),
    command: String(first(entry.command, entry.cmd) ?? ''),
    timestamp: time === undefined ? new Date().toISOString() : isoOf(time),
  };
}

export function snippetOf(raw: unknown): Snippet {
  const s = asObject(raw);
  return {
    id: String(first(s.id) ?? newId()),
    label: String(s.label ?? ''),
    script: String(s.script ?? ''),
    created_at: String(first(s.created_at) ?? new Date().toISOString()),
  };
}

export function aiMessageOf(raw: unknown): AiContextMessage {
  const m = asObject(raw);
  const role = m.role === 'assistant' || m.role === 'system' ? m.role : 'user';
  let content: string;
  if (typeof m.content === 'string') {
    content = m.content.length > AI_CONTENT_LIMIT ? m.content.slice(0, AI_CONTENT_LIMIT) + '\n…(truncated)' : m.content;
  } else {
    content = m.content === undefined || m.content === null ? '' : String(m.content);
  }
  return { id: String(first(m.id) ?? newId()), role, content, hasOutput: m.hasOutput === true };
}

export const lastAiMessages = (list: unknown[]) => list.slice(-AI_MESSAGES_KEPT).map(aiMessageOf);

/** Every local-storage key with the prefix, as [the rest of the key, its non-empty value]. */
function* entriesWith(prefix: string): Generator<[string, string]> {
  const storage = window.localStorage;
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (key !== null && key.startsWith(prefix)) keys.push(key);
  }
  for (const key of keys) {
    const value = storage.getItem(key);
    if (value) yield [key.slice(prefix.length), value];
  }
}

/** Runs a collector; a failure of the walk itself keeps what was gathered so far. */
function gather<T>(failure: string, into: T, walk: (into: T) => void): T {
  try {
    walk(into);
  } catch (error) {
    console.error(failure, error);
  }
  return into;
}

function parsedList(value: string): unknown[] | null {
  const parsed: unknown = JSON.parse(value);
  return Array.isArray(parsed) ? parsed : null;
}

export const collectCommandHistory = (): ConnectionHistory[] =>
  gather('Error collecting command history:', [] as ConnectionHistory[], (out) => {
    for (const [connection_id, value] of entriesWith(HISTORY_PREFIX)) {
      try {
        const list = parsedList(value);
        if (list) out.push({ connection_id, history: list.map(historyEntryOf) });
      } catch (error) {
        console.warn(`Failed to parse command history for connection ${connection_id}:`, error);
      }
    }
  });

export const collectNotes = (): ConnectionNotes[] =>
  gather('Error collecting notes:', [] as ConnectionNotes[], (out) => {
    for (const [connection_id, notes] of entriesWith(NOTES_PREFIX)) {
      if (notes.trim() !== '') out.push({ connection_id, notes });
    }
  });

export const collectSnippets = (): ConnectionSnippets[] =>
  gather('Error collecting snippets:', [] as ConnectionSnippets[], (out) => {
    for (const [connection_id, value] of entriesWith(SNIPPETS_PREFIX)) {
      try {
        const list = parsedList(value);
        if (list) out.push({ connection_id, snippets: list.map(snippetOf) });
      } catch (error) {
        console.warn(`Failed to parse snippets for connection ${connection_id}:`, error);
      }
    }
  });

export const collectAiContexts = (): AiContext[] =>
  gather('Error collecting AI contexts:', [] as AiContext[], (out) => {
    for (const [connection_id, value] of entriesWith(AI_PREFIX)) {
      try {
        const list = parsedList(value);
        if (list && list.length > 0) out.push({ connection_id, messages: lastAiMessages(list) });
      } catch (error) {
        console.warn(`Failed to parse AI context for ${connection_id}:`, error);
      }
    }
  });

export const collectOsTypes = (): Record<string, string> =>
  gather('Error collecting OS types:', {} as Record<string, string>, (out) => {
    for (const [id, os] of entriesWith(OS_PREFIX)) out[id] = os;
  });

export async function collectSettings(): Promise<BackupSettings | Record<string, never>> {
  try {
    const [themeName, fontSize, fontFamily, notifications, shareAlias] = await Promise.all([
      settingsStore.getThemeName(),
      settingsStore.getFontSize(),
      settingsStore.getFontFamily(),
      settingsStore.getNotificationsEnabled(),
      settingsStore.getShareAlias(),
    ]);
    return { themeName, fontSize, fontFamily, notifications, shareAlias };
  } catch (error) {
    console.error('Error collecting settings:', error);
    return {};
  }
}

export async function collectFrontendData(): Promise<FrontendData> {
  const commandHistory = collectCommandHistory();
  const notes = collectNotes();
  const snippets = collectSnippets();
  const aiContexts = collectAiContexts();
  const osTypes = collectOsTypes();
  const settings = await collectSettings();
  return { commandHistory, notes, snippets, aiContexts, osTypes, settings };
}
