import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Maximize2, Menu, Minus, X } from 'lucide-react';
import { NAV_TABS } from './navTabs';
import { windowPlugin } from './plugins';

export interface TitleBarProps {
  tabValue: number;
  onNavigate: (index: number) => void;
  onOpenSidebar?: () => void;
  showSidebarButton?: boolean;
}

// Window operations fail silently: the window simply stays as it is.
const quietly = (call: () => Promise<unknown>) => () => {
  call().catch(() => {});
};

function useIsMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () => {
      windowPlugin.isMaximized().then(
        (value) => {
          if (alive) setMaximized(value);
        },
        () => {},
      );
    };
    read();
    const unlisten = windowPlugin.onResized(read);
    return () => {
      alive = false;
      unlisten();
    };
  }, []);
  return maximized;
}

const DRAG_THRESHOLD_PX = 4;

export function TitleBar({ tabValue, onNavigate, onOpenSidebar, showSidebarButton = false }: TitleBarProps) {
  const maximized = useIsMaximized();

  // A move starts only once the pointer moves with the button held: a move
  // begun on the press takes the pointer away from the page, and the double
  // click that maximises never arrives.
  const press = useRef<{ x: number; y: number } | null>(null);
  const onDragMouseDown = (event: MouseEvent) => {
    press.current = event.button === 0 && event.detail <= 1 ? { x: event.screenX, y: event.screenY } : null;
  };
  const onDragMouseMove = (event: MouseEvent) => {
    const start = press.current;
    if (!start) return;
    if ((event.buttons & 1) === 0) {
      press.current = null;
      return;
    }
    if (Math.abs(event.screenX - start.x) + Math.abs(event.screenY - start.y) < DRAG_THRESHOLD_PX) return;
    press.current = null;
    quietly(windowPlugin.startDragging)();
  };
  const onDragLeave = (event: MouseEvent) => {
    // Left quickly with the button held: still a move.
    if (press.current && (event.buttons & 1) !== 0) quietly(windowPlugin.startDragging)();
    press.current = null;
  };

  return (
    <header className="flex h-[2.25rem] shrink-0 select-none items-stretch border-b border-base-300 bg-base-200/95">
      <div className="flex items-center px-2">
        <img src="/icon.png" alt="Tarnvik" className="size-[1.25rem]" draggable={false} />
      </div>
      <nav className="flex items-center gap-1 px-1">
        {showSidebarButton && (
          <button
            type="button"
            className="btn btn-ghost btn-xs btn-square lg:hidden"
            aria-label="Open connections sidebar"
            onClick={onOpenSidebar}
          >
            <Menu className="size-4" aria-hidden="true" />
          </button>
        )}
        {NAV_TABS.map((tab, index) => {
          const Icon = tab.icon;
          return (
            <button
              key={tab.path}
              type="button"
              className="app-nav-button inline-flex h-[1.75rem] items-center gap-1.5 rounded-lg px-2.5 text-xs font-medium text-base-content/80 hover:bg-base-300"
              data-active={index === tabValue ? 'true' : 'false'}
              onClick={() => onNavigate(index)}
            >
              <Icon className="size-3.5" aria-hidden="true" />
              {tab.label}
            </button>
          );
        })}
      </nav>
      <div
        className="min-w-0 flex-1"
        data-window-drag-region=""
        data-testid="title-drag-region"
        onMouseDown={onDragMouseDown}
        onMouseMove={onDragMouseMove}
        onMouseUp={() => (press.current = null)}
        onMouseLeave={onDragLeave}
        onDoubleClick={quietly(windowPlugin.toggleMaximize)}
      />
      <div className="flex items-stretch">
        <button
          type="button"
          aria-label="Minimize"
          className="flex w-[2.75rem] items-center justify-center hover:bg-base-300"
          onClick={quietly(windowPlugin.minimize)}
        >
          <Minus className="size-4" aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label={maximized ? 'Restore' : 'Maximize'}
          className="flex w-[2.75rem] items-center justify-center hover:bg-base-300"
          onClick={quietly(windowPlugin.toggleMaximize)}
        >
          <Maximize2 className="size-3.5" aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label="Close"
          className="flex w-[2.75rem] items-center justify-center hover:bg-error hover:text-error-content"
          onClick={quietly(windowPlugin.close)}
        >
          <X className="size-4" aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
