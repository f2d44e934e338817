import { act, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { StorageProvider, useStorage, type StorageContextValue } from './StorageProvider';
import type { Connection } from '../shell/records';

let seen: StorageContextValue | null = null;

function Probe() {
  const storage = useStorage();
  seen = storage;
  return (
    <div>
      <output data-testid="state">{storage.loading ? 'loading' : (storage.error ?? 'ready')}</output>
      <ul>
        {storage.connections.map((c) => (
          <li key={c.id}>{c.name}</li>
        ))}
      </ul>
    </div>
  );
}

const one: Connection = { id: 'c1', name: 'one', host: 'h', port: 22, username: 'u', created_at: 't', updated_at: 't' };

describe('StorageProvider', () => {
  beforeEach(() => {
    host.reset();
    seen = null;
    host.on('storage_load_connections', () => [one]);
    host.on('storage_load_keychain', () => []);
    host.on('storage_load_port_forwards', () => []);
    host.on('storage_save_connections', () => null);
  });

  it('useStorage outside the provider throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useStorage must be used within a StorageProvider');
  });

  it('loads once, even when strict mode mounts it twice, and shows every saved change', async () => {
    render(
      <StrictMode>
        <StorageProvider>
          <Probe />
        </StorageProvider>
      </StrictMode>,
    );
    expect(screen.getByTestId('state').textContent).toBe('loading');
    await waitFor(() => expect(screen.getByTestId('state').textContent).toBe('ready'));
    expect(host.callsOf('storage_load_connections')).toHaveLength(1);
    expect(screen.getByText('one')).toBeTruthy();

    await act(() => seen!.addConnection({ name: 'two', host: 'h2', port: 22, username: 'u' }));
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['one', 'two']);
  });

  it('shows a load failure as the error state', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_load_keychain', () => {
      throw 'Failed to parse encrypted data: EOF';
    });
    render(
      <StorageProvider>
        <Probe />
      </StorageProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('state').textContent).toBe('Failed to load data'));
    expect(screen.queryByRole('listitem')).toBeNull();
  });
});
