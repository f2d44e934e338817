import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import type { SettingsProps } from './Settings';
import { AboutDialog } from './AboutDialog';
import { useThemeContext } from '../ThemeProvider';
import { openSettingsPage } from '../../test/settingsPage';

function ThemeName() {
  return <output data-testid="theme">{useThemeContext().theme}</output>;
}

async function openPage(props: SettingsProps = {}) {
  return openSettingsPage({ props, beside: <ThemeName /> });
}

const settings = () => host.memory.get('settings.json') ?? new Map<string, unknown>();
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const press = (name: string | RegExp) => act(async () => fireEvent.click(button(name)));

describe('Settings page', () => {
  beforeEach(() => {
    host.reset();
    host.on('get_device_user_id', () => '0123456789abcdef0123456789abcdef');
    host.on('plugin:app|version', () => '0.1.8');
    host.on('storage_load_connections', () => []);
    host.on('storage_load_keychain', () => []);
    // The font provider writes these back at start; storing them first keeps the usage figures fixed.
    localStorage.setItem('fontSize', '14');
    host.memory.set(
      'settings.json',
      new Map<string, unknown>([
        ['fontSize', 14],
        ['fontFamily', 'default'],
      ]),
    );
  });
  afterEach(() => vi.useRealTimers());

  it('shows the device id, the program version and the storage usage', async () => {
    settings().set('themeName', 'dark');
    await openPage();
    expect(screen.getByTestId('device-id').textContent).toBe('ID 0123456789abcdef0123456789abcdef');
    expect(screen.getByTestId('app-version').textContent).toBe('Version 0.1.8');
    // 14, "dark" and "default" (17 bytes) plus {"connections":[],"keychain":[]} (32 bytes).
    expect(screen.getByTestId('storage-usage').textContent).toBe('49.00 B');
    await press('Copy USER ID');
    expect(host.callsOf('plugin:clipboard|write_text')).toEqual([{ text: '0123456789abcdef0123456789abcdef' }]);
  });

  it('each opening read fails on its own', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('get_device_user_id', () => {
      throw 'no id';
    });
    host.on('plugin:app|version', () => '');
    host.on('storage_load_keychain', () => {
      throw 'Failed to read keychain file: denied';
    });
    await openPage();
    expect(screen.getByTestId('device-id').textContent).toBe('ID unavailable');
    expect(screen.queryByRole('button', { name: 'Copy USER ID' })).toBeNull();
    expect(screen.getByTestId('app-version').textContent).toBe('Version 0.1.7');
    // The lists add nothing when one of them cannot be loaded.
    expect(screen.getByTestId('storage-usage').textContent).toBe('11.00 B');
  });

  it('applies the stored theme name over the local one when it opens', async () => {
    localStorage.setItem('theme', 'nord');
    settings().set('themeName', 'dracula');
    await openPage();
    await waitFor(() => expect(screen.getByTestId('theme').textContent).toBe('dracula'));
  });

  it('the theme picker applies and stores the chosen theme', async () => {
    await openPage();
    await press(/Choose Theme/);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getAllByRole('button', { pressed: true }).map((b) => b.textContent)).toEqual(['Tarnvik Light']);
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: /Synthwave/ })));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('theme').textContent).toBe('synthwave');
    await waitFor(() => expect(settings().get('themeMode')).toBe('dark'));
    expect(settings().get('themeName')).toBe('synthwave');
  });

  it('switches show the new position at once, store it, and keep it when storing fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openPage();
    const toggle = screen.getByRole('checkbox', { name: 'Notifications' }) as HTMLInputElement;
    expect(toggle.checked).toBe(true);
    await act(async () => fireEvent.click(toggle));
    expect(toggle.checked).toBe(false);
    await waitFor(() => expect(settings().get('notificationsEnabled')).toBe(false));
    host.on('plugin:store|save', () => {
      throw 'disk full';
    });
    const save = screen.getByRole('checkbox', { name: 'Save Passwords' }) as HTMLInputElement;
    await act(async () => fireEvent.click(save));
    expect(save.checked).toBe(false);
    await waitFor(() => expect(warn).toHaveBeenCalledWith('Persist setting failed:', 'disk full'));
  });

  it('the font slider applies only its last value, one second after the last move', async () => {
    await openPage();
    await waitFor(() => expect(settings().get('fontSize')).toBe(14));
    vi.useFakeTimers();
    const slider = screen.getByRole('slider', { name: 'Font size' });
    const writes = () => host.callsOf('plugin:store|set').filter((a) => a?.key === 'fontSize').map((a) => a?.value);
    const before = writes();
    await act(async () => {
      fireEvent.change(slider, { target: { value: '18' } });
      vi.advanceTimersByTime(400);
      fireEvent.change(slider, { target: { value: '15' } });
      vi.advanceTimersByTime(999);
    });
    expect(screen.getByText('15px')).toBeTruthy();
    expect(document.documentElement.style.fontSize).toBe('14px');
    await act(async () => vi.advanceTimersByTime(1));
    expect(document.documentElement.style.fontSize).toBe('15px');
    expect(writes().slice(before.length)).toEqual([15]);
  });

  it('leaving the page within the second drops the slider change', async () => {
    const view = await openPage();
    vi.useFakeTimers();
    await act(async () => fireEvent.change(screen.getByRole('slider', { name: 'Font size' }), { target: { value: '19' } }));
    view.unmount();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(document.documentElement.style.fontSize).toBe('14px');
  });

  it('font family and reset go to the font context at once', async () => {
    await openPage();
    await act(async () => fireEvent.change(screen.getByRole('combobox', { name: 'Font family' }), { target: { value: 'mono' } }));
    expect(localStorage.getItem('fontFamily')).toBe('mono');
    await press('Reset to defaults');
    expect(localStorage.getItem('fontFamily')).toBe('default');
    expect(localStorage.getItem('fontSize')).toBe('14');
  });

  it.each([
    ['delete', false],
    [' DELETE', false],
    ['DELETE ', false],
    ['Delete', false],
    ['DELETE', true],
  ])('typing %j enables Clear All Data: %s', async (typed, enabled) => {
    await openPage();
    await press('Clear Data');
    const field = screen.getByLabelText('Type DELETE to confirm');
    expect(document.activeElement).toBe(field);
    await act(async () => fireEvent.change(field, { target: { value: typed } }));
    expect((button('Clear All Data') as HTMLButtonElement).disabled).toBe(!enabled);
  });

  it('clearing leaves a notice for the reloaded page, which shows it once', async () => {
    const reload = vi.fn();
    const clearAllLocalData = vi.fn(async () => ({ success: true, type: 'success' as const, message: 'All local data cleared' }));
    const first = await openPage({ reload, clearAllLocalData });
    await press('Clear Data');
    await act(async () => fireEvent.change(screen.getByLabelText('Type DELETE to confirm'), { target: { value: 'DELETE' } }));
    await press('Clear All Data');
    expect(clearAllLocalData).toHaveBeenCalledTimes(1);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    first.unmount();
    await openPage();
    expect(screen.getByRole('alert').textContent).toContain('All local data cleared');
    expect(sessionStorage.getItem('postClearNotice')).toBeNull();
    await press('Dismiss');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['a failed result', async () => ({ success: false, type: 'error' as const, message: 'Failed to clear local data', error: 'disk full' }), 'Failed to clear local data'],
    ['a failing call', async () => Promise.reject(new Error('boom')), 'boom'],
  ])('clearing with %s shows it and does not reload', async (_name, clearAllLocalData, shown) => {
    const reload = vi.fn();
    await openPage({ reload, clearAllLocalData });
    await press('Clear Data');
    await act(async () => fireEvent.change(screen.getByLabelText('Type DELETE to confirm'), { target: { value: 'DELETE' } }));
    await press('Clear All Data');
    expect(screen.getByRole('alert').textContent).toContain(shown);
    expect(reload).not.toHaveBeenCalled();
  });

  it('an update check without an update says so and offers the check again', async () => {
    host.on('plugin:updater|check', () => null);
    await openPage();
    await press('Check Update');
    await waitFor(() => expect(screen.getByTestId('update-text').textContent).toBe("You're on the latest version."));
    expect(button('Check Update')).toBeTruthy();
    expect(host.callsOf('plugin:updater|download')).toEqual([]);
  });

  it('a found update downloads, and installs only when the user restarts', async () => {
    let finishDownload!: () => void;
    host.on('plugin:updater|check', () => ({ version: '0.2.0', currentVersion: '0.1.7', body: 'Notes' }));
    host.on('plugin:updater|download', () => new Promise<null>((resolve) => (finishDownload = () => resolve(null))));
    host.on('plugin:updater|install', () => null);
    host.on('plugin:process|restart', () => null);
    await openPage();
    await press('Check Update');
    await waitFor(() => expect((button('Downloading...') as HTMLButtonElement).disabled).toBe(true));
    await act(async () => finishDownload());
    expect(screen.getByTestId('update-text').textContent).toBe('Version 0.2.0 is ready to install.');
    expect(host.callsOf('plugin:updater|install')).toEqual([]);
    await press('Restart to Update');
    expect(host.calls.map((c) => c.cmd).filter((cmd) => cmd === 'plugin:updater|install' || cmd === 'plugin:process|restart'))
      .toEqual(['plugin:updater|install', 'plugin:process|restart']);
  });

  it.each([
    ['check', 'Update check failed:', 'Invalid update signature'],
    ['install', 'Update install failed:', 'Failed to install the update: disk full'],
    ['restart', 'Update install failed:', 'process.restart not allowed'],
  ])('a failed %s logs %s and shows the reason', async (stage, log, reason) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('plugin:updater|check', () => {
      if (stage === 'check') throw reason;
      return { version: '0.2.0' };
    });
    host.on('plugin:updater|download', () => null);
    host.on('plugin:updater|install', () => {
      if (stage === 'install') throw reason;
      return null;
    });
    host.on('plugin:process|restart', () => {
      throw reason;
    });
    await openPage();
    await press('Check Update');
    if (stage !== 'check') {
      await waitFor(() => button('Restart to Update'));
      await press('Restart to Update');
    }
    await waitFor(() => expect(screen.getByTestId('update-text').textContent).toBe(reason));
    expect(button('Check Update')).toBeTruthy();
    expect(error).toHaveBeenCalledWith(log, reason);
  });

  it('the About dialog without a configured page says how to set one', async () => {
    await openPage();
    await press('About');
    expect(screen.getByRole('dialog').textContent).toContain('No About page is configured. Set ABOUT_PAGE in your .env file.');
    expect(host.callsOf('fetch_about_page')).toEqual([]);
  });
});

