// Developer view (?auto=1, development builds only): one full-window terminal
// connected at once to the build's AUTO_TERMINAL_* target.
import { useEffect, useRef, useState } from 'react';
import { ackTerminalData, invokeBackend, isDesktopHost, listenBackendEvent } from '../shell/bridge';
import { AUTO_TERMINAL } from '../shell/buildSettings';
import { AutoTerminalSession, type AutoState, type AutoStatus, type AutoTarget } from './autoTerminalSession';
import { autoTerminalOptions } from './terminalTheme';
import type { WidgetFactory } from './TerminalView';

const BADGES: Record<AutoStatus, { label: string; className: string }> = {
  idle: { label: 'Idle', className: 'badge-neutral' },
  connecting: { label: 'Connecting...', className: 'badge-warning' },
  connected: { label: 'Connected', className: 'badge-success' },
  error: { label: 'Error', className: 'badge-error' },
};

export interface AutoTerminalViewProps {
  target?: AutoTarget;
  inDesktopHost?: boolean;
  createWidget: WidgetFactory;
}

export function AutoTerminalView({
  target = AUTO_TERMINAL,
  inDesktopHost = isDesktopHost,
  createWidget,
}: AutoTerminalViewProps) {
  const [state, setState] = useState<AutoState>({ status: 'idle', errorText: null });
  const areaRef = useRef<HTMLDivElement>(null);
  const sessionRef = useRef<AutoTerminalSession | null>(null);
  const widgetFocus = useRef<() => void>(() => {});

  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const session = new AutoTerminalSession({
      inDesktopHost,
      target,
      invoke: invokeBackend,
      listen: listenBackendEvent,
      ackCredit: ackTerminalData,
      onState: setState,
      hasArea: () => area.clientWidth > 0 && area.clientHeight > 0,
    });
    const widget = createWidget(area, autoTerminalOptions());
    widgetFocus.current = () => widget.focus();
    sessionRef.current = session;
    session.start(widget);
    const onResize = () => session.autoFit();
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      widgetFocus.current = () => {};
      sessionRef.current = null;
      session.dispose();
    };
  }, [inDesktopHost, target, createWidget]);

  const badge = BADGES[state.status];
  return (
    <div className="fixed inset-0 flex flex-col bg-base-100 text-base-content">
      <header className="flex items-center gap-3 border-b border-base-300 px-4 py-2">
        <h1 className="min-w-0 flex-1 truncate text-sm font-semibold">
          {`Auto Terminal (${target.user}@${target.host})`}
        </h1>
        <span className={`badge badge-sm ${badge.className}`} role="status">
          {badge.label}
        </span>
      </header>
      {state.errorText && (
        <div role="alert" className="alert alert-error alert-soft m-2 py-2 text-sm">
          {state.errorText}
        </div>
      )}
      <div
        ref={areaRef}
        role="group"
        aria-label="Auto Terminal"
        tabIndex={0}
        className="min-h-0 flex-1 bg-[#1e1e1e] outline-none"
        onClick={() => widgetFocus.current()}
        onFocus={(event) => {
          if (event.target === event.currentTarget) widgetFocus.current();
        }}
      />
    </div>
  );
}
