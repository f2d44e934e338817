// The footer row of a form dialog (ModalFrame's footer): Cancel (or the
// dialog's own way back), the dialog's further buttons, then the primary
// button. While the dialog is busy, Cancel and the primary button are
// disabled and the primary button shows a spinner and the busy text.
import type { ReactNode } from 'react';

export interface DialogFooterProps {
  onCancel: () => void;
  /** The way back's label: "Cancel" unless the dialog says otherwise. */
  cancelText?: string;
  busy: boolean;
  /** The primary button's text while busy; its own text when not given. */
  busyText?: string;
  primaryText: string;
  /** The primary action, or leave it to `form`. */
  onPrimary?: () => void;
  /** The id of the form the primary button submits. */
  form?: string;
  primaryDisabled?: boolean;
  /** Buttons between Cancel and the primary button. */
  children?: ReactNode;
}

export function DialogFooter({
  onCancel,
  cancelText = 'Cancel',
  busy,
  busyText,
  primaryText,
  onPrimary,
  form,
  primaryDisabled = false,
  children,
}: DialogFooterProps) {
  return (
    <>
      <button type="button" className="btn btn-sm btn-ghost" disabled={busy} onClick={onCancel}>
        {cancelText}
      </button>
      {children}
      <button
        type={form ? 'submit' : 'button'}
        form={form}
        className="btn btn-sm btn-primary"
        disabled={busy || primaryDisabled}
        onClick={onPrimary}
      >
        {busy && <span className="loading loading-spinner loading-xs" aria-hidden="true" />}
        {busy ? (busyText ?? primaryText) : primaryText}
      </button>
    </>
  );
}
