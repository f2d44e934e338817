// What the shell hands the views it mounts in its slots, and what they report
// back. The shell owns these contracts; the views that fill the slots
// (terminal/, keychain/, ...) import them from here, and only features.ts
// imports those views, so no import runs back from a feature to the shell's top.
import type { Connection } from './records';

export interface ConnectionSidebarProps {
  onSelect: (connection: Connection | null) => void;
  onConnect: (connection: Connection, connect?: boolean) => void;
  onOpenLocalTerminal: () => void;
  sessionMap: Record<string, boolean>;
  connectionSessions: Map<string, string>;
}

export interface ConnectionDetailsProps {
  connection: Connection | null;
  onConnect: (connection: Connection, connect?: boolean) => void;
}

export type ConnectionStatus = 'disconnected' | 'connecting' | 'connected' | 'reconnecting';

export interface TerminalState {
  isConnected: boolean;
  isConnecting: boolean;
  connectionStatus: ConnectionStatus;
  sidebarOpen: boolean;
}

export interface TerminalActions {
  connect: () => void;
  disconnect: (force?: boolean) => void | Promise<void>;
  toggleSidebar: () => void;
  cancelReconnect: () => void;
}

export interface TerminalProps {
  connection: Connection;
  sessionId: string | null | undefined;
  onSessionChange: (sessionId: string | null) => void;
  onStateChange?: (state: TerminalState, actions: TerminalActions) => void;
  /** Whether this is the tab on show; a tab that becomes active takes the keyboard. */
  active?: boolean;
  /** Every tab's actions, active or not: closing a tab lets its view end its own session. */
  onActions?: (actions: TerminalActions) => void;
  autoConnect: boolean;
  isLocal: boolean;
}
