// Fills the login secrets of a connection from the keychain into a copy of the
// record that goes to `ssh_connect`; the stored record is never changed.
import type { Connection, SSHKey } from '../shell/records';

const present = (text: string | null | undefined): text is string => typeof text === 'string' && text !== '';

export function withCredentials(connection: Connection, keychain: readonly SSHKey[], now: Date = new Date()): Connection {
  let password = connection.password;
  let privateKey = connection.private_key;
  const keyId = connection.key_id;
  const findKey = () => (present(keyId) ? keychain.find((key) => key.id === keyId) : undefined);

  if (connection.use_key === true && !present(privateKey) && present(keyId)) {
    const key = findKey();
    if (key) {
      privateKey = present(key.private_content) ? key.private_content : key.content;
      if (!present(password)) password = key.passphrase;
    }
  }
  // A record that carries no secret at all still gets its key entry's, whatever `use_key` says.
  if (!present(password) && !present(privateKey)) {
    const key = findKey();
    if (key) {
      password = key.passphrase;
      privateKey = key.private_content;
    }
  }

  const copy: Connection = { ...connection, password, private_key: privateKey };
  const stamp = now.toISOString();
  if (!copy.created_at) copy.created_at = stamp;
  if (!copy.updated_at) copy.updated_at = stamp;
  return copy;
}
