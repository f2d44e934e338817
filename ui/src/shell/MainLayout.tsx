import { Suspense, useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import { Loader2, PanelRightClose, PanelRightOpen, Play, Power, SquareTerminal, X } from 'lucide-react';
import { TitleBar } from './TitleBar';
import { KnownHostsNotice } from './KnownHostsNotice';
import { LoadingFallback } from './LoadingFallback';
import { pathForTabIndex, tabIndexForPath } from './navTabs';
import { useFeatures } from './features';
import type { TerminalActions, TerminalState } from './featureSlots';
import {
  activate,
  emptySessions,
  emptyTabs,
  newLocalTabId,
  openLocalTab,
  openTab,
  recordSession,
  removeTab,
  setTabSession,
  type SessionsState,
  type TabsState,
  type TerminalTab,
} from './tabsModel';
import { localTerminalApi, sshApi } from './api';
import { storeSessionOs } from './connectionOs';
import { useStorage } from '../storage/StorageProvider';
import { connectionLabel, type Connection } from './records';

function sameState(a: TerminalState | null, b: TerminalState): boolean {
  return (
    a !== null &&
    a.isConnected === b.isConnected &&
    a.isConnecting === b.isConnecting &&
    a.connectionStatus === b.connectionStatus &&
    a.sidebarOpen === b.sidebarOpen
  );
}

function SidebarPanel({ children }: { children: ReactNode }) {
  return (
    <aside className="flex h-full w-[240px] shrink-0 flex-col border-r border-base-300 bg-base-200/70">
      {children}
    </aside>
  );
}

function Page({ children, label, padded = false }: { children: ReactNode; label: string; padded?: boolean }) {
  return (
    // Each page scrolls inside itself.
    <div className={`h-full min-h-0 overflow-hidden ${padded ? 'p-4 lg:p-6' : ''}`}>
      <Suspense fallback={<LoadingFallback label={label} />}>{children}</Suspense>
    </div>
  );
}

export function MainLayout() {
  const features = useFeatures();
  const location = useLocation();
  const navigate = useNavigate();
  const pathname = location.pathname;
  const onHome = pathname === '/';

  const [tabsState, setTabsState] = useState<TabsState>(emptyTabs);
  const [sessions, setSessions] = useState<SessionsState>(emptySessions);
  const [selected, setSelected] = useState<Connection | null>(null);
  const [overlayOpen, setOverlayOpen] = useState(false);
  const [activeState, setActiveState] = useState<TerminalState | null>(null);
  const activeActions = useRef<TerminalActions | null>(null);
  const tabActions = useRef(new Map<string, TerminalActions>());

  // A tab and the details card show, and connect with, the connection as it is saved now:
  // an edit made while its tab is open (a new password, host or proxy) takes effect at the
  // tab's next connect. A deleted connection's tab keeps the record it was opened with.
  const { connections } = useStorage();
  const current = useCallback(
    (connection: Connection) => connections.find((saved) => saved.id === connection.id) ?? connection,
    [connections],
  );
  const tabConnection = (tab: TerminalTab) => (tab.isLocal ? tab.connection : current(tab.connection));

  // Async steps (closing a tab) read the latest tabs and sessions, not those of their start.
  const sessionsRef = useRef(sessions);
  sessionsRef.current = sessions;
  const tabsRef = useRef(tabsState);
  tabsRef.current = tabsState;

  // Start-up benchmarks read this mark: the window is usable from here on.
  useEffect(() => {
    performance.mark?.('tarnvik-ready');
  }, []);


  const activeTab: TerminalTab | undefined = tabsState.tabs[tabsState.activeIndex];
  const activeId = activeTab?.id;
  useEffect(() => {
    setActiveState(null);
    activeActions.current = null;
  }, [activeId]);

  const handleRecordSession = useCallback((connectionId: string, sessionId: string | null) => {
    setSessions((s) => recordSession(s, connectionId, sessionId));
    if (sessionId) storeSessionOs(connectionId, sessionId);
  }, []);

  const handleOpenTab = useCallback((connection: Connection | null, connect = false) => {
    setTabsState((s) => openTab(s, connection, connect));
  }, []);

  const handleSelect = useCallback(
    (connection: Connection | null) => {
      setSelected(connection);
      if (connection) {
        handleOpenTab(connection, false);
        setOverlayOpen(false);
      }
    },
    [handleOpenTab],
  );

  const handleOpenLocal = useCallback(() => {
    const id = newLocalTabId();
    setTabsState((s) => openLocalTab(s, id));
    if (pathname !== '/') navigate('/');
  }, [navigate, pathname]);

  const handleSessionChange = useCallback(
    (tabId: string, sessionId: string | null) => {
      setTabsState((s) => setTabSession(s, tabId, sessionId));
      handleRecordSession(tabId, sessionId);
      setTimeout(() => window.dispatchEvent(new Event('resize')), 0);
    },
    [handleRecordSession],
  );

  const closeTab = useCallback(
    async (index: number) => {
      const tab = tabsRef.current.tabs[index];
      if (!tab) return;
      const sessionId = sessionsRef.current.connectionSessions.get(tab.id);
      const viewActions = tabActions.current.get(tab.id);
      tabActions.current.delete(tab.id);
      if (viewActions) {
        // The view ends its own session, so the session's end is not taken for
        // a lost connection that should be reconnected.
        try {
          await viewActions.disconnect();
        } catch (error) {
          console.warn('Error disconnecting session on tab close:', error);
        }
        if (sessionId) handleRecordSession(tab.id, null);
      } else if (sessionId) {
        try {
          await (tab.isLocal ? localTerminalApi.disconnect(sessionId) : sshApi.disconnect(sessionId));
        } catch (error) {
          console.warn('Error disconnecting session on tab close:', error);
        }
        handleRecordSession(tab.id, null);
      }
      setTabsState((s) => removeTab(s, tab.id));
    },
    [handleRecordSession],
  );

  const onStateChange = (state: TerminalState, actions: TerminalActions) => {
    activeActions.current = actions;
    setActiveState((previous) => (sameState(previous, state) ? previous : state));
  };

  const onNavigate = (index: number) => {
    const target = pathForTabIndex(index);
    if (target !== pathname) navigate(target);
  };

  const { ConnectionSidebar, ConnectionDetails, Terminal, pages } = features;
  const sidebarProps = {
    onSelect: handleSelect,
    onConnect: handleOpenTab,
    onOpenLocalTerminal: handleOpenLocal,
    sessionMap: sessions.sessionMap,
    connectionSessions: sessions.connectionSessions,
  };
  const { tabs, activeIndex } = tabsState;

  return (
    <div className="flex h-full w-full flex-col bg-base-100 text-base-content">
      <TitleBar
        tabValue={tabIndexForPath(pathname)}
        onNavigate={onNavigate}
        onOpenSidebar={() => setOverlayOpen((open) => !open)}
        showSidebarButton={onHome && ConnectionSidebar !== null}
      />
      <KnownHostsNotice />
      <div className="flex min-h-0 flex-1">
        {/* Mounted for the layout's whole life, only hidden off "/": its selection,
            dialogs and OS subscription keep running while another page is shown. */}
        {ConnectionSidebar && (
          <div className={onHome ? 'hidden lg:flex' : 'hidden'} data-testid="sidebar-column">
            <SidebarPanel>
              <ConnectionSidebar {...sidebarProps} />
            </SidebarPanel>
          </div>
        )}
        <main className="flex min-w-0 flex-1 flex-col">
          <section className={onHome ? 'flex min-h-0 flex-1 flex-col' : 'hidden'} data-testid="connection-view">
            {tabs.length > 0 && (
              <div className="flex min-h-[3rem] items-center gap-2 border-b border-base-300 px-2">
                <div className="flex min-w-0 flex-1 gap-1 overflow-x-auto py-1" role="tablist">
                  {tabs.map((tab, index) => (
                    <TabButton
                      key={tab.id}
                      label={connectionLabel(tabConnection(tab))}
                      active={index === activeIndex}
                      onActivate={() => setTabsState((s) => activate(s, index))}
                      onClose={() => void closeTab(index)}
                    />
                  ))}
                </div>
                {activeState && <TerminalToolbar state={activeState} actions={activeActions} />}
              </div>
            )}
            <div className="relative min-h-0 flex-1">
              {Terminal &&
                tabs.map((tab, index) => (
                  <div
                    key={tab.id}
                    className="absolute inset-0"
                    // Not displayed, rather than invisible: a hidden terminal is then neither laid
                    // out nor painted, and xterm.js stops rendering it until it is shown again.
                    style={index === activeIndex ? undefined : { display: 'none' }}
                    data-testid={`terminal-layer-${tab.id}`}
                  >
                    <Suspense fallback={<LoadingFallback label="Loading terminal..." />}>
                      <Terminal
                        connection={tabConnection(tab)}
                        sessionId={tab.sessionId}
                        onSessionChange={(id) => handleSessionChange(tab.id, id)}
                        onStateChange={index === activeIndex ? onStateChange : undefined}
                        onActions={(a) => tabActions.current.set(tab.id, a)}
                        active={index === activeIndex}
                        autoConnect={tab.autoConnect}
                        isLocal={tab.isLocal === true}
                      />
                    </Suspense>
                  </div>
                ))}
              {tabs.length === 0 && (
                <div className="flex h-full items-center justify-center p-6">
                  {selected ? (
                    <ConnectionDetails connection={current(selected)} onConnect={handleOpenTab} />
                  ) : (
                    <div className="app-shell-card flex max-w-md flex-col items-center gap-3 p-8 text-center">
                      <SquareTerminal className="size-10 text-primary" aria-hidden="true" />
                      <h2 className="text-lg font-semibold">Select a connection to start</h2>
                      <p className="text-sm text-base-content/70">
                        Choose an existing connection or create a new one from the sidebar.
                      </p>
                    </div>
                  )}
                </div>
              )}
            </div>
          </section>
          {!onHome && (
            <div className="min-h-0 flex-1" data-testid="page-area">
              <Routes>
                <Route path="/" element={null} />
                <Route
                  path="/port-forwarding"
                  element={pages.portForwarding && <Page label="Loading port forwarding..."><pages.portForwarding /></Page>}
                />
                <Route
                  path="/keychain"
                  element={pages.keychain && <Page label="Loading keychain..."><pages.keychain /></Page>}
                />
                <Route
                  path="/settings"
                  element={pages.settings && <Page label="Loading settings..."><pages.settings /></Page>}
                />
                <Route
                  path="/oauth-test"
                  element={pages.oauthTest && <Page label="Loading OAuth tools..." padded><pages.oauthTest /></Page>}
                />
                <Route path="*" element={null} />
              </Routes>
            </div>
          )}
        </main>
      </div>
      {ConnectionSidebar && onHome && overlayOpen && (
        <div className="fixed inset-0 z-[900] flex justify-end lg:hidden" data-testid="sidebar-overlay">
          <button
            type="button"
            aria-label="Close connections sidebar"
            className="absolute inset-0 bg-black/50"
            onClick={() => setOverlayOpen((open) => !open)}
          />
          <div className="relative h-full">
            <SidebarPanel>
              <ConnectionSidebar {...sidebarProps} />
            </SidebarPanel>
          </div>
        </div>
      )}
    </div>
  );
}

function TabButton({
  label,
  active,
  onActivate,
  onClose,
}: {
  label: string;
  active: boolean;
  onActivate: () => void;
  onClose: () => void;
}) {
  const onCloseKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };
  return (
    <div
      role="tab"
      tabIndex={0}
      aria-selected={active}
      className="terminal-tab flex h-8 max-w-[14rem] shrink-0 cursor-pointer items-center gap-1.5 rounded-lg border border-transparent px-2.5 text-sm text-base-content/70 hover:bg-base-200"
      data-active={active ? 'true' : 'false'}
      onClick={onActivate}
    >
      <SquareTerminal className="size-3.5 shrink-0" aria-hidden="true" />
      <span className="truncate" title={label}>
        {label}
      </span>
      <span
        role="button"
        tabIndex={0}
        aria-label={`Close ${label}`}
        className="ml-1 rounded p-0.5 hover:bg-base-300"
        onClick={(event) => {
          event.stopPropagation();
          onClose();
        }}
        onKeyDown={onCloseKey}
      >
        <X className="size-3" aria-hidden="true" />
      </span>
    </div>
  );
}

