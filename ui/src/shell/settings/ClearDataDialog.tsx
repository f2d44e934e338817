import { useEffect, useRef } from 'react';
import { ModalFrame } from '../ModalFrame';

export const CONFIRM_WORD = 'DELETE';

export function ClearDataDialog({
  open,
  value,
  onChange,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  value: string;
  onChange: (value: string) => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);
  const confirmed = value === CONFIRM_WORD;
  return (
    <ModalFrame
      open={open}
      onClose={onCancel}
      title="Confirm Clear All Local Data"
      size="sm"
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-error" disabled={!confirmed} onClick={onConfirm}>
            Clear All Data
          </button>
        </>
      }
    >
      <p className="mb-3 text-sm">
        This removes all connections, keychain entries, and settings stored on this device. Type <code>DELETE</code>{' '}
        to confirm.
      </p>
      <label className="block text-sm">
        <span className="mb-1 block font-medium">Type DELETE to confirm</span>
        <input
          ref={input}
          className="app-input"
          value={value}
          onChange={(event) => onChange(event.target.value)}
          autoComplete="off"
          spellCheck={false}
        />
      </label>
    </ModalFrame>
  );
}
