// Connections and keys for the sharing tests: each password and key names its record.
import type { Connection, SSHKey } from '../shell/records';

export const conn = (id: string, name: string, extra: Partial<Connection> = {}): Connection => ({
  id,
  name,
  host: `${id}.example`,
  port: 22,
  username: 'root',
  password: `pw-${id}`,
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
  ...extra,
});

export const key = (id: string): SSHKey => ({
  id,
  name: `key ${id}`,
  private_content: `PRIVATE ${id}`,
  created_at: '2024-01-01T00:00:00.000Z',
});
