import { describe, expect, it } from 'vitest';
import type { Connection, SSHKey } from '../../shell/records';
import {
  checkForm,
  connectionForTest,
  fieldsForSave,
  formFromConnection,
  portFromText,
  type ConnectionForm,
} from './connectionForm';

const valid: ConnectionForm = {
  ...formFromConnection(null),
  name: 'prod',
  host: 'db.example',
  username: 'root',
  password: 'secret',
};

const record = (extra: Partial<Connection>): Connection => ({
  id: 'c1',
  name: 'n',
  host: 'h',
  port: 2222,
  username: 'u',
  created_at: 't',
  updated_at: 't',
  ...extra,
});

describe('port fields', () => {
  it.each([
    ['2222', 22, 2222],
    ['', 22, 22],
    ['0', 22, 22],
    ['-0', 22, 22],
    ['abc', 22, 22],
    ['80abc', 22, 80],
    ['-5', 22, -5],
    ['70000', 22, 70000],
    ['', 3128, 3128],
    ['0', 3128, 3128],
    ['8080', 3128, 8080],
  ])('%j with default %i holds %i', (text, fallback, held) => {
    expect(portFromText(text, fallback)).toBe(held);
  });
});

describe('field checks', () => {
  it('a complete password form passes', () => {
    expect(checkForm(valid)).toEqual({});
  });

  it.each<[string, Partial<ConnectionForm>, Record<string, string>]>([
    ['blank name', { name: '   ' }, { name: 'Connection name is required' }],
    ['blank host', { host: '' }, { host: 'Host is required' }],
    ['port 0', { port: 0 }, { port: 'Port must be between 1 and 65535' }],
    ['port -5', { port: -5 }, { port: 'Port must be between 1 and 65535' }],
    ['port 70000', { port: 70000 }, { port: 'Port must be between 1 and 65535' }],
    ['port 65535', { port: 65535 }, {}],
    ['port 1', { port: 1 }, {}],
    ['blank user name', { username: '\t' }, { username: 'Username is required' }],
    ['password of blanks', { password: '   ' }, { password: 'Password is required when not using SSH key' }],
    ['password with blanks around', { password: ' pw ' }, {}],
    ['key login without a key', { useKey: true, password: '' }, { keyId: 'SSH key is required when using key authentication' }],
    ['key login with a key and no password', { useKey: true, keyId: 'k1', password: '' }, {}],
    ['proxy without host', { proxyType: 'socks5', proxyHost: ' ' }, { proxyHost: 'Proxy host is required when a proxy is enabled' }],
    [
      'proxy with port 70000',
      { proxyType: 'http_connect', proxyHost: 'p', proxyPort: 70000 },
      { proxyPort: 'Proxy port must be between 1 and 65535' },
    ],
    ['proxy fields unchecked without a proxy', { proxyType: '', proxyHost: '', proxyPort: 0 }, {}],
    [
      'everything at once',
      { name: '', host: '', port: 0, username: '', password: '', proxyType: 'socks5', proxyHost: '', proxyPort: -1 },
      {
        name: 'Connection name is required',
        host: 'Host is required',
        port: 'Port must be between 1 and 65535',
        username: 'Username is required',
        password: 'Password is required when not using SSH key',
        proxyHost: 'Proxy host is required when a proxy is enabled',
        proxyPort: 'Proxy port must be between 1 and 65535',
      },
    ],
  ])('%s', (_case, change, errors) => {
    expect(checkForm({ ...valid, ...change })).toEqual(errors);
  });
});

