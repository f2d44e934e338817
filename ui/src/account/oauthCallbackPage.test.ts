// The browser sign-in's landing page (public/oauth-callback.html), its inline
// script run in this test's window.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';

const html = readFileSync(path.resolve(__dirname, '../../public/oauth-callback.html'), 'utf8');
const page = new DOMParser().parseFromString(html, 'text/html');
const scripts = [...page.querySelectorAll('script')];

function openCallback(search: string, opener: unknown = null) {
  window.history.replaceState(null, '', '/oauth-callback.html' + search);
  Object.defineProperty(window, 'opener', { configurable: true, value: opener });
  document.body.innerHTML = page.body.innerHTML;
  new Function(scripts[0]!.textContent ?? '')();
}

const heading = () => document.getElementById('heading')?.textContent;
const lines = () => [...document.querySelectorAll('#lines p')].map((p) => p.textContent);

describe('the OAuth callback page', () => {
  afterEach(() => {
    Object.defineProperty(window, 'opener', { configurable: true, value: null });
    window.history.replaceState(null, '', '/');
    vi.useRealTimers();
  });

  it('carries one inline script, its title and its waiting texts', () => {
    expect(scripts).toHaveLength(1);
    expect(scripts[0]!.src).toBe('');
    expect(page.title).toBe('OAuth Callback');
    expect(page.getElementById('heading')?.textContent).toBe('Processing OAuth Callback...');
    expect(page.getElementById('lines')?.textContent).toBe('Please wait while we complete your authentication.');
  });

  it.each([
    [
      '?error=access_denied',
      'Authentication Error',
      ['OAuth authentication failed: access_denied', 'You can close this window and try again.'],
    ],
    [
      '?error=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E',
      'Authentication Error',
      ['OAuth authentication failed: <img src=x onerror=alert(1)>', 'You can close this window and try again.'],
    ],
    ['?code=c1', 'Invalid Callback', ['Missing required OAuth parameters.', 'You can close this window and try again.']],
    ['', 'Invalid Callback', ['Missing required OAuth parameters.', 'You can close this window and try again.']],
  ])('%s shows %s', (search, title, texts) => {
    openCallback(search);
    expect(heading()).toBe(title);
    expect(lines()).toEqual(texts);
    expect(document.getElementById('spinner')).toBeNull();
    // The error value is text, never markup.
    expect(document.querySelector('#lines img')).toBeNull();
  });

  it('with an opener: posts code and state to our own origin and closes after a second', () => {
    vi.useFakeTimers();
    const postMessage = vi.fn();
    const close = vi.spyOn(window, 'close').mockImplementation(() => {});
    openCallback('?code=c1&state=s1', { postMessage });
    expect(postMessage).toHaveBeenCalledWith({ type: 'oauth_callback', code: 'c1', state: 's1' }, window.location.origin);
    expect(heading()).toBe('Processing OAuth Callback...');
    vi.advanceTimersByTime(999);
    expect(close).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('without an opener: goes back to the root of its origin with code and state', () => {
    // The test window cannot navigate; it reports the attempt instead.
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    openCallback('?code=c%2F1&state=s1');
    expect(String(errors.mock.calls[0]?.[0])).toMatch(/navigation/i);
    expect(heading()).toBe('Processing OAuth Callback...');
  });
});