function TerminalToolbar({
  state,
  actions,
}: {
  state: TerminalState;
  actions: { current: TerminalActions | null };
}) {
  const reconnecting = state.connectionStatus === 'reconnecting';
  return (
    <div className="flex shrink-0 items-center gap-1.5">
      {state.isConnected ? (
        <button type="button" className="btn btn-error btn-xs" onClick={() => actions.current?.disconnect()}>
          <Power className="size-3.5" aria-hidden="true" />
          Disconnect
        </button>
      ) : (
        <button
          type="button"
          className="btn btn-primary btn-xs"
          disabled={state.isConnecting || reconnecting}
          onClick={() => actions.current?.connect()}
        >
          {state.isConnecting ? (
            <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
          ) : (
            <Play className="size-3.5" aria-hidden="true" />
          )}
          {reconnecting ? 'Reconnecting' : 'Connect'}
        </button>
      )}
      {reconnecting && (
        <button type="button" className="btn btn-ghost btn-xs" onClick={() => actions.current?.cancelReconnect()}>
          Cancel
        </button>
      )}
      <button
        type="button"
        className="btn btn-ghost btn-xs btn-square"
        title={state.sidebarOpen ? 'Hide sidebar' : 'Show sidebar'}
        aria-label={state.sidebarOpen ? 'Hide sidebar' : 'Show sidebar'}
        onClick={() => actions.current?.toggleSidebar()}
      >
        {state.sidebarOpen ? (
          <PanelRightClose className="size-3.5" aria-hidden="true" />
        ) : (
          <PanelRightOpen className="size-3.5" aria-hidden="true" />
        )}
      </button>
    </div>
  );
}
