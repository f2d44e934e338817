// The key under which per-connection interface data (history, notes, snippets,
// assistant chats) is filed in the web view's storage and carried by backups.

export interface ConnKeySource {
  id?: string | null;
  username?: string | null;
  host?: string | null;
  port?: number | null;
}

/** "id:" + id, or user@host:port (22 when absent or 0) for a record without an id; null without a record. */
export function connKeyOf(connection: ConnKeySource | null | undefined): string | null {
  if (!connection) return null;
  if (connection.id) return 'id:' + connection.id;
  const port = connection.port ? connection.port : 22;
  return `${connection.username ?? ''}@${connection.host ?? ''}:${port}`;
}
