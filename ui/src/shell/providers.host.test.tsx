import { act, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { ThemeProvider, useThemeContext } from './ThemeProvider';
import { FontContextProvider, useFontContext } from './FontContextProvider';
import { SettingsStore } from './settingsStore';

function Probe() {
  const { theme, darkMode, toggleTheme } = useThemeContext();
  const fonts = useFontContext();
  return (
    <div>
      <span data-testid="theme">{theme}</span>
      <span data-testid="dark">{String(darkMode)}</span>
      <span data-testid="size">{fonts.fontSize}</span>
      <span data-testid="family">{fonts.fontFamily}</span>
      <button onClick={toggleTheme}>toggle theme</button>
      <button onClick={() => fonts.setFontFamily('comic-sans')}>bad family</button>
      <button onClick={() => fonts.setFontSize(17.4)}>size 17.4</button>
    </div>
  );
}

function setSystemDark(dark: boolean) {
  window.matchMedia = ((query: string) => ({ matches: dark && query.includes('dark'), media: query })) as never;
}

function boot() {
  const store = new SettingsStore();
  render(
    <ThemeProvider store={store}>
      <FontContextProvider store={store}>
        <Probe />
      </FontContextProvider>
    </ThemeProvider>,
  );
}

const text = (id: string) => screen.getByTestId(id).textContent;
const stored = (key: string) => host.memory.get('settings.json')?.get(key);
const settle = () => act(async () => {});

describe('theme and font boot', () => {
  beforeEach(() => {
    host.reset();
    setSystemDark(false);
    document.documentElement.removeAttribute('data-theme');
    document.documentElement.removeAttribute('style');
  });

  it('first start, empty stores, dark system: the system theme first, then the store default', async () => {
    setSystemDark(true);
    let answer!: (v: unknown) => void;
    host.on('plugin:store|get', (a) =>
      a.key === 'themeName' ? new Promise((resolve) => (answer = resolve)) : null,
    );
    boot();
    expect(text('theme')).toBe('tarnvikdark');
    await waitFor(() => expect(answer).toBeTypeOf('function'));
    await act(async () => answer(null));
    await waitFor(() => expect(text('theme')).toBe('tarnviklight'));
    expect(document.documentElement.getAttribute('data-theme')).toBe('tarnviklight');
    expect(document.body.getAttribute('data-theme')).toBe('tarnviklight');
    expect(localStorage.getItem('theme')).toBe('tarnviklight');
    expect(localStorage.getItem('fontSize')).toBe('14');
    expect(localStorage.getItem('fontFamily')).toBe('default');
    expect(document.documentElement.style.fontSize).toBe('14px');
    expect(document.documentElement.style.getPropertyValue('--app-font-family')).toBe('var(--app-font-family-default)');
    expect(Object.fromEntries(host.memory.get('settings.json') ?? [])).toEqual({ fontSize: 14, fontFamily: 'default' });
  });

  it.each([
    ['a removed theme', 'ocean', false, 'tarnviklight'],
    ['an empty text with a dark system', '', true, 'tarnvikdark'],
    ['a valid theme', 'nord', true, 'nord'],
  ])('%s (local %j, dark system %s) shows %s without asking the store', async (_name, local, dark, shown) => {
    localStorage.setItem('theme', local);
    setSystemDark(dark);
    host.memory.set('settings.json', new Map<string, unknown>([['themeName', 'dracula']]));
    boot();
    await settle();
    expect(text('theme')).toBe(shown);
    expect(localStorage.getItem('theme')).toBe(shown);
    expect(host.callsOf('plugin:store|get').some((a) => a?.key === 'themeName')).toBe(false);
  });

  it('stored fonts are read before anything is written back', async () => {
    host.memory.set(
      'settings.json',
      new Map<string, unknown>([
        ['fontSize', 18],
        ['fontFamily', 'mono'],
        ['themeName', 'dracula'],
      ]),
    );
    boot();
    await waitFor(() => expect(text('size')).toBe('18'));
    expect(text('family')).toBe('mono');
    expect(text('theme')).toBe('dracula');
    expect(text('dark')).toBe('true');
    // Written back once the read is in, and the default 14 never before it.
    const fontWrites = () => host.callsOf('plugin:store|set').filter((a) => a?.key === 'fontSize').map((a) => a?.value);
    await waitFor(() => expect(fontWrites()).toEqual([18]));
    expect(localStorage.getItem('fontSize')).toBe('18');
  });

  it.each([
    ['25', '20'],
    ['abc', '14'],
    ['12.6', '13'],
  ])('local font size %s gives %s and the store is not read', async (local, size) => {
    localStorage.setItem('fontSize', local);
    boot();
    await settle();
    expect(text('size')).toBe(size);
    expect(document.documentElement.style.fontSize).toBe(`${size}px`);
    expect(host.callsOf('plugin:store|get')).toEqual(
      host.callsOf('plugin:store|get').filter((a) => a?.key !== 'fontSize' && a?.key !== 'fontFamily'),
    );
    expect(stored('fontSize')).toBe(Number(size));
  });

  it('the font setters normalise their input', async () => {
    localStorage.setItem('fontFamily', 'inter');
    boot();
    await settle();
    await act(async () => screen.getByText('bad family').click());
    expect(text('family')).toBe('default');
    await act(async () => screen.getByText('size 17.4').click());
    expect(text('size')).toBe('17');
    expect(stored('fontSize')).toBe(17);
  });

  it('a restored settings object is applied', async () => {
    localStorage.setItem('theme', 'nord');
    localStorage.setItem('fontSize', '14');
    boot();
    await settle();
    await act(async () => {
      window.dispatchEvent(
        new CustomEvent('settingsRestored', { detail: { themeName: 'dark', fontSize: 8, fontFamily: 'georgia' } }),
      );
    });
    expect(text('theme')).toBe('dark');
    expect(text('dark')).toBe('true');
    expect(text('size')).toBe('11');
    expect(text('family')).toBe('georgia');
    expect(document.documentElement.style.getPropertyValue('--app-font-family')).toBe('Georgia, "Times New Roman", serif');
  });

  it('toggleTheme switches between the two own palettes by the shown mode', async () => {
    localStorage.setItem('theme', 'dracula');
    boot();
    await settle();
    await act(async () => screen.getByText('toggle theme').click());
    expect(text('theme')).toBe('tarnviklight');
    await act(async () => screen.getByText('toggle theme').click());
    expect(text('theme')).toBe('tarnvikdark');
    expect(localStorage.getItem('theme')).toBe('tarnvikdark');
  });

  it('the hooks fail outside their providers', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Theme = () => (useThemeContext(), null);
    const Font = () => (useFontContext(), null);
    expect(() => render(<Theme />)).toThrow('useThemeContext must be used within a ThemeProvider');
    expect(() => render(<Font />)).toThrow('useFontContext must be used within a FontContextProvider');
  });
});
