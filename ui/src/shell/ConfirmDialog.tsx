import type { ReactNode } from 'react';
import { ModalFrame } from './ModalFrame';

export type ConfirmColor = 'primary' | 'secondary' | 'info' | 'success' | 'warning' | 'error';

const BUTTON_CLASS: Record<ConfirmColor, string> = {
  primary: 'btn-primary',
  secondary: 'btn-primary',
  info: 'btn-primary',
  success: 'btn-success',
  warning: 'btn-warning',
  error: 'btn-error',
};

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  message: ReactNode;
  onConfirm: () => void;
  onCancel: () => void;
  confirmText?: string;
  cancelText?: string;
  confirmColor?: ConfirmColor;
}

export function ConfirmDialog({
  open,
  title,
  message,
  onConfirm,
  onCancel,
  confirmText = 'Confirm',
  cancelText = 'Cancel',
  confirmColor = 'error',
}: ConfirmDialogProps) {
  return (
    <ModalFrame
      open={open}
      onClose={onCancel}
      title={title}
      size="sm"
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onCancel}>
            {cancelText}
          </button>
          <button type="button" className={`btn btn-sm ${BUTTON_CLASS[confirmColor]}`} onClick={onConfirm}>
            {confirmText}
          </button>
        </>
      }
    >
      {/* A long name without spaces breaks anywhere rather than widening the dialog. */}
      <p className="text-sm [overflow-wrap:anywhere]">{message}</p>
    </ModalFrame>
  );
}
