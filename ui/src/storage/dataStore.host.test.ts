import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { storageApi } from '../shell/api';
import type { Connection, SSHKey } from '../shell/records';
import { DataStore } from './dataStore';
import { deferred } from '../test/deferred';

const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const stored = (id: string, name: string): Connection => ({
  id,
  name,
  host: `${id}.example`,
  port: 22,
  username: 'root',
  password: 'pw',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
});

const fields = (name: string) => ({ name, host: 'h.example', port: 22, username: 'me' });

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const savedConnections = () => host.callsOf('storage_save_connections').map((a) => a!.connections as Connection[]);

let onDisk: { connections: Connection[]; keychain: SSHKey[]; rules: unknown[] };

function serveFiles() {
  host.on('storage_load_connections', () => onDisk.connections);
  host.on('storage_load_keychain', () => onDisk.keychain);
  host.on('storage_load_port_forwards', () => onDisk.rules);
  host.on('storage_save_connections', (a) => void (onDisk.connections = a.connections as Connection[]));
  host.on('storage_save_keychain', (a) => void (onDisk.keychain = a.keychain as SSHKey[]));
  host.on('storage_save_port_forwards', (a) => void (onDisk.rules = a.rules as unknown[]));
}

async function loadedStore() {
  const store = new DataStore(storageApi);
  await store.start();
  return store;
}

beforeEach(() => {
  host.reset();
  onDisk = { connections: [stored('c1', 'one')], keychain: [], rules: [] };
  serveFiles();
});

describe('loading', () => {
  it('loads the three lists at once and ends loading', async () => {
    const connections = deferred<Connection[]>();
    host.on('storage_load_connections', () => connections.promise);
    const store = new DataStore(storageApi);
    expect(store.getSnapshot().loading).toBe(true);
    const started = store.start();
    await flush();
    // All three are asked before any has answered.
    expect(host.calls.map((c) => c.cmd)).toEqual([
      'storage_load_connections',
      'storage_load_keychain',
      'storage_load_port_forwards',
    ]);
    expect(store.getSnapshot().loading).toBe(true);
    connections.resolve([stored('c9', 'nine')]);
    await started;
    expect(store.getSnapshot()).toMatchObject({ connections: [stored('c9', 'nine')], loading: false, error: null });
  });

  it('takes a null rule list as an empty one', async () => {
    host.on('storage_load_port_forwards', () => null);
    const store = await loadedStore();
    expect(store.getSnapshot().portForwards).toEqual([]);
    expect(store.getSnapshot().error).toBeNull();
  });

  it.each([
    ['storage_load_connections', 'Failed to parse encrypted data: bad', 'Failed to load data'],
    ['storage_load_keychain', 'Failed to deserialize data: x', 'Failed to load data'],
    ['storage_load_port_forwards', new Error('disk gone'), 'disk gone'],
  ])('a failure of %s sets the error and keeps the lists', async (cmd, cause, shown) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await loadedStore();
    host.on(cmd, () => {
      throw cause;
    });
    onDisk.connections = [stored('c2', 'two')];
    await store.refreshData();
    expect(store.getSnapshot()).toMatchObject({ connections: [stored('c1', 'one')], loading: false, error: shown });
    expect(errors).toHaveBeenCalledWith('Failed to load data:', cause);
  });

  it('clears the error when a load starts', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_load_keychain', () => {
      throw 'broken';
    });
    const store = await loadedStore();
    expect(store.getSnapshot().error).toBe('Failed to load data');
    const keychain = deferred<SSHKey[]>();
    host.on('storage_load_keychain', () => keychain.promise);
    const again = store.refreshData();
    expect(store.getSnapshot()).toMatchObject({ error: null, loading: true });
    keychain.resolve([]);
    await again;
    expect(store.getSnapshot()).toMatchObject({ error: null, loading: false });
  });
});

