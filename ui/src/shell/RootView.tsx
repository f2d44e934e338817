import { Suspense, useEffect, useState, type ComponentType, type LazyExoticComponent } from 'react';
import { ErrorBoundary } from './ErrorBoundary';
import { useThemeContext } from './ThemeProvider';
import { wantsAutoTerminal } from './boot';
import { Spinner } from './LoadingFallback';
import { autoTerminalModule } from './features';
import { moduleLoader, type ModuleLoader } from './moduleLoader';

// Fetching starts while the boot module runs, in parallel with the first render.
const appLoader = moduleLoader(() => import('./App'));

function BootLoading() {
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-base-100">
      <div className="app-shell-card flex items-center gap-3 px-5 py-4 text-sm" role="status">
        <Spinner />
        <span>Loading Tarnvik...</span>
      </div>
    </div>
  );
}

/**
 * Shows the loading card until the application module is there, then the application.
 * A plain state change, not a suspense reveal, so the window does not wait out React's
 * fallback throttle on every start. A failed load reaches the error boundary, whose
 * retry loads the module again.
 */
function LoadedApp({ loader }: { loader: ModuleLoader<{ default: ComponentType }> }) {
  const [loaded, setLoaded] = useState(() => loader.current());
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  useEffect(() => {
    if (loaded) return;
    let alive = true;
    loader.load().then(
      (module) => alive && setLoaded(module),
      (error: unknown) => alive && setFailure({ error }),
    );
    return () => {
      alive = false;
    };
  }, [loaded, loader]);
  if (failure) throw failure.error;
  if (!loaded) return <BootLoading />;
  const App = loaded.default;
  return <App />;
}

export function RootView({
  search = window.location.search,
  autoTerminal = autoTerminalModule,
  app = appLoader,
}: {
  search?: string;
  autoTerminal?: LazyExoticComponent<ComponentType> | null;
  app?: ModuleLoader<{ default: ComponentType }>;
}) {
  // Subscribing redraws the whole tree on every theme change.
  useThemeContext();
  const AutoTerminal = wantsAutoTerminal(search) ? autoTerminal : null;
  return (
    <ErrorBoundary>
      <div className="app-zoom-wrapper" style={{ ['--app-scale' as string]: 1 }}>
        {AutoTerminal ? (
          <Suspense fallback={<BootLoading />}>
            <AutoTerminal />
          </Suspense>
        ) : (
          <LoadedApp loader={app} />
        )}
      </div>
    </ErrorBoundary>
  );
}
