// The forwarding rule's form, its checks and the record it saves, plus the
// texts a rule is shown by (route line, equivalent OpenSSH command).
import type { Connection, PortForwardRule, SSHKey } from '../shell/records';
import type { NewRecord } from '../storage/dataStore';

export type RuleKind = 'local' | 'remote' | 'dynamic';

export interface RuleForm {
  name: string;
  ruleType: string;
  connectionId: string;
  localHost: string;
  localPort: number;
  remoteHost: string;
  remotePort: number;
  shellCommand: string;
  description: string;
}

export type RuleFormField = keyof RuleForm;
export type RuleFormErrors = Partial<Record<RuleFormField, string>>;

export const DEFAULT_RULE_FORM: RuleForm = {
  name: '',
  ruleType: 'local',
  connectionId: '',
  localHost: '127.0.0.1',
  localPort: 8080,
  remoteHost: '127.0.0.1',
  remotePort: 80,
  shellCommand: '',
  description: '',
};

export const RULE_TYPE_OPTIONS: { value: RuleKind; label: string }[] = [
  { value: 'local', label: 'Local (-L)' },
  { value: 'remote', label: 'Remote (-R)' },
  { value: 'dynamic', label: 'Dynamic / SOCKS5 (-D)' },
];

export const RULE_TYPE_DESCRIPTIONS: Record<RuleKind, string> = {
  local:
    'Get access to a service that is unreachable from here. A local port is opened and tunneled to a destination reachable from the SSH host.',
  remote:
    'Provide access to a service running on this machine. A port is opened on the SSH host and tunneled back to your local destination.',
  dynamic: 'Turn a local port into a SOCKS5 proxy so any destination can be reached through the SSH host.',
};

const KIND_LOOK: Record<RuleKind, { label: string; badge: string }> = {
  local: { label: 'Local', badge: 'badge-primary' },
  remote: { label: 'Remote', badge: 'badge-secondary' },
  dynamic: { label: 'Dynamic', badge: 'badge-accent' },
};

export function isRuleKind(text: string): text is RuleKind {
  return text === 'local' || text === 'remote' || text === 'dynamic';
}

/** The card's kind label and badge class; an unknown kind shows its own text. */
export function kindLook(ruleType: string): { label: string; badge: string } {
  return isRuleKind(ruleType) ? KIND_LOOK[ruleType] : { label: ruleType, badge: 'badge-neutral' };
}

export const PORT_MESSAGE = 'Port must be between 1 and 65535';
const LOOPBACK = '127.0.0.1';

/** The form of an existing rule; missing, empty or 0 values take the defaults. */
export function formFromRule(rule: PortForwardRule | null, connections: Connection[]): RuleForm {
  if (!rule) return { ...DEFAULT_RULE_FORM, connectionId: connections[0]?.id ?? '' };
  const text = (value: string | null | undefined, fallback: string) => (value ? value : fallback);
  const port = (value: number | null | undefined, fallback: number) => (value ? value : fallback);
  return {
    name: text(rule.name, DEFAULT_RULE_FORM.name),
    ruleType: text(rule.rule_type, DEFAULT_RULE_FORM.ruleType),
    connectionId: text(rule.connection_id, ''),
    localHost: text(rule.local_host, DEFAULT_RULE_FORM.localHost),
    localPort: port(rule.local_port, DEFAULT_RULE_FORM.localPort),
    remoteHost: text(rule.remote_host, DEFAULT_RULE_FORM.remoteHost),
    remotePort: port(rule.remote_port, DEFAULT_RULE_FORM.remotePort),
    shellCommand: text(rule.shell_command, DEFAULT_RULE_FORM.shellCommand),
    description: text(rule.description, DEFAULT_RULE_FORM.description),
  };
}

/** A port field's value: the text's leading decimal integer, else 0. */
export function portFromText(text: string): number {
  const digits = /^\s*\+?(\d+)/.exec(text);
  return digits ? Number.parseInt(digits[1]!, 10) : 0;
}

export function changeField(form: RuleForm, field: RuleFormField, text: string): RuleForm {
  if (field === 'localPort' || field === 'remotePort') return { ...form, [field]: portFromText(text) };
  return { ...form, [field]: text };
}

const validPort = (port: number) => Number.isInteger(port) && port >= 1 && port <= 65535;

