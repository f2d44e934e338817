// The terminal view of one tab: the widget, the placeholder card, the error
// banner, the reconnect overlay and the side panel. The session logic lives in
// TerminalSession; output goes from the event straight into the widget. The
// widget comes from a factory, so this module does not load xterm.js itself.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { ITerminalOptions } from '@xterm/xterm';
import { RotateCcw, SquareTerminal } from 'lucide-react';
import { ackTerminalData } from '../shell/bridge';
import { clipboardPlugin } from '../shell/plugins';
import { Spinner } from '../shell/LoadingFallback';
import { useThemeContext } from '../shell/ThemeProvider';
import type { TerminalActions, TerminalProps } from '../shell/featureSlots';
import { connectionLabel, type Connection } from '../shell/records';
import { useStorage } from '../storage/StorageProvider';
import { CommandCapture, NOT_CONNECTED_OUTPUT } from './commandCapture';
import { connKeyOf } from './connKey';
import { HostKeyChangedPanel, isHostKeyChanged, useChangedHostKey } from './HostKeyChanged';
import { notifyUser } from './notifyUser';
import { SESSION_DISCONNECTED_MESSAGE } from './reconnectLoop';
import { sessionCommandsFor, sessionEvents } from './sessionCommands';
import { usePanelData } from './sidePanel/panelData';
import { TerminalSidePanel } from './sidePanel/TerminalSidePanel';
import { INITIAL_VIEW, TerminalSession, type ClipboardAccess, type ViewState } from './terminalSession';
import { fallbackCursorColor, terminalOptions, themeCursorColor } from './terminalTheme';
import type { TerminalWidget } from './widget';

export type WidgetFactory = (container: HTMLElement, options: ITerminalOptions) => TerminalWidget;

export interface TerminalViewProps extends TerminalProps {
  createWidget: WidgetFactory;
}

const desktopClipboard: ClipboardAccess = {
  writeText: (text) =>
    clipboardPlugin.writeText(text).catch(() => {
      if (!navigator.clipboard) throw new Error('no clipboard');
      return navigator.clipboard.writeText(text);
    }),
  readText: () => clipboardPlugin.readText(),
};

const notify = (title: string, body: string) => void notifyUser(title, body);

const isOffline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

interface Wiring {
  session: TerminalSession;
  capture: CommandCapture;
}

