// The views that the shell mounts but other parts of the interface provide.
// A slot left empty mounts nothing: its feature is not part of this build yet.
import { createContext, lazy, useContext, type ComponentType, type LazyExoticComponent } from 'react';
import type { Connection } from './records';
import { ConnectionDetails, type ConnectionDetailsProps } from '../terminal/ConnectionDetails';
import { ConnectionSidebar } from '../terminal/ConnectionSidebar';

export interface ConnectionSidebarProps {
  onSelect: (connection: Connection | null) => void;
  onConnect: (connection: Connection, connect?: boolean) => void;
  onOpenLocalTerminal: () => void;
  sessionMap: Record<string, boolean>;
  connectionSessions: Map<string, string>;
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

type Lazy<P = object> = LazyExoticComponent<ComponentType<P>>;

export interface ShellFeatures {
  ConnectionSidebar: ComponentType<ConnectionSidebarProps> | null;
  ConnectionDetails: ComponentType<ConnectionDetailsProps>;
  Terminal: Lazy<TerminalProps> | null;
  pages: {
    portForwarding: Lazy | null;
    keychain: Lazy | null;
    settings: Lazy | null;
    oauthTest: Lazy | null;
  };
}

export const defaultFeatures: ShellFeatures = {
  ConnectionSidebar,
  ConnectionDetails,
  Terminal: lazy(() => import('../terminal/Terminal')),
  pages: {
    portForwarding: null,
    keychain: lazy(() => import('../keychain/Keychain')),
    settings: lazy(() => import('./settings/Settings')),
    oauthTest: null,
  },
};

/**
 * The developer auto-connect terminal (`?auto=1`): in every build mode but production,
 * the same rule that keeps its target settings out of release builds.
 */
export const autoTerminalModule: Lazy | null =
  import.meta.env.MODE !== 'production' ? lazy(() => import('../terminal/AutoTerminal')) : null;

export const FeaturesContext = createContext<ShellFeatures>(defaultFeatures);

export function useFeatures(): ShellFeatures {
  return useContext(FeaturesContext);
}
