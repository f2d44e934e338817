import { useEffect, useState } from 'react';
import { AlertTriangle, X } from 'lucide-react';
import { sshApi } from './api';

export function knownHostsResetText(copyPath: string): string {
  return `Saved host keys could not be read and were reset. The damaged file was kept as ${copyPath}.`;
}

/**
 * Tells the user that the saved host keys were damaged and started anew: every host's key is
 * trusted again on its next connect, so this stays until the user closes it. Each reset names
 * its own copy; several are listed together.
 */
export function KnownHostsNotice() {
  const [copies, setCopies] = useState<string[]>([]);
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | null = null;
    void sshApi
      .onKnownHostsReset((payload) => {
        const path = typeof payload?.copy_path === 'string' ? payload.copy_path : '';
        setCopies((shown) => (shown.includes(path) ? shown : [...shown, path]));
      })
      .then((stop) => {
        if (active) unlisten = stop;
        else stop();
      });
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);
  if (copies.length === 0) return null;
  return (
    <div className="pointer-events-none fixed inset-x-0 top-12 z-[1100] flex flex-col items-center gap-2 px-4">
      {copies.map((path) => (
        <div key={path} role="alert" className="alert alert-warning pointer-events-auto max-w-2xl py-2 shadow-lg">
          <AlertTriangle className="size-4 shrink-0" aria-hidden="true" />
          <span className="text-sm break-all">{knownHostsResetText(path)}</span>
          <button
            type="button"
            className="btn btn-ghost btn-xs btn-square"
            aria-label="Close notification"
            onClick={() => setCopies((shown) => shown.filter((p) => p !== path))}
          >
            <X className="size-3.5" aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}
