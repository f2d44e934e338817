import { useCallback, useEffect, useRef, useState } from 'react';

export type ToastSeverity = 'success' | 'error' | 'info';

export interface ToastMessage {
  message: string;
  severity: ToastSeverity;
}

export interface ToastState extends ToastMessage {
  open: boolean;
}

/** One message at a time; each new message restarts the time until it closes. */
export function useToast(durationMs: number) {
  const [toast, setToast] = useState<ToastState>({ open: false, message: '', severity: 'info' });
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const close = useCallback(() => {
    clearTimeout(timer.current);
    setToast((current) => ({ ...current, open: false }));
  }, []);

  const show = useCallback(
    ({ message, severity }: ToastMessage) => {
      clearTimeout(timer.current);
      setToast({ open: true, message, severity });
      timer.current = setTimeout(close, durationMs);
    },
    [close, durationMs],
  );

  useEffect(() => () => clearTimeout(timer.current), []);

  return { toast, show, close };
}
