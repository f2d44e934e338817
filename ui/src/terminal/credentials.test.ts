import { describe, expect, it } from 'vitest';
import { withCredentials } from './credentials';
import type { Connection, SSHKey } from '../shell/records';

const base: Connection = {
  id: 'c1',
  name: 'web',
  host: 'h',
  port: 22,
  username: 'ada',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-02T00:00:00.000Z',
};
const keychain: SSHKey[] = [
  { id: 'k1', name: 'pair', private_content: 'PRIVATE-1', content: 'SINGLE-1', passphrase: 'pp1', created_at: '' },
  { id: 'k2', name: 'single', private_content: '', content: 'SINGLE-2', passphrase: null, created_at: '' },
];

describe('withCredentials', () => {
  it.each<[string, Partial<Connection>, string | null | undefined, string | null | undefined]>([
    ['a password login keeps its password', { password: 'pw' }, 'pw', undefined],
    ['a key entry fills key and passphrase', { use_key: true, key_id: 'k1' }, 'pp1', 'PRIVATE-1'],
    ['a key entry keeps the own password as passphrase', { use_key: true, key_id: 'k1', password: 'mine' }, 'mine', 'PRIVATE-1'],
    ['a single-key entry gives its content', { use_key: true, key_id: 'k2' }, null, 'SINGLE-2'],
    ['a pasted key wins over the entry', { use_key: true, key_id: 'k1', private_key: 'PASTED' }, undefined, 'PASTED'],
    ['without use_key and without secrets the entry still fills in', { key_id: 'k1' }, 'pp1', 'PRIVATE-1'],
    ['without use_key the second lookup takes private_content only', { key_id: 'k2' }, null, ''],
    ['an unknown entry changes nothing', { use_key: true, key_id: 'nope' }, undefined, undefined],
    ['a password login with a key id keeps its password', { password: 'pw', key_id: 'k1' }, 'pw', undefined],
  ])('%s', (_name, fields, password, privateKey) => {
    const connection = { ...base, ...fields };
    const copy = withCredentials(connection, keychain);
    expect(copy.password).toBe(password);
    expect(copy.private_key).toBe(privateKey);
    expect(copy).not.toBe(connection);
    expect(connection).toEqual({ ...base, ...fields });
  });

  it('fills in missing times with the current time and keeps present ones', () => {
    const now = new Date('2025-05-06T07:08:09.000Z');
    expect(withCredentials({ ...base, created_at: '', updated_at: '' }, [], now)).toMatchObject({
      created_at: '2025-05-06T07:08:09.000Z',
      updated_at: '2025-05-06T07:08:09.000Z',
    });
    expect(withCredentials(base, [], now)).toMatchObject({ created_at: base.created_at, updated_at: base.updated_at });
  });
});
