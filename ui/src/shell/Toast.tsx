import { X } from 'lucide-react';
import { createPortal } from 'react-dom';
import type { ToastState } from './useToast';

const ALERT_CLASS = { success: 'alert-success', error: 'alert-error', info: 'alert-info' } as const;

export type ToastPlacement = 'top' | 'bottom';

export function Toast({
  toast,
  onClose,
  placement = 'top',
}: {
  toast: ToastState;
  onClose: () => void;
  placement?: ToastPlacement;
}) {
  if (!toast.open) return null;
  return createPortal(
    <div className={`pointer-events-none fixed inset-x-0 ${placement === 'top' ? 'top-3' : 'bottom-4'} z-[1100] flex justify-center px-4`}>
      <div
        role={toast.severity === 'error' ? 'alert' : 'status'}
        className={`alert ${ALERT_CLASS[toast.severity]} pointer-events-auto max-w-xl py-2 shadow-lg`}
      >
        <span className="break-words text-sm">{toast.message}</span>
        <button type="button" className="btn btn-ghost btn-xs btn-square" aria-label="Close notification" onClick={onClose}>
          <X className="size-3.5" aria-hidden="true" />
        </button>
      </div>
    </div>,
    document.body,
  );
}
