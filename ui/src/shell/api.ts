// One small object per command family. Rejections are the back end's error
// texts, passed through untouched: each view decides how to show them.
import { hostInvoke, invokeBackend, isDesktopHost, listenHost, type Unlisten } from './bridge';
import type {
  AIModel,
  AiMessage,
  Connection,
  KnownHostsResetPayload,
  OAuthClientConfig,
  OsDetectedPayload,
  PortForwardRule,
  PortForwardStatusPayload,
  SSHKey,
  SessionErrorPayload,
  SessionInfo,
  TerminalDataPayload,
} from './records';

const noop: Unlisten = () => {};

async function done(call: Promise<unknown>): Promise<void> {
  await call;
}

function subscribe<T>(event: string, handler: (payload: T) => void, warnOutsideHost: boolean): Promise<Unlisten> {
  if (!isDesktopHost) {
    if (warnOutsideHost) console.warn('Event listening is not available outside the desktop host: ' + event);
    return Promise.resolve(noop);
  }
  // A registration that throws rejects the promise instead of escaping the caller.
  return new Promise<Unlisten>((resolve) => resolve(listenHost<T>(event, handler)));
}

// The terminal commands also carry the session id as `session_id`, which the back end ignores.
export const sshApi = {
  connect: (connection: Connection, cols: number, rows: number) =>
    invokeBackend<string>('ssh_connect', { connection, cols, rows }),
  sendData: (sessionId: string, data: string) =>
    done(invokeBackend('ssh_send_data', { session_id: sessionId, sessionId, data })),
  disconnect: (sessionId: string) => done(invokeBackend('ssh_disconnect', { session_id: sessionId, sessionId })),
  listSessions: () => invokeBackend<SessionInfo[]>('ssh_list_sessions'),
  getOsType: (sessionId: string) =>
    invokeBackend<string | null>('ssh_get_os_type', { sessionId, session_id: sessionId }),
  testConnection: (connection: Connection) => invokeBackend<unknown>('ssh_test_connection', { connection }),
  resizePty: (sessionId: string, cols: number, rows: number) =>
    done(invokeBackend('ssh_resize_pty', { session_id: sessionId, sessionId, cols, rows })),
  onTerminalData: (handler: (payload: TerminalDataPayload) => void) => subscribe('terminal-data', handler, true),
  onSessionDisconnected: (handler: (sessionId: string) => void) => subscribe('ssh-disconnected', handler, true),
  onConnectionError: (handler: (payload: SessionErrorPayload) => void) =>
    subscribe('ssh-connection-error', handler, true),
  onOsDetected: (handler: (payload: OsDetectedPayload) => void) => subscribe('ssh-os-detected', handler, false),
  onKnownHostsReset: (handler: (payload: KnownHostsResetPayload) => void) =>
    subscribe('known-hosts-reset', handler, false),
  forgetHostKey: (host: string, port: number) => done(invokeBackend('ssh_forget_host_key', { host, port })),
  onHostKeyChanged: (handler: (payload: HostKeyChangedPayload) => void) =>
    subscribe('ssh-host-key-changed', handler, false),
};

/** A refused server key: the one saved for host and port, and the one the server offered. */
export interface HostKeyChangedPayload {
  host: string;
  port: number;
  saved_fingerprint: string;
  new_fingerprint: string;
}

export const localTerminalApi = {
  connect: (cols: number, rows: number) => invokeBackend<string>('local_connect', { cols, rows }),
  sendData: (sessionId: string, data: string) =>
    done(invokeBackend('local_send_data', { session_id: sessionId, sessionId, data })),
  resizePty: (sessionId: string, cols: number, rows: number) =>
    done(invokeBackend('local_resize_pty', { session_id: sessionId, sessionId, cols, rows })),
  disconnect: (sessionId: string) => done(invokeBackend('local_disconnect', { session_id: sessionId, sessionId })),
};