describe('after a failed load', () => {
  it.each([
    ['connections', 'storage_load_connections', 'connections'],
    ['keychain', 'storage_load_keychain', 'keychain'],
    ['rules', 'storage_load_port_forwards', 'rules'],
  ])('refuses to save any list over unread %s until a load succeeds', async (_what, cmd) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on(cmd, () => {
      throw 'Failed to decrypt data: tag mismatch';
    });
    const store = await loadedStore();
    await expect(store.addConnection(fields('new'))).rejects.toBe('Failed to decrypt data: tag mismatch');
    await expect(store.addKey({ name: 'k' })).rejects.toBe('Failed to decrypt data: tag mismatch');
    await expect(
      store.addPortForward({ name: 'r', rule_type: 'local', connection_id: 'c1' }),
    ).rejects.toBe('Failed to decrypt data: tag mismatch');
    expect(host.calls.filter((c) => c.cmd.startsWith('storage_save_'))).toEqual([]);
    expect(errors).toHaveBeenCalledWith('Failed to save connections:', 'Failed to decrypt data: tag mismatch');
    expect(onDisk.connections).toEqual([stored('c1', 'one')]);

    serveFiles();
    await store.refreshData();
    await store.addConnection(fields('new'));
    expect(onDisk.connections.map((c) => c.name)).toEqual(['one', 'new']);
  });

  it('a change made while the first load is running waits for it', async () => {
    const connections = deferred<Connection[]>();
    host.on('storage_load_connections', () => connections.promise);
    const store = new DataStore(storageApi);
    void store.start();
    const added = store.addConnection(fields('new'));
    await flush();
    expect(savedConnections()).toEqual([]);
    connections.resolve([stored('c1', 'one')]);
    await added;
    expect(onDisk.connections.map((c) => c.name)).toEqual(['one', 'new']);
  });
});

describe('connection changes', () => {
  it('a new record gets a fresh id and equal times, whatever the fields carry', async () => {
    const store = await loadedStore();
    await store.addConnection({ ...fields('new'), id: 'given', created_at: 'then', updated_at: 'later' });
    const [, added] = store.getSnapshot().connections;
    expect(added!.id).toMatch(UUID);
    expect(added!.created_at).toMatch(ISO);
    expect(added!.updated_at).toBe(added!.created_at);
    expect(added).toMatchObject(fields('new'));
    expect(savedConnections()).toEqual([[stored('c1', 'one'), added]]);
  });

  it('changes the list only after the save succeeded', async () => {
    const store = await loadedStore();
    const save = deferred();
    host.on('storage_save_connections', () => save.promise);
    const added = store.addConnection(fields('new'));
    await flush();
    expect(savedConnections()).toHaveLength(1);
    expect(store.getSnapshot().connections).toHaveLength(1);
    save.resolve(null);
    await added;
    expect(store.getSnapshot().connections).toHaveLength(2);
  });

  it('two quick edits are both saved, the second on top of the first', async () => {
    const store = await loadedStore();
    const first = deferred();
    host.on('storage_save_connections', () => first.promise);
    const a = store.addConnection(fields('a'));
    const b = store.updateConnection('c1', { name: 'renamed' });
    await flush();
    // The second waits for the first save to answer.
    expect(savedConnections()).toHaveLength(1);
    serveFiles();
    first.resolve(null);
    await Promise.all([a, b]);
    const names = (list: Connection[]) => list.map((c) => c.name);
    expect(savedConnections().map(names)).toEqual([['one', 'a'], ['renamed', 'a']]);
    expect(names(store.getSnapshot().connections)).toEqual(['renamed', 'a']);
  });

  it('a failed save rejects with the back-end text and leaves the list as it was', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await loadedStore();
    let refused = false;
    host.on('storage_save_connections', (a) => {
      if (!refused) {
        refused = true;
        throw 'Failed to write file: No space left on device';
      }
      onDisk.connections = a.connections as Connection[];
    });
    const failing = store.addConnection(fields('lost'));
    const next = store.addConnection(fields('kept'));
    await expect(failing).rejects.toBe('Failed to write file: No space left on device');
    await next;
    expect(errors).toHaveBeenCalledWith('Failed to save connections:', 'Failed to write file: No space left on device');
    expect(store.getSnapshot().connections.map((c) => c.name)).toEqual(['one', 'kept']);
  });

  it('update lays the fields over the record, removes fields given as absent and stamps updated_at', async () => {
    onDisk.connections = [{ ...stored('c1', 'one'), proxy_type: 'socks5', proxy_host: 'p' }, stored('c2', 'two')];
    const store = await loadedStore();
    await store.updateConnection('c1', { host: 'new.example', proxy_type: undefined, proxy_host: undefined });
    const [one, two] = store.getSnapshot().connections;
    expect(one).toEqual({
      ...stored('c1', 'one'),
      host: 'new.example',
      updated_at: one!.updated_at,
    });
    expect('proxy_type' in one!).toBe(false);
    expect(one!.updated_at).toMatch(ISO);
    expect(one!.updated_at).not.toBe(stored('c1', 'one').updated_at);
    expect(two).toEqual(stored('c2', 'two'));
  });

  it('update of an unknown id saves the list unchanged; delete removes the record', async () => {
    onDisk.connections = [stored('c1', 'one'), stored('c2', 'two')];
    const store = await loadedStore();
    await store.updateConnection('nope', { name: 'x' });
    expect(savedConnections()).toEqual([[stored('c1', 'one'), stored('c2', 'two')]]);
    await store.deleteConnection('c1');
    expect(savedConnections()[1]).toEqual([stored('c2', 'two')]);
    expect(store.getSnapshot().connections).toEqual([stored('c2', 'two')]);
  });
});

