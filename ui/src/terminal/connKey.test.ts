import { describe, expect, it } from 'vitest';
import { connKeyOf, type ConnKeySource } from './connKey';

describe('connKeyOf', () => {
  it.each<[ConnKeySource | null, string | null]>([
    [{ id: 'c1', username: 'me', host: 'web', port: 2222 }, 'id:c1'],
    [{ id: 'local-6f1c', username: '', host: 'localhost', port: 0 }, 'id:local-6f1c'],
    [{ username: 'me', host: 'web', port: 2222 }, 'me@web:2222'],
    [{ username: 'me', host: 'web', port: 0 }, 'me@web:22'],
    [{ username: 'me', host: 'web' }, 'me@web:22'],
    [null, null],
  ])('%j gives %j', (connection, key) => {
    expect(connKeyOf(connection)).toBe(key);
  });
});
