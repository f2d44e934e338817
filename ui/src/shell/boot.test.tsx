import { act, render, screen } from '@testing-library/react';
import { lazy, type ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { wantsAutoTerminal } from './boot';
import { ErrorBoundary } from './ErrorBoundary';
import { RootView } from './RootView';
import { ThemeProvider } from './ThemeProvider';

describe('boot', () => {
  it.each([
    ['?auto=1', true],
    ['?x=2&auto=1', true],
    ['?auto=true', false],
    ['?auto=01', false],
    ['?auto=', false],
    ['', false],
  ])('%j shows the developer terminal: %s', (search, expected) => {
    expect(wantsAutoTerminal(search)).toBe(expected);
  });

  it('auto=1 shows only the developer terminal view', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const AutoTerminal = lazy(async () => ({ default: () => <p>auto terminal</p> }));
    render(
      <ThemeProvider>
        <RootView search="?auto=1" autoTerminal={AutoTerminal} />
      </ThemeProvider>,
    );
    expect(await screen.findByText('auto terminal')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Minimize' })).toBeNull();
  });

  it('shows the loading card until the application module is there', async () => {
    const { moduleLoader } = await import('./moduleLoader');
    let finish!: () => void;
    const loader = moduleLoader(
      () => new Promise<{ default: ComponentType }>((resolve) => (finish = () => resolve({ default: () => <p>application</p> }))),
      false,
    );
    render(
      <ThemeProvider>
        <RootView search="?auto=01" app={loader} autoTerminal={lazy(async () => ({ default: () => <p>auto terminal</p> }))} />
      </ThemeProvider>,
    );
    expect(screen.getByText('Loading Tarnvik...')).toBeTruthy();
    await act(async () => finish());
    expect(screen.getByText('application')).toBeTruthy();
    expect(screen.queryByText('auto terminal')).toBeNull();
  });

  it('boots the real application', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(
      <ThemeProvider>
        <RootView search="" />
      </ThemeProvider>,
    );
    expect(await screen.findByRole('button', { name: 'Minimize' })).toBeTruthy();
  });
});

describe('ErrorBoundary', () => {
  it('draws nothing after a failure and retries once a second', async () => {
    vi.useFakeTimers();
    try {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      vi.spyOn(console, 'error').mockImplementation(() => {});
      let broken = true;
      function Flaky() {
        if (broken) throw new Error('draw failed');
        return <p>drawn</p>;
      }
      render(
        <ErrorBoundary>
          <Flaky />
        </ErrorBoundary>,
      );
      expect(screen.queryByText('drawn')).toBeNull();
      expect(warn).toHaveBeenCalledWith('Error caught by ErrorBoundary:', expect.any(Error));
      expect(warn).toHaveBeenCalledWith('Error info:', expect.any(String));
      await act(async () => vi.advanceTimersByTime(1000));
      expect(screen.queryByText('drawn')).toBeNull();
      broken = false;
      await act(async () => vi.advanceTimersByTime(999));
      expect(screen.queryByText('drawn')).toBeNull();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.getByText('drawn')).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('application module loading', () => {
  it('a failed load shows nothing, and the retry a second later loads the module again', async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const { moduleLoader } = await import('./moduleLoader');
      let attempts = 0;
      const loader = moduleLoader(async () => {
        attempts += 1;
        if (attempts === 1) throw new TypeError('Importing a module script failed.');
        return { default: () => <p>application</p> };
      }, false);
      render(
        <ThemeProvider>
          <RootView search="" app={loader} />
        </ThemeProvider>,
      );
      expect(screen.getByText('Loading Tarnvik...')).toBeTruthy();
      await act(async () => {});
      expect(screen.queryByText('Loading Tarnvik...')).toBeNull();
      expect(screen.queryByText('application')).toBeNull();
      await act(async () => vi.advanceTimersByTime(1000));
      await act(async () => {});
      expect(screen.getByText('application')).toBeTruthy();
      expect(attempts).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
