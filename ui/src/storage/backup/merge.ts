// How a restored or shared document joins what this device already holds. Every
// merge keeps an entry for each local one (the local record, or a newer incoming
// record in its place) and never deletes. "Newer" compares the `updated_at`
// texts: the incoming record wins only when its text is strictly greater.
import type { AIModel, Connection, PortForwardRule, SSHKey } from '../../shell/records';
import type { AiContext, ConnectionHistory, ConnectionNotes, ConnectionSnippets } from './collect';

const AI_MESSAGES_KEPT = 60;

type Identified = { id?: unknown; updated_at?: unknown };

const text = (value: unknown): string => (value === undefined || value === null ? '' : String(value));
const stampOf = (record: Identified): string => text(record.updated_at);
const newer = <T extends Identified>(local: T, incoming: T): T => (stampOf(incoming) > stampOf(local) ? incoming : local);

export function connectionIdentity(c: Partial<Connection>): string {
  return `${text(c.host).toLowerCase()}|${c.port ? c.port : 22}|${text(c.username).toLowerCase()}`;
}

export function keyIdentity(k: Partial<SSHKey>): string {
  const material = k.private_content || k.content || '';
  return `${text(k.name).toLowerCase()}|${material.length}|${material.slice(0, 32)}`;
}

export function ruleIdentity(r: Partial<PortForwardRule>): string {
  return [r.rule_type, r.connection_id, r.local_host || '127.0.0.1', r.local_port, r.remote_host, r.remote_port]
    .map(text)
    .join('|')
    .toLowerCase();
}

/**
 * The shared procedure of the three record lists: each local record is matched by
 * id, else by identity; a match marks the incoming id as taken. Incoming records
 * neither taken nor sharing a local identity are appended in incoming order.
 */
function mergeByIdentity<T extends Identified>(
  local: T[],
  incoming: T[],
  identity: (record: T) => string,
  firstById: boolean,
): T[] {
  const byId = new Map<string, T>();
  const byIdentity = new Map<string, T>();
  for (const record of incoming) {
    if (typeof record.id === 'string' && !(firstById && byId.has(record.id))) byId.set(record.id, record);
    byIdentity.set(identity(record), record);
  }
  const taken = new Set<unknown>();
  const merged = local.map((record) => {
    const match = (typeof record.id === 'string' ? byId.get(record.id) : undefined) ?? byIdentity.get(identity(record));
    if (!match) return record;
    taken.add(match.id);
    return newer(record, match);
  });
  const localIdentities = new Set(local.map(identity));
  for (const record of incoming) {
    if (!taken.has(record.id) && !localIdentities.has(identity(record))) merged.push(record);
  }
  return merged;
}

export const mergeConnections = (local: Connection[], incoming: Connection[]) =>
  mergeByIdentity(local, incoming, connectionIdentity, false);
export const mergeKeychain = (local: SSHKey[], incoming: SSHKey[]) => mergeByIdentity(local, incoming, keyIdentity, true);
export const mergePortForwards = (local: PortForwardRule[], incoming: PortForwardRule[]) =>
  mergeByIdentity(local, incoming, ruleIdentity, false);

export function mergeAiModels(local: AIModel[], incoming: AIModel[]): AIModel[] {
  const merged = [...local];
  for (const model of incoming) {
    const at = merged.findIndex((m) => m.id === model.id);
    if (at < 0) merged.push(model);
    else merged[at] = newer(merged[at]!, model);
  }
  return merged;
}

/** Per connection: `add` puts the incoming entry's items into the local one; new connections are appended. */
function mergePerConnection<T extends { connection_id: string }>(
  local: T[],
  incoming: T[],
  add: (local: T, incoming: T) => T,
  fresh: (incoming: T) => T = (entry) => entry,
): T[] {
  const merged = [...local];
  for (const entry of incoming) {
    const at = merged.findIndex((m) => m.connection_id === entry.connection_id);
    if (at < 0) merged.push(fresh(entry));
    else merged[at] = add(merged[at]!, entry);
  }
  return merged;
}

/** Appends the items whose key the list does not hold yet, in incoming order. */
function appendNew<T>(list: T[], more: T[], keyOf: (item: T) => unknown): T[] {
  const seen = new Set(list.map(keyOf));
  const result = [...list];
  for (const item of more) {
    const key = keyOf(item);
    if (seen.has(key)) continue;
    seen.add(key);
    result.push(item);
  }
  return result;
}

export const mergeCommandHistory = (local: ConnectionHistory[], incoming: ConnectionHistory[]) =>
  mergePerConnection(local, incoming, (l, i) => ({ ...l, history: appendNew(l.history, i.history, (e) => e.command) }));

export const mergeNotes = (local: ConnectionNotes[], incoming: ConnectionNotes[]) =>
  mergePerConnection(local, incoming, (l, i) => (i.notes.length > l.notes.length ? { ...l, notes: i.notes } : l));

export const mergeSnippets = (local: ConnectionSnippets[], incoming: ConnectionSnippets[]) =>
  mergePerConnection(local, incoming, (l, i) => ({
    ...l,
    snippets: appendNew(l.snippets, i.snippets, (s) => `${s.label}\u0000${s.script}`),
  }));

export const mergeAiContexts = (local: AiContext[], incoming: AiContext[]) =>
  mergePerConnection(
    local,
    incoming,
    (l, i) => ({ ...l, messages: appendNew(l.messages, i.messages, (m) => m.id).slice(-AI_MESSAGES_KEPT) }),
    (i) => ({ ...i, messages: i.messages.slice(-AI_MESSAGES_KEPT) }),
  );
