import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';

export type ModalSize = 'sm' | 'md' | 'lg' | 'xl';

const SIZE_CLASS: Record<ModalSize, string> = {
  sm: 'max-w-sm',
  md: 'max-w-xl',
  lg: 'max-w-3xl',
  xl: 'max-w-5xl',
};

export interface ModalFrameProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: ModalSize;
  closeOnBackdrop?: boolean;
  backdropClassName?: string;
  panelClassName?: string;
  bodyClassName?: string;
}

// Fields a user types into or picks from; not the title bar's close button.
const FIRST_FIELD =
  'input:not([type="hidden"]):not([disabled]):not([readonly]), select:not([disabled]), textarea:not([disabled]):not([readonly])';

export function ModalFrame({
  open,
  onClose,
  title,
  children,
  footer,
  size = 'md',
  closeOnBackdrop = true,
  backdropClassName = '',
  panelClassName = '',
  bodyClassName = '',
}: ModalFrameProps) {
  const titleId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Escape closes the topmost dialog only. The first field takes the keyboard unless the
  // dialog's own content has already placed the focus (an autoFocus field of its choice).
  useEffect(() => {
    if (!open) return;
    const panel = panelRef.current;
    if (!panel?.contains(document.activeElement)) panel?.querySelector<HTMLElement>(FIRST_FIELD)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      const dialogs = document.querySelectorAll('[role="dialog"][aria-modal="true"]');
      if (dialogs[dialogs.length - 1] !== panel) return;
      event.preventDefault();
      closeRef.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div className={`fixed inset-0 z-[1000] flex items-center justify-center p-4 md:p-6 ${backdropClassName}`}>
      <button
        type="button"
        aria-label="Close dialog"
        className="absolute inset-0 h-full w-full cursor-default bg-transparent"
        onClick={closeOnBackdrop ? onClose : undefined}
      />
      {/* Opaque: the window paints without compositing, where a backdrop blur is not
          drawn and a see-through panel would show the page behind its fields. */}
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title !== undefined ? titleId : undefined}
        className={`relative flex max-h-[92vh] w-full ${SIZE_CLASS[size]} flex-col overflow-hidden rounded-[28px] border border-white/20 bg-base-100 shadow-2xl ${panelClassName}`}
        style={{
          boxShadow:
            '0 30px 80px #00000066, 0 0 60px color-mix(in oklab, var(--color-primary) 12%, transparent), 0 0 120px color-mix(in oklab, var(--color-secondary) 8%, transparent)',
        }}
      >
        {title !== undefined && (
          <div className="flex items-center justify-between gap-3 px-6 pt-5 pb-3">
            <h3 id={titleId} className="min-w-0 truncate text-lg font-semibold" title={typeof title === 'string' ? title : undefined}>
              {title}
            </h3>
            <button type="button" className="btn btn-ghost btn-sm btn-square" aria-label="Close" onClick={onClose}>
              <X className="size-4" aria-hidden="true" />
            </button>
          </div>
        )}
        <div className={`min-h-0 flex-1 overflow-y-auto px-6 py-3 ${bodyClassName}`}>{children}</div>
        {footer !== undefined && (
          <div className="flex flex-wrap items-center justify-end gap-2 px-6 pt-2 pb-5">{footer}</div>
        )}
      </div>
    </div>,
    document.body,
  );
}