describe('filling the form from a record', () => {
  it('starts a new connection with the defaults', () => {
    expect(formFromConnection(null)).toEqual({
      name: '',
      host: '',
      port: 22,
      username: '',
      password: '',
      useKey: false,
      keyId: '',
      description: '',
      proxyType: '',
      proxyHost: '',
      proxyPort: 3128,
      proxyUsername: '',
      proxyPassword: '',
    });
  });

  it.each([
    ['socks5', 'socks5'],
    ['socks', 'socks5'],
    ['http_connect', 'http_connect'],
    ['SOCKS5', ''],
    ['http', ''],
    [null, ''],
  ])('proxy type %j shows %j', (stored, shown) => {
    expect(formFromConnection(record({ proxy_type: stored })).proxyType).toBe(shown);
  });

  it('a stored port 0 shows 22', () => {
    expect(formFromConnection(record({ port: 0 })).port).toBe(22);
    expect(formFromConnection(record({})).port).toBe(2222);
  });
});

describe('fields for saving', () => {
  it('trims the texts but keeps the password as typed', () => {
    const fields = fieldsForSave({ ...valid, name: ' prod ', host: ' h ', username: ' u ', description: ' d ', password: ' p w ' });
    expect(fields).toEqual({
      name: 'prod',
      host: 'h',
      port: 22,
      username: 'u',
      description: 'd',
      use_key: false,
      password: ' p w ',
      proxy_type: undefined,
      proxy_host: undefined,
      proxy_port: undefined,
      proxy_username: undefined,
      proxy_password: undefined,
    });
    expect('key_id' in fields).toBe(false);
  });

  it('key login gives the key id and no password field at all', () => {
    const fields = fieldsForSave({ ...valid, useKey: true, keyId: 'k1' });
    expect(fields.key_id).toBe('k1');
    expect('password' in fields).toBe(false);
  });

  it('a proxy gives its fields, optional ones only when filled', () => {
    const base = { ...valid, proxyType: 'socks5' as const, proxyHost: ' px ', proxyPort: 1080 };
    expect(fieldsForSave({ ...base, proxyUsername: '  ', proxyPassword: '' })).toMatchObject({
      proxy_type: 'socks5',
      proxy_host: 'px',
      proxy_port: 1080,
      proxy_username: undefined,
      proxy_password: undefined,
    });
    expect(fieldsForSave({ ...base, proxyUsername: ' pu ', proxyPassword: ' pp ' })).toMatchObject({
      proxy_username: 'pu',
      proxy_password: ' pp ',
    });
  });
});

describe('the record of a connection test', () => {
  const keys = [
    { id: 'k1', name: 'both', private_content: 'PRIVATE', content: 'CONTENT', created_at: '' },
    { id: 'k2', name: 'single', private_content: '', content: 'SINGLE', created_at: '' },
  ] as SSHKey[];

  it('with password login carries the password as typed and no key', () => {
    const test = connectionForTest({ ...valid, host: ' h ', password: ' pw ' }, keys, 'NOW');
    expect(test).toEqual({
      id: 'test',
      name: 'prod',
      host: 'h',
      port: 22,
      username: 'root',
      password: ' pw ',
      use_key: false,
      description: '',
      created_at: 'NOW',
      updated_at: 'NOW',
    });
  });

  it.each([
    ['k1', 'PRIVATE'],
    ['k2', 'SINGLE'],
    ['gone', undefined],
  ])('with key %s sends private key %j', (keyId, privateKey) => {
    const test = connectionForTest({ ...valid, useKey: true, keyId, password: '' }, keys, 'NOW');
    expect(test.private_key).toBe(privateKey);
    expect(test.key_id).toBe(keyId);
    expect('password' in test).toBe(false);
  });

  it('with key login sends a filled password field as the passphrase', () => {
    const test = connectionForTest({ ...valid, useKey: true, keyId: 'k1', password: 'stored' }, keys, 'NOW');
    expect(test.password).toBe('stored');
  });

  it('carries the proxy fields as saving does', () => {
    const test = connectionForTest({ ...valid, proxyType: 'http_connect', proxyHost: 'p', proxyPort: 3128 }, keys, 'NOW');
    expect(test).toMatchObject({ proxy_type: 'http_connect', proxy_host: 'p', proxy_port: 3128 });
    expect('proxy_username' in test).toBe(false);
  });
});
