import { useEffect, useRef } from 'react';
import { ModalFrame } from '../ModalFrame';

export function RevealPasswordDialog({
  open,
  value,
  onChange,
  onReveal,
  onCancel,
}: {
  open: boolean;
  value: string;
  onChange: (value: string) => void;
  onReveal: () => void;
  onCancel: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);
  return (
    <ModalFrame
      open={open}
      onClose={onCancel}
      title="Enter password to reveal saved credentials"
      size="sm"
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-primary" onClick={onReveal}>
            Reveal
          </button>
        </>
      }
    >
      <p className="mb-3 text-sm">The saved API URL and secret are protected. Enter the password you set when saving them.</p>
      <label className="block text-sm">
        <span className="mb-1 block font-medium">Password</span>
        <input
          ref={input}
          type="password"
          className="app-input"
          value={value}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') onReveal();
          }}
          autoComplete="off"
        />
      </label>
    </ModalFrame>
  );
}
