// The views that the shell mounts but other parts of the interface provide.
// A slot left empty mounts nothing: its feature is not part of this build yet.
// The one module of the shell that imports the views of the feature folders.
import { createContext, lazy, useContext, type ComponentType, type LazyExoticComponent } from 'react';
import type { ConnectionDetailsProps, ConnectionSidebarProps, TerminalProps } from './featureSlots';
import { ConnectionDetails } from '../terminal/ConnectionDetails';
import { ConnectionSidebar } from '../terminal/ConnectionSidebar';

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
    portForwarding: lazy(() => import('../forwarding/PortForwarding')),
    keychain: lazy(() => import('../keychain/Keychain')),
    settings: lazy(() => import('./settings/Settings')),
    oauthTest: lazy(() => import('../account/OAuthTest')),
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
