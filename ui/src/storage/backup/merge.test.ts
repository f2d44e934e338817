import { describe, expect, it } from 'vitest';
import type { AIModel, Connection, PortForwardRule, SSHKey } from '../../shell/records';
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

const T1 = '2024-01-01T00:00:00.000Z';
const T2 = '2024-06-01T00:00:00.000Z';

const conn = (over: Partial<Connection>): Connection =>
  ({ id: 'l', name: 'n', host: 'h.example', port: 22, username: 'root', created_at: T1, updated_at: T1, ...over }) as Connection;
const key = (over: Partial<SSHKey>): SSHKey => ({ id: 'k', name: 'Key', created_at: T1, updated_at: T1, ...over }) as SSHKey;
const rule = (over: Partial<PortForwardRule>): PortForwardRule =>
  ({
    id: 'r',
    name: 'r',
    rule_type: 'local',
    connection_id: 'c1',
    local_host: '127.0.0.1',
    local_port: 8080,
    remote_host: 'db',
    remote_port: 5432,
    created_at: T1,
    updated_at: T1,
    ...over,
  }) as PortForwardRule;

describe('mergeConnections', () => {
  it.each([
    ['same identity in other case, older: dropped', conn({ id: 'in', host: 'H.EXAMPLE', username: 'ROOT', updated_at: '2023' }), ['l'], 'n'],
    ['same identity, newer: takes the place with its id', conn({ id: 'in', host: 'H.example', name: 'new', updated_at: T2 }), ['in'], 'new'],
    ['no port locally equals port 22', conn({ id: 'in', name: 'new', updated_at: T2 }), ['in'], 'new'],
    ['equal updated_at keeps the local record', conn({ id: 'l', name: 'same time', updated_at: T1 }), ['l'], 'n'],
    ['same id, other identity, newer: replaces', conn({ id: 'l', host: 'moved.example', name: 'moved', updated_at: T2 }), ['l'], 'moved'],
    ['other identity and id: appended', conn({ id: 'in', host: 'other.example', name: 'other' }), ['l', 'in'], 'n'],
  ])('%s', (_label, incoming, ids, firstName) => {
    const local = conn({ port: undefined as unknown as number });
    const merged = mergeConnections([local], [incoming]);
    expect(merged.map((c) => c.id)).toEqual(ids);
    expect(merged[0]!.name).toBe(firstName);
  });

  it('a port of 0 counts as 22, and of several incoming matches the last one is used', () => {
    const merged = mergeConnections(
      [conn({ port: 0 })],
      [conn({ id: 'a', name: 'first', updated_at: T2 }), conn({ id: 'b', name: 'last', updated_at: T2 })],
    );
    // "a" was not taken, but its identity is a local one: not appended.
    expect(merged.map((c) => c.name)).toEqual(['last']);
  });

  it('keeps every local record and the order of the local list', () => {
    const local = [conn({ id: 'x', host: 'x' }), conn({ id: 'y', host: 'y' })];
    expect(mergeConnections(local, []).map((c) => c.id)).toEqual(['x', 'y']);
  });
});

describe('mergeKeychain', () => {
  const pem = '-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA';
  it.each([
    ['same name in other case and same material: one key', key({ id: 'in', name: 'KEY', private_content: pem }), 1],
    ['same name and first 32 characters, other length: two keys', key({ id: 'in', private_content: pem + 'more' }), 2],
    ['content stands in for a missing private_content', key({ id: 'in', private_content: null, content: pem }), 1],
  ])('%s', (_label, incoming, count) => {
    expect(mergeKeychain([key({ private_content: pem })], [incoming])).toHaveLength(count);
  });

  it('matches by id with the first incoming record of that id', () => {
    const merged = mergeKeychain(
      [key({ name: 'a', content: 'x' })],
      [key({ name: 'first', content: 'y', updated_at: T2 }), key({ name: 'second', content: 'z', updated_at: T2 })],
    );
    // The second shares the taken id, so it is not appended either.
    expect(merged.map((k) => k.name)).toEqual(['first']);
  });
});

