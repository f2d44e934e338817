// The connection dialog's form: how a record fills it, the field checks, and the
// records it makes for saving and for a connection test.
import type { Connection, SSHKey } from '../../shell/records';
import type { NewRecord } from '../../storage/StorageProvider';

export type ProxyChoice = '' | 'socks5' | 'http_connect';

export interface ConnectionForm {
  name: string;
  host: string;
  port: number;
  username: string;
  password: string;
  useKey: boolean;
  keyId: string;
  description: string;
  proxyType: ProxyChoice;
  proxyHost: string;
  proxyPort: number;
  proxyUsername: string;
  proxyPassword: string;
}

export type FormErrors = Partial<Record<keyof ConnectionForm, string>>;

export const DEFAULT_PORT = 22;
export const DEFAULT_PROXY_PORT = 3128;

function proxyChoice(type: string | null | undefined): ProxyChoice {
  if (type === 'socks5' || type === 'socks') return 'socks5';
  if (type === 'http_connect') return 'http_connect';
  return '';
}

export function formFromConnection(connection: Connection | null): ConnectionForm {
  return {
    name: connection?.name ?? '',
    host: connection?.host ?? '',
    port: connection?.port || DEFAULT_PORT,
    username: connection?.username ?? '',
    password: connection?.password ?? '',
    useKey: connection?.use_key ?? false,
    keyId: connection?.key_id ?? '',
    description: connection?.description ?? '',
    proxyType: proxyChoice(connection?.proxy_type),
    proxyHost: connection?.proxy_host ?? '',
    proxyPort: connection?.proxy_port ?? DEFAULT_PROXY_PORT,
    proxyUsername: connection?.proxy_username ?? '',
    proxyPassword: connection?.proxy_password ?? '',
  };
}

/** A port field holds the text's leading whole number; none, or 0, gives the field's default. */
export function portFromText(text: string, fallback: number): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) || value === 0 ? fallback : value;
}

const validPort = (port: number) => Number.isInteger(port) && port >= 1 && port <= 65535;
const blank = (text: string) => text.trim() === '';

export function checkForm(form: ConnectionForm): FormErrors {
  const errors: FormErrors = {};
  if (blank(form.name)) errors.name = 'Connection name is required';
  if (blank(form.host)) errors.host = 'Host is required';
  if (!validPort(form.port)) errors.port = 'Port must be between 1 and 65535';
  if (blank(form.username)) errors.username = 'Username is required';
  if (!form.useKey && blank(form.password)) errors.password = 'Password is required when not using SSH key';
  if (form.useKey && form.keyId === '') errors.keyId = 'SSH key is required when using key authentication';
  if (form.proxyType !== '') {
    if (blank(form.proxyHost)) errors.proxyHost = 'Proxy host is required when a proxy is enabled';
    if (!validPort(form.proxyPort)) errors.proxyPort = 'Proxy port must be between 1 and 65535';
  }
  return errors;
}

type ProxyFields = Pick<Connection, 'proxy_type' | 'proxy_host' | 'proxy_port' | 'proxy_username' | 'proxy_password'>;

/** Without a proxy every proxy field is given as absent, so an edited record loses them. */
function proxyFields(form: ConnectionForm): ProxyFields {
  if (form.proxyType === '') {
    return {
      proxy_type: undefined,
      proxy_host: undefined,
      proxy_port: undefined,
      proxy_username: undefined,
      proxy_password: undefined,
    };
  }
  const user = form.proxyUsername.trim();
  return {
    proxy_type: form.proxyType,
    proxy_host: form.proxyHost.trim(),
    proxy_port: form.proxyPort,
    proxy_username: user === '' ? undefined : user,
    proxy_password: form.proxyPassword === '' ? undefined : form.proxyPassword,
  };
}

/**
 * The fields that Save hands to the store. Key login gives no password and password
 * login no key id, so an edited record keeps its earlier value of the other one.
 */
export function fieldsForSave(form: ConnectionForm): NewRecord<Connection> {
  const fields: NewRecord<Connection> = {
    name: form.name.trim(),
    host: form.host.trim(),
    port: form.port,
    username: form.username.trim(),
    description: form.description.trim(),
    use_key: form.useKey,
    ...proxyFields(form),
  };
  if (form.useKey) fields.key_id = form.keyId;
  else fields.password = form.password;
  return fields;
}

/** The complete record a connection test logs in with, credentials filled in from the keychain. */
export function connectionForTest(form: ConnectionForm, keychain: SSHKey[], now: string): Connection {
  const key = form.useKey ? keychain.find((entry) => entry.id === form.keyId) : undefined;
  const record: Connection = {
    id: 'test',
    name: form.name.trim(),
    host: form.host.trim(),
    port: form.port,
    username: form.username.trim(),
    // With key login the password field is the key's passphrase.
    password: form.useKey ? form.password || undefined : form.password,
    private_key: key ? key.private_content || (key.content ?? undefined) : undefined,
    use_key: form.useKey,
    key_id: form.useKey ? form.keyId : undefined,
    description: form.description.trim(),
    ...proxyFields(form),
    created_at: now,
    updated_at: now,
  };
  for (const field of Object.keys(record) as (keyof Connection)[]) {
    if (record[field] === undefined) delete record[field];
  }
  return record;
}

/** A key's entry in the connection dialog's picker: name, kind and fingerprint, as far as known. */
export function keyChoiceLabel(key: SSHKey): string {
  const kind = [key.algorithm, key.key_type].filter((part) => part && part.trim() !== '').join(' ');
  const fingerprint = key.fingerprint || key.private_fingerprint || key.public_fingerprint || key.certificate_fingerprint;
  return [key.name, kind, fingerprint].filter((part) => part && part.trim() !== '').join(' — ');
}
