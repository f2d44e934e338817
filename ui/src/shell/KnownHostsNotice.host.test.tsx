import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { KnownHostsNotice } from './KnownHostsNotice';

const first = '/data/known_hosts.json.unreadable-20260101T120000';
const second = '/data/known_hosts.json.unreadable-20260101T120000-2';
const textFor = (path: string) =>
  `Saved host keys could not be read and were reset. The damaged file was kept as ${path}.`;

describe('KnownHostsNotice', () => {
  it('shows nothing until a reset is reported', () => {
    render(<KnownHostsNotice />);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('names each damaged copy, stays until closed, and shows a repeated report once', async () => {
    const { unmount } = render(<KnownHostsNotice />);
    await waitFor(() => expect(host.listenerCount('known-hosts-reset')).toBe(1));
    act(() => host.emit('known-hosts-reset', { copy_path: first }));
    act(() => host.emit('known-hosts-reset', { copy_path: second }));
    act(() => host.emit('known-hosts-reset', { copy_path: first }));
    const alerts = screen.getAllByRole('alert');
    expect(alerts.map((a) => a.textContent)).toEqual([textFor(first), textFor(second)]);

    fireEvent.click(screen.getAllByRole('button', { name: 'Close notification' })[0]!);
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([textFor(second)]);

    unmount();
    expect(host.listenerCount('known-hosts-reset')).toBe(0);
  });
});
