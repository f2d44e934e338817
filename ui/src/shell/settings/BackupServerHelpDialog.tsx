import { useEffect, useRef, useState } from 'react';
import { Copy, FileCode2, RefreshCw } from 'lucide-react';
import { ModalFrame } from '../ModalFrame';
import { ConfirmDialog } from '../ConfirmDialog';
import { clipboardPlugin } from '../plugins';
import { downloadText } from './downloadText';

// The scripts are only fetched when the user asks for one.
const SCRIPTS = {
  node: { fileName: 'server.js', load: () => import('./reference/server.js.txt?raw') },
  php: { fileName: 'custom-backup-endpoint.php', load: () => import('./reference/custom-backup-endpoint.php.txt?raw') },
} as const;

export async function downloadReferenceScript(kind: keyof typeof SCRIPTS): Promise<void> {
  const script = SCRIPTS[kind];
  try {
    downloadText((await script.load()).default, script.fileName);
  } catch (error) {
    console.warn('Download failed:', error);
  }
}

function Block({ children }: { children: string }) {
  return <pre className="my-2 overflow-x-auto rounded-lg border border-base-300 bg-base-200 p-3 text-xs">{children}</pre>;
}

export interface BackupServerHelpDialogProps {
  open: boolean;
  onClose: () => void;
  apiSecret: string;
  regenerating: boolean;
  onRegenerate: () => void;
  endpointUrl?: string;
}

export function BackupServerHelpDialog({ open, onClose, apiSecret, regenerating, onRegenerate, endpointUrl }: BackupServerHelpDialogProps) {
  const [copied, setCopied] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = () => {
    clipboardPlugin.writeText(apiSecret).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), 1500);
      },
      () => {},
    );
  };

  const url = endpointUrl || 'https://your-server.example.com:8443/backup';
  const secret = apiSecret || '<your API secret>';

  return (
    <>
      <ModalFrame
        open={open}
        onClose={onClose}
        title="Set up your own Backup API"
        size="xl"
        footer={
          <button type="button" className="btn btn-sm" onClick={onClose}>
            Close
          </button>
        }
      >
        <div className="space-y-5 text-sm">
          <p>
            Your custom server only needs to receive the requests below and store one encrypted blob. The app handles all
            encryption, so your script never sees plaintext data. Build it in any language you like — the request/response
            contract is all that matters. Use HTTPS in production.
          </p>

          <div className="rounded-xl border border-base-300 bg-base-200/60 p-4">
            <h4 className="mb-1 font-semibold">Your API secret</h4>
            <p className="mb-3">
              Auto-generated on this device. The app sends it in the <code>X-API-KEY</code> header on every request. Your
              server must compare that header against this same value before accepting a request.
            </p>
            <div className="flex flex-wrap items-center gap-2">
              <input
                readOnly
                aria-label="Your API secret"
                className="app-input font-code min-w-0 flex-1"
                value={apiSecret || 'Generating...'}
                onFocus={(event) => event.currentTarget.select()}
              />
              <button type="button" className="btn btn-sm" disabled={!apiSecret} onClick={copy}>
                <Copy className="size-4" aria-hidden="true" />
                {copied ? 'Copied' : 'Copy'}
              </button>
              <button
                type="button"
                className="btn btn-sm btn-warning btn-outline"
                disabled={regenerating}
                onClick={() => setConfirming(true)}
              >
                <RefreshCw className={`size-4 ${regenerating ? 'animate-spin' : ''}`} aria-hidden="true" />
                Regenerate
              </button>
            </div>
            <p className="mt-2 text-xs text-base-content/70">
              Regenerating invalidates the old secret. Update your server and click Save Settings again afterward.
            </p>
          </div>

          <div>
            <h4 className="font-semibold">What the app sends to your endpoint</h4>
            <p>
              All calls are <code>POST</code> to your Endpoint API URL with a JSON body and these headers:
            </p>
            <Block>{`POST ${url}\nContent-Type: application/json\nX-API-KEY: ${secret}`}</Block>
          </div>

          <div>
            <h4 className="font-semibold">1. Backup (save data)</h4>
            <p>
              The <code>data</code> field is an already-encrypted, opaque string (AES-256-GCM, encrypted inside the app).
              Store it verbatim — do not parse or modify it.
            </p>
            <Block>{`{\n  "action": "backup",\n  "data": "<opaque encrypted text — store it as it is>"\n}`}</Block>
            <p>Your server should reply:</p>
            <Block>{`{\n  "success": true,\n  "data": { "message": "Backup stored" }\n}`}</Block>
          </div>

          <div>
            <h4 className="font-semibold">2. Restore (return saved data)</h4>
            <p>
              Return the exact string you stored earlier in the <code>data</code> field. If nothing is stored yet, reply
              with an error and HTTP 404.
            </p>
            <Block>{`{\n  "action": "restore"\n}`}</Block>
            <p>Your server should reply:</p>
            <Block>{`{\n  "success": true,\n  "data": "<the exact encrypted text stored earlier>"\n}`}</Block>
          </div>

          <div className="rounded-xl border border-base-300 bg-base-200/60 p-4">
            <h4 className="mb-1 font-semibold">Prefer a ready-made script?</h4>
            <p className="mb-3">
              Download a working reference implementation and just drop in your API secret. Both use identical encryption
              handling.
            </p>
            <div className="flex flex-wrap gap-2">
              <button type="button" className="btn btn-sm" onClick={() => void downloadReferenceScript('node')}>
                <FileCode2 className="size-4" aria-hidden="true" />
                Node.js (server.js)
              </button>
              <button type="button" className="btn btn-sm" onClick={() => void downloadReferenceScript('php')}>
                <FileCode2 className="size-4" aria-hidden="true" />
                PHP (backup-endpoint.php)
              </button>
            </div>
          </div>

          <p className="text-xs text-base-content/70">
            Security tips: keep your API secret private, restrict stored-file permissions (600), and consider placing the
            data directory outside the web root. The app only stores one encrypted blob per configured endpoint.
          </p>
        </div>
      </ModalFrame>
      <ConfirmDialog
        open={confirming}
        title="Regenerate API secret?"
        message="This creates a brand-new secret and invalidates the current one. Any server still using the old secret will reject the app until you update it. Continue?"
        confirmText="Regenerate"
        confirmColor="warning"
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          onRegenerate();
        }}
      />
    </>
  );
}
