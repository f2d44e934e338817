import { describe, expect, it } from 'vitest';
import type { Connection, PortForwardRule, SSHKey } from '../shell/records';
import {
  DEFAULT_RULE_FORM,
  PORT_MESSAGE,
  buildEquivalentCommand,
  changeField,
  describeRuleRoute,
  formFromRule,
  opensSocksToEveryone,
  recordFromForm,
  resolveRuleConnection,
  validateRuleForm,
  type RuleForm,
} from './ruleForm';

const connection = (fields: Partial<Connection> = {}): Connection => ({
  id: 'c1',
  name: 'box',
  host: 'db.example',
  port: 22,
  username: 'ada',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
  ...fields,
});

const rule = (fields: Partial<PortForwardRule>): PortForwardRule => ({
  id: 'r1',
  name: 'db',
  rule_type: 'local',
  connection_id: 'c1',
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
  ...fields,
});

const form = (fields: Partial<RuleForm>): RuleForm => ({ ...DEFAULT_RULE_FORM, name: 'n', connectionId: 'c1', ...fields });

describe('rule form', () => {
  it('starts a new rule on the first connection and an edited one on its own values', () => {
    expect(formFromRule(null, [connection(), connection({ id: 'c2' })]).connectionId).toBe('c1');
    expect(formFromRule(null, []).connectionId).toBe('');
    const edited = formFromRule(rule({ connection_id: '', local_port: 0, remote_host: '', local_host: '10.0.0.1' }), [connection()]);
    expect(edited).toMatchObject({ connectionId: '', localPort: 8080, remoteHost: '127.0.0.1', localHost: '10.0.0.1', remotePort: 80 });
  });

  it.each([
    ['', 0],
    ['abc', 0],
    ['22', 22],
    ['80x', 80],
    ['  443', 443],
    ['-5', 0],
    ['70000', 70000],
  ])('reads the port text %j as %d', (text, port) => {
    expect(changeField(DEFAULT_RULE_FORM, 'localPort', text).localPort).toBe(port);
  });

  it.each<[string, Partial<RuleForm>, Record<string, string>]>([
    ['a complete local rule', {}, {}],
    ['a blank name and no connection', { name: '  ', connectionId: '' }, {
      name: 'A rule name is required',
      connectionId: 'Select the SSH connection to tunnel through',
    }],
    ['empty ports of a local rule', { localPort: 0, remotePort: 0 }, { localPort: PORT_MESSAGE, remotePort: PORT_MESSAGE }],
    ['a local port past the range', { localPort: 65536 }, { localPort: PORT_MESSAGE }],
    ['a local rule without destination', { remoteHost: ' ' }, { remoteHost: 'A destination address is required' }],
    ['a remote rule without destination port', { ruleType: 'remote', localPort: 0, remoteHost: '' }, { localPort: PORT_MESSAGE }],
    ['a dynamic rule ignores the remote side', { ruleType: 'dynamic', remotePort: 0, remoteHost: '' }, {}],
  ])('validates %s', (_case, fields, want) => {
    const errors = Object.fromEntries(Object.entries(validateRuleForm(form(fields))).filter(([, v]) => v));
    expect(errors).toEqual(want);
  });

  it.each<[string, Partial<RuleForm>, Record<string, unknown>]>([
    ['a local rule, trimmed', { name: ' db ', localHost: ' ', remoteHost: ' 10.1.1.1 ', shellCommand: ' sudo -s ', description: '  ' }, {
      name: 'db', rule_type: 'local', connection_id: 'c1', local_host: '127.0.0.1', local_port: 8080,
      remote_host: '10.1.1.1', remote_port: 80, shell_command: 'sudo -s',
    }],
    ['a dynamic rule drops the remote side', { ruleType: 'dynamic', shellCommand: '   ', description: ' notes ' }, {
      name: 'n', rule_type: 'dynamic', connection_id: 'c1', local_host: '127.0.0.1', local_port: 8080, description: 'notes',
    }],
  ])('saves %s', (_case, fields, want) => {
    expect(recordFromForm(form(fields))).toEqual(want);
  });

  it.each<[Partial<RuleForm>, Connection | undefined, string[]]>([
    [{}, connection(), ['ssh -L 127.0.0.1:8080:127.0.0.1:80 ada@db.example']],
    [{ ruleType: 'remote', remoteHost: '0.0.0.0', remotePort: 9000, localPort: 3000 }, connection(),
      ['ssh -R 0.0.0.0:9000:127.0.0.1:3000 ada@db.example']],
    [{ ruleType: 'dynamic', localHost: ' ', localPort: 1080 }, undefined, ['ssh -D 127.0.0.1:1080 user@host']],
    [{ shellCommand: ' sudo -s ' }, undefined, ['ssh -L 127.0.0.1:8080:127.0.0.1:80 user@host', 'Remote side wrapper: sudo -s']],
    [{ ruleType: 'remote', shellCommand: 'sudo -s' }, undefined, ['ssh -R 127.0.0.1:80:127.0.0.1:8080 user@host']],
  ])('shows the equivalent command of %j', (fields, conn, want) => {
    expect(buildEquivalentCommand(form(fields), conn)).toEqual(want);
  });

  it.each<[Partial<PortForwardRule>, string]>([
    [{ local_port: 8080, remote_host: 'db', remote_port: 5432 }, '127.0.0.1:8080 here  ->  db:5432 via host'],
    [{ rule_type: 'remote', local_host: '', local_port: 3000, remote_port: 9000 }, '127.0.0.1:9000 on host  ->  127.0.0.1:3000 here'],
    [{ rule_type: 'dynamic', local_host: '0.0.0.0', local_port: 1080 }, 'SOCKS5 proxy on 0.0.0.0:1080'],
  ])('describes the route of %j', (fields, want) => {
    expect(describeRuleRoute(rule(fields))).toBe(want);
  });

  it.each<[Partial<RuleForm>, boolean]>([
    [{ ruleType: 'dynamic', localHost: ' 0.0.0.0 ' }, true],
    [{ ruleType: 'dynamic', localHost: '::' }, true],
    [{ ruleType: 'dynamic', localHost: '127.0.0.1' }, false],
    [{ ruleType: 'local', localHost: '0.0.0.0' }, false],
  ])('warns of an open SOCKS proxy for %j: %s', (fields, want) => {
    expect(opensSocksToEveryone(form(fields))).toBe(want);
  });
});