export const storageApi = {
  saveConnections: (connections: Connection[]) => done(invokeBackend('storage_save_connections', { connections })),
  loadConnections: () => invokeBackend<Connection[]>('storage_load_connections'),
  saveKeychain: (keychain: SSHKey[]) => done(invokeBackend('storage_save_keychain', { keychain })),
  loadKeychain: () => invokeBackend<SSHKey[]>('storage_load_keychain'),
  savePortForwards: (rules: PortForwardRule[]) => done(invokeBackend('storage_save_port_forwards', { rules })),
  loadPortForwards: async () => (await invokeBackend<PortForwardRule[] | null>('storage_load_port_forwards')) ?? [],
  saveTokens: (tokens: unknown) => done(invokeBackend('storage_save_tokens', { tokens })),
  loadTokens: async () => (await invokeBackend<unknown>('storage_load_tokens')) ?? null,
  clearTokens: () => done(invokeBackend('storage_clear_tokens')),
  backupDataWithFrontendData: (
    commandHistory: unknown,
    notes: unknown,
    snippets: unknown,
    osTypes?: Record<string, string>,
    settings?: Record<string, unknown>,
    aiContexts?: unknown[],
  ) =>
    invokeBackend<string>('storage_backup_data_with_frontend_data', {
      commandHistory,
      notes,
      snippets,
      osTypes: osTypes ?? {},
      settings: settings ?? {},
      aiContexts: aiContexts ?? [],
    }),
  decryptBackup: (backupData: string) => invokeBackend<unknown>('storage_decrypt_backup', { backupData }),
  backupData: () => invokeBackend<string>('storage_backup_data'),
  restoreData: (backupData: string) => invokeBackend<unknown>('storage_restore_data', { backupData }),
};

export interface GeneratedKeyPair {
  privateKey: string;
  publicKey: string;
}

export const keyConversionApi = {
  convertPrivateKeyToPpk: async (privateKey: string, passphrase: string | null, comment: string | null) =>
    (await invokeBackend<string | null>('convert_private_key_to_ppk', { privateKey, passphrase, comment })) ?? '',
  /** A fresh pair: the private key in OpenSSH form (encrypted when a passphrase is given). */
  generateKeyPair: (algorithm: string, passphrase: string | null, comment: string | null) =>
    invokeBackend<GeneratedKeyPair>('generate_ssh_key_pair', { algorithm, passphrase, comment }),
};

export const portForwardApi = {
  start: (rule: PortForwardRule, connection: Connection) =>
    done(invokeBackend('port_forward_start', { rule, connection })),
  stop: (ruleId: string) => done(invokeBackend('port_forward_stop', { ruleId, rule_id: ruleId })),
  listRunning: async () => (await invokeBackend<string[] | null>('port_forward_list_running')) ?? [],
  /** Rules whose start is still connecting; port_forward_stop cancels one. */
  listStarting: async () => (await invokeBackend<string[] | null>('port_forward_list_starting')) ?? [],
  onStatusChange: (handler: (payload: PortForwardStatusPayload) => void) =>
    subscribe('port-forward-status', handler, false),
};

function contentOf(answer: unknown): string {
  if (answer && typeof answer === 'object') {
    const content = (answer as { content?: unknown }).content;
    if (typeof content === 'string') return content;
  }
  return '';
}

export const aiApi = {
  chat: async (model: AIModel, messages: AiMessage[]) => contentOf(await invokeBackend('ai_chat', { model, messages })),
  testConnection: async (model: AIModel) => contentOf(await invokeBackend('ai_test_connection', { model })),
  loadModels: async () => (await invokeBackend<AIModel[] | null>('ai_load_models')) ?? [],
  saveModels: (models: AIModel[]) => done(invokeBackend('ai_save_models', { models })),
};

export const deviceApi = {
  getUserId: async () => (await invokeBackend<string | null>('get_device_user_id')) || '',
};

export interface OAuthCallback {
  code: string;
  state: string;
}

// Sign-in never falls back to the mock: outside the host these calls fail.
export const oauthApi = {
  getClientConfig: () => hostInvoke<OAuthClientConfig>('get_oauth_client_config'),
  startFlow: () => hostInvoke<unknown>('start_oauth_flow'),
  waitForCallback: async (timeoutSeconds = 60): Promise<OAuthCallback> => {
    const [code, state] = await hostInvoke<[string, string]>('wait_for_oauth_callback', { timeoutSeconds });
    return { code, state };
  },
  exchangeCode: (code: string, state: string) => hostInvoke<unknown>('exchange_oauth_code', { code, state }),
  refreshToken: (refreshToken: string) => hostInvoke<unknown>('refresh_oauth_token', { refreshToken }),
};

export const fetchAboutPage = (url: string) => hostInvoke<string>('fetch_about_page', { url });
