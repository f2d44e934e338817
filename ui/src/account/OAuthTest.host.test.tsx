import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import OAuthTest from './OAuthTest';

const checks = () =>
  ['Configuration Loaded', 'Client ID Valid', 'API Working'].map((label) => screen.getByTestId(`check-${label}`).dataset.ok);

describe('the OAuth configuration page', () => {
  beforeEach(() => host.reset());

  it.each([
    ['a client id', () => ({ client_id: '123.apps.googleusercontent.com' }), 'Configured', ['true', 'true', 'true'], null],
    ['an empty client id', () => ({ client_id: '' }), 'Not Configured', ['true', 'false', 'true'], null],
    [
      'a failure with an error object',
      () => {
        throw new Error('GOOGLE_CLIENT_ID_DESKTOP is empty');
      },
      'Not Configured',
      ['false', 'false', 'false'],
      'GOOGLE_CLIENT_ID_DESKTOP is empty',
    ],
    [
      'a failure with a plain value',
      () => {
        throw 'Command get_oauth_client_config not found';
      },
      'Not Configured',
      ['false', 'false', 'false'],
      'Unknown error occurred',
    ],
  ])('%s', async (_name, answer, badge, marks, error) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('get_oauth_client_config', answer);
    render(<OAuthTest inHost />);
    await screen.findByText(badge);
    expect(checks()).toEqual(marks);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(error);
    expect(logged.mock.calls.map((call) => call[0])).toEqual(error ? ['OAuth test error:'] : []);
    expect(screen.queryByText(/Development Mode:/)).toBeNull();
  });

  it('runs again on its button and tells when it runs outside the desktop host', async () => {
    host.on('get_oauth_client_config', () => ({ client_id: 'id-1' }));
    render(<OAuthTest inHost={false} />);
    expect(screen.getByText('Testing OAuth configuration...')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Testing...' })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId('client-id').textContent).toBe('id-1'));
    host.on('get_oauth_client_config', () => ({ client_id: 'id-2' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Run Tests Again' })));
    await waitFor(() => expect(screen.getByTestId('client-id').textContent).toBe('id-2'));
    expect(host.callsOf('get_oauth_client_config')).toHaveLength(2);
    expect(screen.getByText(/Development Mode:/).parentElement?.textContent).toContain(
      'Development Mode: Running in browser using fallback configuration.',
    );
  });
});