describe('keychain and rule changes', () => {
  it('addKeys with an empty list sends nothing', async () => {
    const store = await loadedStore();
    await store.addKeys([]);
    expect(host.callsOf('storage_save_keychain')).toEqual([]);
  });

  it('addKeys appends every key with its own id and one shared time in one save', async () => {
    onDisk.keychain = [{ id: 'k0', name: 'old', created_at: '2024-01-01T00:00:00.000Z' }];
    const store = await loadedStore();
    await store.addKeys([{ name: 'a', id: 'dup' }, { name: 'b', id: 'dup' }]);
    const saves = host.callsOf('storage_save_keychain');
    expect(saves).toHaveLength(1);
    const list = saves[0]!.keychain as SSHKey[];
    expect(list.map((k) => k.name)).toEqual(['old', 'a', 'b']);
    expect(list[1]!.id).toMatch(UUID);
    expect(list[2]!.id).toMatch(UUID);
    expect(list[1]!.id).not.toBe(list[2]!.id);
    expect(new Set(list.slice(1).flatMap((k) => [k.created_at, k.updated_at])).size).toBe(1);
  });

  it('addPortForward resolves to the stored rule', async () => {
    const store = await loadedStore();
    const rule = await store.addPortForward({ name: 'web', rule_type: 'local', connection_id: 'c1', local_port: 8080 });
    expect(rule.id).toMatch(UUID);
    expect(rule.created_at).toMatch(ISO);
    expect(host.callsOf('storage_save_port_forwards')).toEqual([{ rules: [rule] }]);
    expect(store.getSnapshot().portForwards).toEqual([rule]);
  });

  it.each([
    ['keychain', 'storage_save_keychain', 'Failed to save keychain:', (s: DataStore) => s.addKey({ name: 'k' })],
    [
      'rules',
      'storage_save_port_forwards',
      'Failed to save port forwarding rules:',
      (s: DataStore) => s.deletePortForward('r1'),
    ],
  ])('a failed %s save logs its own text', async (_what, cmd, logged, act) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await loadedStore();
    host.on(cmd, () => {
      throw 'denied';
    });
    await expect(act(store)).rejects.toBe('denied');
    expect(errors).toHaveBeenCalledWith(logged, 'denied');
  });
});

describe('clearing', () => {
  it('empties the lists once the clearing succeeded, waiting for pending saves', async () => {
    const store = await loadedStore();
    const save = deferred();
    host.on('storage_save_connections', () => save.promise);
    const added = store.addConnection(fields('a'));
    const cleared = store.clearAllLocalData();
    expect(store.getSnapshot().loading).toBe(true);
    await flush();
    expect(host.callsOf('port_forward_list_running')).toEqual([]);
    serveFiles();
    host.on('port_forward_list_running', () => []);
    save.resolve(null);
    await added;
    await expect(cleared).resolves.toMatchObject({ success: true, message: 'All local data cleared' });
    expect(store.getSnapshot()).toMatchObject({ connections: [], keychain: [], portForwards: [], loading: false });
    expect(onDisk.connections).toEqual([]);
  });

  it('a failed clearing keeps the lists', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await loadedStore();
    host.on('port_forward_list_running', () => []);
    host.on('storage_save_keychain', () => {
      throw 'denied';
    });
    await expect(store.clearAllLocalData()).resolves.toMatchObject({ success: false, error: 'denied' });
    expect(store.getSnapshot()).toMatchObject({ connections: [stored('c1', 'one')], loading: false });
  });
});
