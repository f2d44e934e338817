import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { ThemeProvider } from './shell/ThemeProvider';
import { FontContextProvider } from './shell/FontContextProvider';
import { RootView } from './shell/RootView';

// Start-up measurements run from this mark to 'tarnvik-ready' (the main layout is up).
performance.mark?.('tarnvik-boot');

// The host opens the start page by its file name; the router works on "/".
if (window.location.pathname === '/index.html') {
  window.history.replaceState(null, '', '/' + window.location.search + window.location.hash);
}

const mount = document.getElementById('root');
if (mount) {
  createRoot(mount).render(
    <StrictMode>
      <ThemeProvider>
        <FontContextProvider>
          <RootView />
        </FontContextProvider>
      </ThemeProvider>
    </StrictMode>,
  );
}
