// The terminal view's access to the back end: the commands of its kind of tab
// and the session events, which both kinds share.
import { localTerminalApi, sshApi } from '../shell/api';
import type { SessionCommands, SessionEvents } from './terminalSession';

const sshCommands: SessionCommands = {
  connect: (connection, cols, rows) => sshApi.connect(connection, cols, rows),
  disconnect: (sessionId) => sshApi.disconnect(sessionId),
  sendData: (sessionId, data) => sshApi.sendData(sessionId, data),
  resizePty: (sessionId, cols, rows) => sshApi.resizePty(sessionId, cols, rows),
};

const localCommands: SessionCommands = {
  // A local shell has no connection record to send.
  connect: (_connection, cols, rows) => localTerminalApi.connect(cols, rows),
  disconnect: (sessionId) => localTerminalApi.disconnect(sessionId),
  sendData: (sessionId, data) => localTerminalApi.sendData(sessionId, data),
  resizePty: (sessionId, cols, rows) => localTerminalApi.resizePty(sessionId, cols, rows),
};

export function sessionCommandsFor(isLocal: boolean): SessionCommands {
  return isLocal ? localCommands : sshCommands;
}

export const sessionEvents: SessionEvents = {
  onTerminalData: (handler) => sshApi.onTerminalData(handler),
  onSessionDisconnected: (handler) => sshApi.onSessionDisconnected(handler),
  onConnectionError: (handler) => sshApi.onConnectionError(handler),
};
