import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ModalFrame } from './ModalFrame';
import { ConfirmDialog } from './ConfirmDialog';
import { disableContextMenu } from './contextMenu';

describe('ModalFrame', () => {
  it('draws nothing while closed', () => {
    render(<ModalFrame open={false} onClose={() => {}} title="Hidden">body</ModalFrame>);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('backdrop click with closeOnBackdrop %s closes %i times', (closeOnBackdrop, times) => {
    const onClose = vi.fn();
    render(
      <ModalFrame open onClose={onClose} closeOnBackdrop={closeOnBackdrop}>
        body
      </ModalFrame>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(onClose).toHaveBeenCalledTimes(times);
  });

  it('is named by its title, focuses its first field and closes on Escape, the topmost one only', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const { rerender } = render(
      <ModalFrame open onClose={outer} title="Outer">
        <input aria-label="Outer name" />
      </ModalFrame>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText('Outer name'));
    rerender(
      <>
        <ModalFrame open onClose={outer} title="Outer">
          <input aria-label="Outer name" />
        </ModalFrame>
        <ModalFrame open onClose={inner} title="Inner">
          <input type="hidden" />
          <input aria-label="Inner host" disabled />
          <select aria-label="Inner kind">
            <option>a</option>
          </select>
        </ModalFrame>
      </>,
    );
    expect(screen.getByRole('dialog', { name: 'Inner' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('Inner kind'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(inner).toHaveBeenCalledTimes(1);
  });

  it('leaves the focus where the dialog itself put it', () => {
    render(
      <ModalFrame open onClose={() => {}} title="Model">
        <input aria-label="Name" />
        <input aria-label="Address" autoFocus />
      </ModalFrame>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText('Address'));
  });

  it('renders into the body with title, close button and footer', () => {
    const onClose = vi.fn();
    const { container } = render(
      <ModalFrame open onClose={onClose} title="Title" footer={<button>OK</button>} size="xl">
        body text
      </ModalFrame>,
    );
    expect(container.querySelector('[role="dialog"]')).toBeNull();
    expect(document.body.querySelector('[role="dialog"]')?.className).toContain('max-w-5xl');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'OK' })).toBeTruthy();
  });
});

describe('ConfirmDialog', () => {
  it.each([
    ['error', 'btn-error'],
    ['secondary', 'btn-primary'],
    ['warning', 'btn-warning'],
  ] as const)('confirmColor %s styles the confirm button %s', (color, cls) => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog open title="Sure?" message="Really" onConfirm={onConfirm} onCancel={onCancel} confirmColor={color} />,
    );
    const confirm = screen.getByRole('button', { name: 'Confirm' });
    expect(confirm.className).toContain(cls);
    fireEvent.click(confirm);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect([onConfirm.mock.calls.length, onCancel.mock.calls.length]).toEqual([1, 1]);
  });
});

describe('context menu', () => {
  it('is cancelled until the disposer runs', () => {
    const stop = disableContextMenu();
    const first = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(first);
    stop();
    const second = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(second);
    expect([first.defaultPrevented, second.defaultPrevented]).toEqual([true, false]);
  });
});