export function validateRuleForm(form: RuleForm): RuleFormErrors {
  const errors: RuleFormErrors = {};
  if (form.name.trim() === '') errors.name = 'A rule name is required';
  if (form.connectionId === '') errors.connectionId = 'Select the SSH connection to tunnel through';
  if (!validPort(form.localPort)) errors.localPort = PORT_MESSAGE;
  if (form.ruleType !== 'dynamic' && !validPort(form.remotePort)) errors.remotePort = PORT_MESSAGE;
  if (form.ruleType === 'local' && form.remoteHost.trim() === '') {
    errors.remoteHost = 'A destination address is required';
  }
  return errors;
}

const hostOr = (text: string | null | undefined) => {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? LOOPBACK : trimmed;
};

/** The record the store saves: trimmed texts, no remote side for a dynamic rule, blanks left out. */
export function recordFromForm(form: RuleForm): NewRecord<PortForwardRule> {
  const record: NewRecord<PortForwardRule> = {
    name: form.name.trim(),
    rule_type: form.ruleType,
    connection_id: form.connectionId,
    local_host: hostOr(form.localHost),
    local_port: form.localPort,
  };
  if (form.ruleType !== 'dynamic') {
    record.remote_host = hostOr(form.remoteHost);
    record.remote_port = form.remotePort;
  }
  const shell = form.shellCommand.trim();
  if (shell !== '') record.shell_command = shell;
  const description = form.description.trim();
  if (description !== '') record.description = description;
  return record;
}

/** A dynamic rule open to every interface lets anyone who reaches this machine into the server's network. */
export function opensSocksToEveryone(form: RuleForm): boolean {
  if (form.ruleType !== 'dynamic') return false;
  const bind = form.localHost.trim();
  return bind === '0.0.0.0' || bind === '::' || bind === '[::]' || bind === '*';
}

export function describeRuleRoute(rule: PortForwardRule): string {
  const a = hostOr(rule.local_host);
  const b = hostOr(rule.remote_host);
  const localPort = rule.local_port ?? '';
  const remotePort = rule.remote_port ?? '';
  if (rule.rule_type === 'dynamic') return `SOCKS5 proxy on ${a}:${localPort}`;
  if (rule.rule_type === 'remote') return `${b}:${remotePort} on host  ->  ${a}:${localPort} here`;
  return `${a}:${localPort} here  ->  ${b}:${remotePort} via host`;
}

/** The OpenSSH command line that opens the same forward, and the wrapper line when one applies. */
export function buildEquivalentCommand(form: RuleForm, connection: Connection | undefined): string[] {
  const target = connection ? `${connection.username}@${connection.host}` : 'user@host';
  const bind = hostOr(form.localHost);
  const far = hostOr(form.remoteHost);
  let command: string;
  if (form.ruleType === 'dynamic') command = `ssh -D ${bind}:${form.localPort} ${target}`;
  else if (form.ruleType === 'remote') command = `ssh -R ${far}:${form.remotePort}:${bind}:${form.localPort} ${target}`;
  else command = `ssh -L ${bind}:${form.localPort}:${far}:${form.remotePort} ${target}`;
  const shell = form.shellCommand.trim();
  return shell !== '' && form.ruleType !== 'remote' ? [command, `Remote side wrapper: ${shell}`] : [command];
}

/**
 * The connection a start sends: its own password and key, or the keychain
 * entry it points at (with the entry's passphrase as the password when it has
 * none), and creation and change times filled in where missing.
 */
export function resolveRuleConnection(
  connectionId: string,
  connections: Connection[],
  keychain: SSHKey[],
  now: Date = new Date(),
): Connection | null {
  const connection = connections.find((candidate) => candidate.id === connectionId);
  if (!connection) return null;
  let password = connection.password;
  let privateKey = connection.private_key;
  if (connection.use_key === true && !privateKey && connection.key_id) {
    const entry = keychain.find((key) => key.id === connection.key_id);
    if (entry) {
      privateKey = entry.private_content ? entry.private_content : entry.content;
      if (!password) password = entry.passphrase;
    }
  }
  const time = now.toISOString();
  return {
    ...connection,
    password,
    private_key: privateKey,
    created_at: connection.created_at ? connection.created_at : time,
    updated_at: connection.updated_at ? connection.updated_at : time,
  };
}