export function TerminalView({
  connection,
  onSessionChange,
  onStateChange,
  onActions,
  active,
  autoConnect,
  isLocal,
  createWidget,
}: TerminalViewProps) {
  const { keychain } = useStorage();
  const { theme, darkMode } = useThemeContext();
  const [view, setView] = useState<ViewState>(INITIAL_VIEW);
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [terminalReady, setTerminalReady] = useState(false);
  const [wiring, setWiring] = useState<Wiring | null>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const widgetRef = useRef<TerminalWidget | null>(null);
  const cursorRef = useRef(fallbackCursorColor(darkMode));
  const autoConnectDone = useRef(false);
  const connKey = connKeyOf(connection);
  const changedHostKey = useChangedHostKey(connection.host, connection.port);
  const panelData = usePanelData(connKey);

  // The session reads these when it needs them, not when it was made.
  const latest = useRef({ connection, keychain, onSessionChange });
  latest.current = { connection, keychain, onSessionChange };

  useEffect(() => {
    let capture: CommandCapture | null = null;
    const session = new TerminalSession({
      isLocal,
      commands: sessionCommandsFor(isLocal),
      events: sessionEvents,
      ackCredit: ackTerminalData,
      connection: () => latest.current.connection,
      keychain: () => latest.current.keychain,
      isOffline,
      notify,
      clipboard: desktopClipboard,
      onView: setView,
      onSessionChange: (id) => latest.current.onSessionChange(id),
      io: {
        output: (text) => capture?.feedOutput(text),
        input: (text) => capture?.feedInput(text),
        cursorKeys: () => capture?.markCursorKeysUsed(),
        lineEndIn: (text) => capture?.lineEndIn(text) ?? -1,
        lineEnded: (line) => capture?.lineEnded(line),
      },
    });
    capture = new CommandCapture({
      isConnected: () => session.hasLiveSession,
      connectionStatus: () => session.state.connectionStatus,
      queueInput: session.queueInput,
      addHistoryEntry: (command) => panelData.addHistoryEntry(command),
      notifyUser: notify,
    }, true);
    setView(session.state);
    setWiring({ session, capture });
    return () => {
      capture?.dispose();
      session.dispose();
    };
  }, [isLocal, panelData]);

  const session = wiring?.session ?? null;

  // The widget exists while the terminal is shown; it goes, with its session, when it is hidden.
  useEffect(() => {
    const container = containerRef.current;
    if (!session || !view.terminalShown || !container) return;
    const widget = createWidget(container, terminalOptions(cursorRef.current, session.state.connectionStatus !== 'connected'));
    widgetRef.current = widget;
    session.attachWidget(widget);
    setTerminalReady(true);
    const refit = () => session.fitAndSync();
    window.addEventListener('resize', refit);
    let frame = 0;
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            cancelAnimationFrame(frame);
            frame = requestAnimationFrame(refit);
          });
    observer?.observe(container);
    return () => {
      window.removeEventListener('resize', refit);
      observer?.disconnect();
      cancelAnimationFrame(frame);
      widgetRef.current = null;
      setTerminalReady(false);
      session.detachWidget();
    };
  }, [session, view.terminalShown, createWidget]);

  // The theme's colours are on the root element only after the theme provider's own effect.
  useEffect(() => {
    const timer = setTimeout(() => {
      cursorRef.current = themeCursorColor(darkMode);
      widgetRef.current?.setCursorColor(cursorRef.current);
    }, 0);
    return () => clearTimeout(timer);
  }, [theme, darkMode, terminalReady]);

  useEffect(() => {
    if (!session || !autoConnect || autoConnectDone.current) return;
    const state = session.state;
    if (state.isConnected || state.isConnecting || state.connectionStatus !== 'disconnected') return;
    // A timer, so that a mount that is undone at once (strict mode) connects nothing.
    const timer = setTimeout(() => {
      autoConnectDone.current = true;
      void session.connect();
    }, 0);
    return () => clearTimeout(timer);
  }, [session, autoConnect, terminalReady]);

  // Once the user connects or disconnects, the tab is theirs: hiding the
  // widget after a Disconnect must not let the auto-connect rule fire again.
  const actions = useMemo<TerminalActions>(
    () => ({
      connect: () => {
        autoConnectDone.current = true;
        void session?.connect();
      },
      disconnect: (force?: boolean) => {
        autoConnectDone.current = true;
        session?.disconnect(force === true);
      },
      toggleSidebar: () => setSidebarOpen((open) => !open),
      cancelReconnect: () => session?.cancelReconnect(),
    }),
    [session],
  );

  useEffect(() => {
    onActions?.(actions);
  }, [onActions, actions]);

  // Switching to a tab puts the keyboard in its terminal, as a click would.
  useEffect(() => {
    if (active) widgetRef.current?.focus();
  }, [active]);

  const { isConnected, isConnecting, connectionStatus } = view;
  useEffect(() => {
    onStateChange?.({ isConnected, isConnecting, connectionStatus, sidebarOpen }, actions);
  }, [isConnected, isConnecting, connectionStatus, sidebarOpen, onStateChange, actions]);

  const displayName = connectionLabel(connection);
  return (
    <div className="flex h-full w-full flex-col" data-testid="terminal-view">
      {view.errorText && (
        <div role="alert" className="alert alert-error alert-soft m-2 flex items-center gap-2 py-2 text-sm">
          <div className="min-w-0 flex-1">
            <span className="break-words">{view.errorText}</span>
            {!isLocal && isHostKeyChanged(view.errorText) && (
              <HostKeyChangedPanel
                host={connection.host}
                port={connection.port}
                changed={changedHostKey}
                onForgotten={() => {
                  session?.dismissError();
                  autoConnectDone.current = true;
                  void session?.connect();
                }}
              />
            )}
          </div>
          <button type="button" className="btn btn-ghost btn-xs" onClick={() => session?.dismissError()}>
            Dismiss
          </button>
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        {/* Clipped: until the widget refits, a narrower space (the side panel opening) would leave it lying over the panel.
            The widget sits a few pixels in from the edges, so the first column does not touch them. */}
        <div className="relative min-w-0 flex-1 overflow-hidden bg-[#0d1117]">
          {/* Contained: the rows xterm.js rewrites on every frame of a flood lay
              out and paint on their own, so input is not held up behind the page. */}
          {view.terminalShown ? (
            <div
              ref={containerRef}
              role="group"
              aria-label={`Terminal: ${displayName}`}
              tabIndex={0}
              className="absolute inset-y-1 left-2 right-1 outline-none [contain:strict]"
              onClick={() => widgetRef.current?.focus()}
              onFocus={(event) => {
                if (event.target === event.currentTarget) widgetRef.current?.focus();
              }}
              onContextMenu={(event) => {
                event.preventDefault();
                session?.paste();
              }}
            />
          ) : (
            <Placeholder
              connection={connection}
              isLocal={isLocal}
              view={view}
              onReconnect={() => void session?.reconnectFromNotice()}
            />
          )}
          {view.terminalShown && connectionStatus === 'reconnecting' && (
            <div
              role="status"
              className="absolute bottom-3 left-3 flex items-center gap-2 rounded-lg bg-black/70 px-3 py-1.5 text-sm text-white"
            >
              <Spinner />
              <span>Reconnecting...</span>
            </div>
          )}
        </div>
        <TerminalSidePanel
          open={sidebarOpen}
          data={panelData}
          connKey={connKey}
          displayName={displayName}
          runInTerminal={(text) => wiring?.capture.runInTerminal(text) ?? false}
          isConnected={isConnected}
          applyCommand={(command, onOutput) => {
            if (wiring) wiring.capture.applyCommand(command, onOutput);
            else onOutput(NOT_CONNECTED_OUTPUT);
          }}
        />
      </div>
    </div>
  );
}

/** One line, cut with an ellipsis, whole on hover. */
function Clipped({ text, className }: { text: string; className: string }) {
  return (
    <p className={`max-w-full truncate ${className}`} title={text}>
      {text}
    </p>
  );
}

function Placeholder({
  connection,
  isLocal,
  view,
  onReconnect,
}: {
  connection: Connection;
  isLocal: boolean;
  view: ViewState;
  onReconnect: () => void;
}) {
  const title = isLocal ? connection.name || 'Local Terminal' : connectionLabel(connection);
  return (
    <div className="flex h-full items-center justify-center p-6">
      <div className="app-shell-card flex w-full min-w-0 max-w-md flex-col items-center gap-2 p-8 text-center">
        <SquareTerminal className="size-10 text-primary" aria-hidden="true" />
        <h2 className="max-w-full truncate text-lg font-semibold" title={title}>
          {title}
        </h2>
        {isLocal ? (
          <p className="text-sm text-base-content/70">Local shell on this machine</p>
        ) : (
          <>
            <Clipped className="text-sm text-base-content/70" text={`${connection.host}:${connection.port}`} />
            <Clipped className="text-sm text-base-content/70" text={`User: ${connection.username}`} />
          </>
        )}
        {view.disconnectNotice ? (
          <div className="mt-3 flex flex-col items-center gap-2">
            <p className="text-sm">{view.disconnectMessage ?? SESSION_DISCONNECTED_MESSAGE}</p>
            <button type="button" className="btn btn-primary btn-sm" onClick={onReconnect}>
              <RotateCcw className="size-4" aria-hidden="true" />
              Reconnect
            </button>
          </div>
        ) : (
          !view.isConnected && (
            <p className="mt-3 text-sm text-base-content/60">
              {isLocal ? 'Click Connect to open a local shell' : 'Click Connect to establish SSH connection'}
            </p>
          )
        )}
      </div>
    </div>
  );
}
