// The page's foot: the device's user id (with a copy button) and the program version.
import { useState } from 'react';
import { Check, Copy } from 'lucide-react';
import { clipboardPlugin } from '../plugins';
import { useAlive } from './useAlive';

export function DeviceFooter({ userId, userIdLoading, version }: { userId: string; userIdLoading: boolean; version: string }) {
  const [copied, setCopied] = useState(false);
  const alive = useAlive();

  const copyUserId = () => {
    clipboardPlugin.writeText(userId).then(
      () => {
        if (!alive.current) return;
        setCopied(true);
        setTimeout(() => alive.current && setCopied(false), 1500);
      },
      () => {},
    );
  };

  return (
    <footer className="flex flex-col items-center gap-2 pb-4 text-xs text-base-content/60">
      <div className="flex items-center gap-1.5">
        <span className="badge badge-ghost font-code" data-testid="device-id">
          {userIdLoading ? 'ID loading...' : userId ? `ID ${userId}` : 'ID unavailable'}
        </span>
        {!userIdLoading && userId && (
          <button
            type="button"
            className="btn btn-ghost btn-xs btn-square"
            title="Copy USER ID"
            aria-label="Copy USER ID"
            onClick={copyUserId}
          >
            {copied ? <Check className="size-3.5" aria-hidden="true" /> : <Copy className="size-3.5" aria-hidden="true" />}
          </button>
        )}
      </div>
      <div data-testid="app-version">{version ? `Version ${version}` : 'Version unavailable'}</div>
    </footer>
  );
}