describe('AboutDialog', () => {
  const url = 'https://tarnvik.example/wp-json/tarnvik/v1/about';
  beforeEach(() => host.reset());

  it('shows the sanitised html field of a JSON answer and opens web links in the system browser', async () => {
    host.on('fetch_about_page', () =>
      JSON.stringify({ html: '<h1>About</h1><script>alert(1)</script><a href="/team" onclick="x()">Team</a><a href="#top">Top</a>' }),
    );
    host.on('plugin:opener|open_url', () => null);
    render(<AboutDialog open onClose={() => {}} pageUrl={url} />);
    const link = await screen.findByText('Team');
    expect(host.callsOf('fetch_about_page')).toEqual([{ url }]);
    expect(document.querySelector('.about-html')?.innerHTML).toBe('<h1>About</h1><a href="/team">Team</a><a href="#top">Top</a>');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    await act(async () => link.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(host.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://tarnvik.example/team' }]);
    await act(async () => fireEvent.click(screen.getByText('Top')));
    expect(host.callsOf('plugin:opener|open_url')).toHaveLength(1);
  });

  it('shows a plain answer as it is, and a failure in its own words', async () => {
    host.on('fetch_about_page', () => '<p>Plain page</p>');
    const { unmount } = render(<AboutDialog open onClose={() => {}} pageUrl={url} />);
    expect(await screen.findByText('Plain page')).toBeTruthy();
    unmount();
    host.on('fetch_about_page', () => {
      throw 'Host not allowed: evil.example';
    });
    render(<AboutDialog open onClose={() => {}} pageUrl={url} />);
    expect(await screen.findByText('Host not allowed: evil.example')).toBeTruthy();
  });
});