describe('mergePortForwards', () => {
  it.each([
    ['no local_host equals 127.0.0.1', rule({ id: 'in', updated_at: T2, name: 'new' }), ['in']],
    ['case of the fields does not matter', rule({ id: 'in', rule_type: 'LOCAL', remote_host: 'DB' }), ['r']],
    ['another port is another rule', rule({ id: 'in', local_port: 8081 }), ['r', 'in']],
  ])('%s', (_label, incoming, ids) => {
    expect(mergePortForwards([rule({ local_host: null })], [incoming]).map((r) => r.id)).toEqual(ids);
  });
});

describe('mergeAiModels', () => {
  const model = (id: string, updated_at: string, display_name: string) =>
    ({ id, api_format: 'openai', request_url: 'u', model_id: 'm', display_name, created_at: T1, updated_at }) as AIModel;
  it('replaces by id only when newer and appends new ids', () => {
    const merged = mergeAiModels(
      [model('a', T1, 'local a'), model('b', T2, 'local b')],
      [model('a', T2, 'new a'), model('b', T1, 'old b'), model('c', T1, 'c')],
    );
    expect(merged.map((m) => m.display_name)).toEqual(['new a', 'local b', 'c']);
  });
});

describe('per-connection merges', () => {
  it('adds history entries only for commands not present yet, whatever their id', () => {
    const local = [{ connection_id: 'id:1', history: [{ id: 'h1', command: 'ls', timestamp: T1 }] }];
    const incoming = [
      { connection_id: 'id:1', history: [{ id: 'other', command: 'ls', timestamp: T2 }, { id: 'h2', command: 'pwd', timestamp: T2 }] },
      { connection_id: 'id:2', history: [{ id: 'h3', command: 'ls', timestamp: T2 }] },
    ];
    const merged = mergeCommandHistory(local, incoming);
    expect(merged.map((e) => [e.connection_id, e.history.map((h) => h.command)])).toEqual([
      ['id:1', ['ls', 'pwd']],
      ['id:2', ['ls']],
    ]);
  });

  it.each([
    ['longer incoming notes replace', 'abc', 'abcd', 'abcd'],
    ['notes of equal length keep the local text', 'abc', 'xyz', 'abc'],
    ['shorter incoming notes are dropped', 'abcd', 'x', 'abcd'],
  ])('%s', (_label, local, incoming, result) => {
    expect(mergeNotes([{ connection_id: 'c', notes: local }], [{ connection_id: 'c', notes: incoming }])).toEqual([
      { connection_id: 'c', notes: result },
    ]);
  });

  it('a snippet is new when its label and script together are new', () => {
    const s = (id: string, label: string, script: string) => ({ id, label, script, created_at: T1 });
    const merged = mergeSnippets(
      [{ connection_id: 'c', snippets: [s('1', 'a', 'b')] }],
      // "a" + "b" and "ab" + "" would collide without the separator.
      [{ connection_id: 'c', snippets: [s('2', 'a', 'b'), s('3', 'ab', ''), s('4', 'a', 'c')] }],
    );
    expect(merged[0]!.snippets.map((x) => x.id)).toEqual(['1', '3', '4']);
  });

  it('50 local and 30 new AI messages end with the last 60 of the 80', () => {
    const msg = (id: string) => ({ id, role: 'user', content: id, hasOutput: false });
    const local = Array.from({ length: 50 }, (_, i) => msg('l' + i));
    const incoming = [msg('l0'), ...Array.from({ length: 30 }, (_, i) => msg('n' + i))];
    const [merged] = mergeAiContexts([{ connection_id: 'c', messages: local }], [{ connection_id: 'c', messages: incoming }]);
    expect(merged!.messages).toHaveLength(60);
    expect(merged!.messages[0]!.id).toBe('l20');
    expect(merged!.messages.at(-1)!.id).toBe('n29');
    const [fresh] = mergeAiContexts([], [{ connection_id: 'd', messages: [...local, ...incoming] }]);
    expect(fresh!.messages).toHaveLength(60);
  });
});
