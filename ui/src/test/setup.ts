import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// Lazy modules load slowly on a busy machine; waits are for readiness, not speed.
configure({ asyncUtilTimeout: 5000 });

const inBrowserEnv = typeof window !== 'undefined';

afterEach(() => {
  if (!inBrowserEnv) return;
  cleanup();
  window.localStorage.clear();
  window.sessionStorage.clear();
});

// jsdom lacks matchMedia; tests that care replace it.
if (inBrowserEnv && !window.matchMedia) {
  Object.defineProperty(window, 'matchMedia', {
    configurable: true,
    writable: true,
    value: (query: string) => ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }),
  });
}