describe('resolveRuleConnection', () => {
  const key: SSHKey = { id: 'k1', name: 'key', content: 'PUBLIC', private_content: 'PRIVATE', passphrase: 'pp', created_at: 'x' };
  const now = new Date('2025-02-03T04:05:06.789Z');

  it.each<[string, Partial<Connection>, SSHKey[], { password?: string | null; private_key?: string | null }]>([
    ['a keychain key gives its text and passphrase', { use_key: true, key_id: 'k1' }, [key], { password: 'pp', private_key: 'PRIVATE' }],
    ['an own password wins over the passphrase', { use_key: true, key_id: 'k1', password: 'own' }, [key], { password: 'own', private_key: 'PRIVATE' }],
    ['an own key text ignores the keychain', { use_key: true, key_id: 'k1', private_key: 'MINE' }, [key], { password: undefined, private_key: 'MINE' }],
    ['an entry without private part gives its content', { use_key: true, key_id: 'k1' }, [{ ...key, private_content: '' }], { password: 'pp', private_key: 'PUBLIC' }],
    ['a missing entry leaves the record as it is', { use_key: true, key_id: 'gone' }, [key], { password: undefined, private_key: undefined }],
    ['no key use ignores the key id', { use_key: false, key_id: 'k1' }, [key], { password: undefined, private_key: undefined }],
  ])('%s', (_case, fields, keychain, want) => {
    const resolved = resolveRuleConnection('c1', [connection(fields)], keychain, now);
    expect(resolved).toMatchObject(want);
  });

  it('fills missing times and knows no lost connection', () => {
    const resolved = resolveRuleConnection('c1', [connection({ created_at: '', updated_at: '' })], [], now);
    expect(resolved).toMatchObject({ created_at: now.toISOString(), updated_at: now.toISOString() });
    expect(resolveRuleConnection('gone', [connection()], [], now)).toBeNull();
  });
});
