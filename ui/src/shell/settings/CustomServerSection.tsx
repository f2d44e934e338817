// The custom backup server: the form with its saved-credential masking, the
// reveal and help dialogs, and the Backup Now / Sync Now / Restore rows.
import { useEffect, useState } from 'react';
import type { ActionResult } from '../actionResult';
import { useStorage } from '../../storage/StorageProvider';
import { LoadingButton, SettingsSection } from './SettingsSection';
import { BackupServerHelpDialog } from './BackupServerHelpDialog';
import { RevealPasswordDialog } from './RevealPasswordDialog';
import { readCustomSyncCache, removeCustomSyncCache, writeCustomSyncCache } from './customSyncCache';
import { useAlive } from './useAlive';
import { BackupRows } from './BackupRows';


export function CustomServerSection({ onNotice }: { onNotice: (notice: ActionResult) => void }) {
  const storage = useStorage();
  const { loading } = storage;
  const [apiUrl, setApiUrl] = useState('');
  const [apiSecret, setApiSecret] = useState('');
  const [viewPassword, setViewPassword] = useState('');
  const [meta, setMeta] = useState({ configured: false, protected: false });
  const [masked, setMasked] = useState(false);
  const [generated, setGenerated] = useState('');
  const [regenerating, setRegenerating] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [revealOpen, setRevealOpen] = useState(false);
  const [revealPassword, setRevealPassword] = useState('');
  const alive = useAlive();
  const { getCustomSyncConfigMeta, getOrCreateApiSecret } = storage;

  useEffect(() => {
    void (async () => {
      try {
        const next = (await getCustomSyncConfigMeta()) ?? { configured: false, protected: false };
        if (!alive.current) return;
        setMeta(next);
        if (next.configured) {
          setMasked(true);
          const cache = readCustomSyncCache();
          if (cache) {
            setApiUrl(cache.apiUrl);
            setApiSecret(cache.apiSecret);
          }
        } else {
          setMasked(false);
        }
      } catch {
        // Start values stay.
      }
      try {
        const result = await getOrCreateApiSecret();
        const secret = result.data?.apiSecret;
        if (alive.current && result.success && typeof secret === 'string') setGenerated(secret);
      } catch {
        // As above.
      }
    })();
  }, [getCustomSyncConfigMeta, getOrCreateApiSecret, alive]);

  const refreshMeta = async () => {
    const next = (await storage.getCustomSyncConfigMeta()) ?? { configured: false, protected: false };
    if (alive.current) setMeta(next);
  };

  const type = (url: string, secret: string) => {
    setApiUrl(url);
    setApiSecret(secret);
    if (!masked) writeCustomSyncCache({ apiUrl: url, apiSecret: secret });
  };

  const save = async () => {
    const url = apiUrl.trim();
    const secret = apiSecret.trim();
    const result = await storage.setCustomSyncConfig({ apiUrl: url, apiSecret: secret, viewPassword });
    onNotice(result);
    await refreshMeta();
    if (result.success && alive.current) {
      writeCustomSyncCache({ apiUrl: url, apiSecret: secret });
      setMasked(true);
      setViewPassword('');
    }
  };

  const fillRevealed = (result: ActionResult) => {
    const url = typeof result.data?.apiUrl === 'string' ? result.data.apiUrl : '';
    const secret = typeof result.data?.apiSecret === 'string' ? result.data.apiSecret : '';
    setApiUrl(url);
    setApiSecret(secret);
    writeCustomSyncCache({ apiUrl: url, apiSecret: secret });
    setMasked(false);
  };

  const reveal = async () => {
    if (meta.protected) {
      setRevealOpen(true);
      return;
    }
    const result = await storage.revealCustomSyncConfig('');
    if (result.success) fillRevealed(result);
    else onNotice(result);
  };

  const revealWithPassword = async () => {
    const typed = revealPassword;
    setRevealOpen(false);
    setRevealPassword('');
    const result = await storage.revealCustomSyncConfig(typed);
    if (!alive.current) return;
    if (result.success) {
      fillRevealed(result);
      if (typed) setViewPassword(typed);
    } else {
      onNotice(result);
    }
  };

  const clear = async () => {
    onNotice(await storage.clearCustomSyncConfig());
    await refreshMeta();
    if (!alive.current) return;
    setMasked(false);
    setApiUrl('');
    setApiSecret('');
    setViewPassword('');
    removeCustomSyncCache();
  };

  const regenerate = async () => {
    setRegenerating(true);
    try {
      const result = await storage.regenerateApiSecret();
      const secret = result.data?.apiSecret;
      if (alive.current && result.success && typeof secret === 'string') setGenerated(secret);
      onNotice(result);
    } finally {
      if (alive.current) setRegenerating(false);
    }
  };

  // Saved values stay out of sight until revealed: read-only, blurred, not selectable.
  const maskedClass = (value: string) => (masked && value ? ' blur-sm select-none pointer-events-none' : '');
  const rowDisabled = !meta.configured || loading;

  return (
    <>
      <SettingsSection
        title="Custom Server Backup & Sync (No Google Account)"
        description="Provide your own HTTPS endpoint and API secret. The app sends and retrieves encrypted data using simple JSON over HTTP."
      >
        <div className="flex flex-col gap-3 px-5 py-4">
          <label className="block text-sm">
            <span className="mb-1 block font-medium">Endpoint API URL</span>
            <input
              className={'app-input w-full' + maskedClass(apiUrl)}
              placeholder="https://backup.example.com:8443/tarnvik-backup"
              value={apiUrl}
              readOnly={masked}
              onChange={(event) => type(event.target.value, apiSecret)}
              autoComplete="off"
              spellCheck={false}
            />
          </label>
          <label className="block text-sm">
            <span className="mb-1 block font-medium">API Secret Key</span>
            <input
              className={'app-input w-full' + maskedClass(apiSecret)}
              placeholder="Your strong secret"
              value={apiSecret}
              readOnly={masked}
              onChange={(event) => type(apiUrl, event.target.value)}
              autoComplete="off"
              spellCheck={false}
            />
          </label>
          {!masked && (
            <div className="text-sm">
              <label className="block">
                <span className="mb-1 block font-medium">Password to protect viewing (optional)</span>
                <input
                  type="password"
                  className="app-input w-full"
                  value={viewPassword}
                  onChange={(event) => setViewPassword(event.target.value)}
                  autoComplete="new-password"
                />
              </label>
              <span className="mt-1 block text-xs text-base-content/60">
                Required only when revealing the saved endpoint URL and secret on this page.
              </span>
            </div>
          )}
          <div className="flex flex-wrap gap-2">
            <LoadingButton
              className="btn btn-sm btn-primary"
              label="Save Settings"
              busyLabel="Saving..."
              busy={loading}
              disabled={false}
              onClick={() => void save()}
            />
            <button type="button" className="btn btn-sm btn-warning btn-outline" disabled={!meta.configured} onClick={() => void reveal()}>
              Reveal Saved Credentials
            </button>
            <button type="button" className="btn btn-sm btn-error btn-outline" onClick={() => void clear()}>
              Clear Saved Settings
            </button>
            <button type="button" className="btn btn-sm btn-ghost" onClick={() => setHelpOpen(true)}>
              How to set up your own Backup API
            </button>
          </div>
        </div>
        <BackupRows
          descriptions={{
            backup: 'Merge server and local data, then upload the combined result. Existing data on both sides is preserved.',
            sync: 'Same as Backup Now. Server and local data are merged so both stay in sync without overwriting data.',
            restore: 'Download server data and merge it into your local data. Local-only items are kept.',
          }}
          calls={{ backup: storage.backupToCustom, sync: storage.syncNowCustom, restore: storage.restoreFromCustom }}
          disabled={rowDisabled}
          onNotice={onNotice}
        />
      </SettingsSection>
      <BackupServerHelpDialog
        open={helpOpen}
        onClose={() => setHelpOpen(false)}
        apiSecret={generated}
        regenerating={regenerating}
        onRegenerate={() => void regenerate()}
        endpointUrl={masked ? undefined : apiUrl.trim() || undefined}
      />
      <RevealPasswordDialog
        open={revealOpen}
        value={revealPassword}
        onChange={setRevealPassword}
        onReveal={() => void revealWithPassword()}
        onCancel={() => {
          setRevealOpen(false);
          setRevealPassword('');
        }}
      />
    </>
  );
}
