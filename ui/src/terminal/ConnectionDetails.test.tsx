import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ConnectionDetails } from './ConnectionDetails';
import type { Connection } from '../shell/records';

const base: Connection = { id: 'c', name: '', host: 'h.example', port: 2222, username: 'ada', created_at: '', updated_at: '' };

describe('ConnectionDetails', () => {
  it('draws nothing without a connection', () => {
    const { container } = render(<ConnectionDetails connection={null} onConnect={() => {}} />);
    expect(container.innerHTML).toBe('');
  });

  it.each([
    [{}, 'ada@h.example', 'Password', null],
    [{ name: 'Prod', use_key: true }, 'Prod', 'SSH Key', null],
    [{ proxy_type: 'socks', proxy_host: 'p', proxy_port: 1080 }, 'ada@h.example', 'Password', 'SOCKS5 via p:1080'],
    [{ proxy_type: 'http', proxy_host: 'q', proxy_port: 3128 }, 'ada@h.example', 'Password', 'HTTP CONNECT via q:3128'],
  ])('%j shows title %s, %s, proxy %s', (extra, title, auth, proxy) => {
    const onConnect = vi.fn();
    const connection = { ...base, ...extra };
    render(<ConnectionDetails connection={connection} onConnect={onConnect} />);
    expect(screen.getByRole('heading').textContent).toBe(title);
    expect(screen.getByText(auth)).toBeTruthy();
    expect(screen.getByText('2222')).toBeTruthy();
    if (proxy) expect(screen.getByText(proxy)).toBeTruthy();
    else expect(screen.queryByText('Proxy')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    expect(onConnect).toHaveBeenCalledWith(connection, true);
  });
});
