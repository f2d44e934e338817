import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { TitleBar } from './TitleBar';

const settle = () => act(async () => {});

describe('TitleBar', () => {
  beforeEach(() => host.reset());

  it.each([
    ['Minimize', 'plugin:window|minimize'],
    ['Maximize', 'plugin:window|toggle_maximize'],
    ['Close', 'plugin:window|close'],
  ])('%s calls %s', async (label, cmd) => {
    render(<TitleBar tabValue={0} onNavigate={() => {}} />);
    await settle();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: label })));
    expect(host.callsOf(cmd)).toHaveLength(1);
  });

  it('the maximise button reads Restore after a resize into the maximised state', async () => {
    let maximized = false;
    host.on('plugin:window|is_maximized', () => maximized);
    const { unmount } = render(<TitleBar tabValue={0} onNavigate={() => {}} />);
    await settle();
    expect(screen.getByRole('button', { name: 'Maximize' })).toBeTruthy();
    maximized = true;
    await act(async () => host.emit('window-resized', { width: 1920, height: 1080 }));
    expect(screen.getByRole('button', { name: 'Restore' })).toBeTruthy();
    const reads = host.callsOf('plugin:window|is_maximized').length;
    unmount();
    host.emit('window-resized', { width: 800, height: 600 });
    expect(host.callsOf('plugin:window|is_maximized')).toHaveLength(reads);
  });

  // A move begun on the press would take the pointer from the page before its double click.
  it('the drag region moves the window once dragged and toggles maximise on a double click', async () => {
    render(<TitleBar tabValue={0} onNavigate={() => {}} />);
    await settle();
    const region = screen.getByTestId('title-drag-region');
    const drags = () => host.callsOf('plugin:window|start_dragging').length;
    await act(async () => {
      // A double click without movement: no move, one toggle.
      fireEvent.mouseDown(region, { button: 0, detail: 1, screenX: 100, screenY: 10 });
      fireEvent.mouseUp(region, { button: 0, detail: 1 });
      fireEvent.mouseDown(region, { button: 0, detail: 2, screenX: 100, screenY: 10 });
      fireEvent.mouseMove(region, { buttons: 1, screenX: 140, screenY: 10 });
      fireEvent.mouseUp(region, { button: 0, detail: 2 });
      fireEvent.doubleClick(region);
    });
    expect(drags()).toBe(0);
    expect(host.callsOf('plugin:window|toggle_maximize')).toHaveLength(1);
    await act(async () => {
      // A jitter below the threshold, a right-button drag: no move.
      fireEvent.mouseDown(region, { button: 0, detail: 1, screenX: 100, screenY: 10 });
      fireEvent.mouseMove(region, { buttons: 1, screenX: 102, screenY: 11 });
      fireEvent.mouseUp(region, { button: 0, detail: 1 });
      fireEvent.mouseDown(region, { button: 2, detail: 1, screenX: 100, screenY: 10 });
      fireEvent.mouseMove(region, { buttons: 2, screenX: 160, screenY: 10 });
    });
    expect(drags()).toBe(0);
    await act(async () => {
      // Pressed and dragged: one move, however far it goes.
      fireEvent.mouseDown(region, { button: 0, detail: 1, screenX: 100, screenY: 10 });
      fireEvent.mouseMove(region, { buttons: 1, screenX: 108, screenY: 12 });
      fireEvent.mouseMove(region, { buttons: 1, screenX: 150, screenY: 30 });
    });
    expect(drags()).toBe(1);
  });

  it('window operation failures are silent', async () => {
    const error = vi.spyOn(console, 'error');
    host.on('plugin:window|close', () => {
      throw 'window.close not allowed';
    });
    host.on('plugin:window|is_maximized', () => {
      throw 'window.is_maximized not allowed';
    });
    render(<TitleBar tabValue={0} onNavigate={() => {}} />);
    await settle();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Close' })));
    expect(screen.getByRole('button', { name: 'Maximize' })).toBeTruthy();
    expect(error).not.toHaveBeenCalled();
  });

  it('navigation buttons report their index', async () => {
    const onNavigate = vi.fn();
    render(<TitleBar tabValue={2} onNavigate={onNavigate} />);
    await settle();
    expect(screen.getByRole('button', { name: 'Keychain' }).getAttribute('data-active')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Port Forwarding' }));
    expect(onNavigate).toHaveBeenCalledWith(1);
  });
});
