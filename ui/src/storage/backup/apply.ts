// Merging a decrypted backup document into this device's data, kind by kind and
// in a fixed order. A failing step ends the merge with its error: the kinds
// before it stay merged and saved, the later ones untouched.
import type { AIModel, Connection, PortForwardRule, SSHKey } from '../../shell/records';
import { settingsStore } from '../../shell/settingsStore';
import { LOCAL_STORAGE_UPDATED_EVENT, SETTINGS_RESTORED_EVENT } from '../../shell/localStore';
import {
  AI_PREFIX,
  HISTORY_PREFIX,
  NOTES_PREFIX,
  OS_PREFIX,
  SNIPPETS_PREFIX,
  aiMessageOf,
  collectAiContexts,
  collectCommandHistory,
  collectNotes,
  collectSnippets,
  historyEntryOf,
  snippetOf,
  type AiContext,
  type ConnectionHistory,
  type ConnectionNotes,
  type ConnectionSnippets,
} from './collect';
import {
  mergeAiContexts,
  mergeAiModels,
  mergeCommandHistory,
  mergeConnections,
  mergeKeychain,
  mergeNotes,
  mergePortForwards,
  mergeSnippets,
} from './merge';

export interface RecordLists {
  connections: Connection[];
  keychain: SSHKey[];
  portForwards: PortForwardRule[];
}

/** What the merge writes through: the data store's lists and the AI model commands. */
export interface ApplyTarget {
  lists(): RecordLists;
  /** Saves the list and makes it the store's list; rejects with the save's error. */
  saveList<K extends keyof RecordLists>(name: K, list: RecordLists[K]): Promise<void>;
  loadModels(): Promise<AIModel[]>;
  saveModels(models: AIModel[]): Promise<void>;
}

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const recordsOf = <T>(value: unknown): T[] => listOf(value).filter(isObject) as T[];

// Incoming per-connection entries take the collectors' shape, so that the merged
// values are written in the same form as the local ones.
const incomingHistory = (doc: Loose): ConnectionHistory[] =>
  recordsOf<Loose>(doc.command_history).map((e) => ({
    connection_id: String(e.connection_id ?? ''),
    history: listOf(e.history).map(historyEntryOf),
  }));
const incomingNotes = (doc: Loose): ConnectionNotes[] =>
  recordsOf<Loose>(doc.notes)
    .filter((e) => typeof e.notes === 'string')
    .map((e) => ({ connection_id: String(e.connection_id ?? ''), notes: e.notes as string }));
const incomingSnippets = (doc: Loose): ConnectionSnippets[] =>
  recordsOf<Loose>(doc.snippets).map((e) => ({
    connection_id: String(e.connection_id ?? ''),
    snippets: listOf(e.snippets).map(snippetOf),
  }));
const incomingAiContexts = (doc: Loose): AiContext[] =>
  recordsOf<Loose>(doc.ai_contexts).map((e) => ({
    connection_id: String(e.connection_id ?? ''),
    messages: listOf(e.messages).map(aiMessageOf),
  }));

/** A local-storage write; a refused one (storage full) ends the merge. */
function store(key: string, value: string): void {
  window.localStorage.setItem(key, value);
}

async function restoreSettings(settings: Loose): Promise<void> {
  try {
    if (typeof settings.themeName === 'string') await settingsStore.setThemeName(settings.themeName);
    if (typeof settings.fontSize === 'number') await settingsStore.setFontSize(settings.fontSize);
    if (typeof settings.fontFamily === 'string') await settingsStore.setFontFamily(settings.fontFamily);
    if (typeof settings.notifications === 'boolean') await settingsStore.setNotificationsEnabled(settings.notifications);
    if (typeof settings.shareAlias === 'string') await settingsStore.setShareAlias(settings.shareAlias);
    window.dispatchEvent(new CustomEvent(SETTINGS_RESTORED_EVENT, { detail: settings }));
  } catch (error) {
    console.error('Failed to restore settings from backup:', error);
  }
}

export interface ApplyOptions {
  applySettings?: boolean;
}

/** Merges the document into the target; the caller keeps automatic backup off meanwhile. */
export async function applyBackupData(target: ApplyTarget, document: unknown, options: ApplyOptions = {}): Promise<void> {
  if (document === null || typeof document !== 'object') return;
  // A list passes: it is merged as a document that brings nothing.
  const doc = (Array.isArray(document) ? {} : document) as Loose;

  const lists = target.lists();
  await target.saveList('connections', mergeConnections(lists.connections, recordsOf(doc.connections)));
  await target.saveList('keychain', mergeKeychain(target.lists().keychain, recordsOf(doc.keychain)));
  await target.saveList('portForwards', mergePortForwards(target.lists().portForwards, recordsOf(doc.port_forwards)));

  const models = recordsOf<AIModel>(doc.ai_models);
  if (models.length > 0) {
    // A local list that cannot be read is never replaced by the backup's models alone.
    const local = await target.loadModels();
    await target.saveModels(mergeAiModels(local, models));
  }

  for (const entry of mergeCommandHistory(collectCommandHistory(), incomingHistory(doc))) {
    const written = entry.history.map((e) => ({ id: e.id, cmd: e.command, ts: Date.parse(e.timestamp) }));
    store(HISTORY_PREFIX + entry.connection_id, JSON.stringify(written));
  }
  for (const entry of mergeNotes(collectNotes(), incomingNotes(doc))) store(NOTES_PREFIX + entry.connection_id, entry.notes);
  for (const entry of mergeSnippets(collectSnippets(), incomingSnippets(doc))) {
    store(SNIPPETS_PREFIX + entry.connection_id, JSON.stringify(entry.snippets));
  }
  for (const entry of mergeAiContexts(collectAiContexts(), incomingAiContexts(doc))) {
    store(AI_PREFIX + entry.connection_id, JSON.stringify(entry.messages));
  }

  if (isObject(doc.os_types)) {
    for (const [id, os] of Object.entries(doc.os_types)) {
      // A detected OS on this device wins over the backup's.
      if (typeof os === 'string' && os !== '' && !window.localStorage.getItem(OS_PREFIX + id)) store(OS_PREFIX + id, os);
    }
  }

  if (options.applySettings && isObject(doc.settings)) await restoreSettings(doc.settings);

  window.dispatchEvent(new CustomEvent(LOCAL_STORAGE_UPDATED_EVENT));
}
