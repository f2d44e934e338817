// Record shapes as they cross the command boundary (snake_case keys).

export interface Connection {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  password?: string | null;
  private_key?: string | null;
  use_key?: boolean | null;
  key_id?: string | null;
  description?: string | null;
  proxy_type?: string | null;
  proxy_host?: string | null;
  proxy_port?: number | null;
  proxy_username?: string | null;
  proxy_password?: string | null;
  created_at: string;
  updated_at: string;
}

/** The name a connection is shown by: its own, else user@host. */
export function connectionLabel(connection: Connection): string {
  return connection.name ? connection.name : `${connection.username}@${connection.host}`;
}

export interface SSHKey {
  id: string;
  name: string;
  key_type?: string | null;
  algorithm?: string | null;
  content?: string | null;
  private_content?: string | null;
  public_content?: string | null;
  certificate_content?: string | null;
  passphrase?: string | null;
  description?: string | null;
  fingerprint?: string | null;
  private_fingerprint?: string | null;
  public_fingerprint?: string | null;
  certificate_fingerprint?: string | null;
  created_at: string;
  updated_at?: string | null;
}

export interface PortForwardRule {
  id: string;
  name: string;
  rule_type: string;
  connection_id: string;
  local_host?: string | null;
  local_port?: number | null;
  remote_host?: string | null;
  remote_port?: number | null;
  shell_command?: string | null;
  description?: string | null;
  created_at: string;
  updated_at: string;
}

export interface AIModel {
  id: string;
  api_format: string;
  request_url: string;
  use_full_url?: boolean | null;
  model_id: string;
  api_key?: string | null;
  display_name?: string | null;
  context_window_input?: number | null;
  context_window_output?: number | null;
  created_at: string;
  updated_at: string;
}

export interface AiMessage {
  role: string;
  content: string;
}

export interface SessionInfo {
  id: string;
  connection_id: string;
  status: string;
  created_at: string;
}

export interface TerminalDataPayload {
  session_id: string;
  data: string;
}

export interface OsDetectedPayload {
  session_id: string;
  os_type: string;
}

export interface SessionErrorPayload {
  session_id: string;
  error: string;
}

/** Sent when the saved host keys could not be read: the damaged file was kept under this path. */
export interface KnownHostsResetPayload {
  copy_path: string;
}

export interface PortForwardStatusPayload {
  rule_id: string;
  status: string;
  error: string | null;
}

export interface OAuthClientConfig {
  client_id: string;
}
