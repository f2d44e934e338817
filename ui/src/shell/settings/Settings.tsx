// The settings page: its opening reads and the notice on top; each section
// is its own component.
import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { useThemeContext } from '../ThemeProvider';
import { settingsStore } from '../settingsStore';
import { deviceApi } from '../../account/deviceApi';
import { appPlugin } from '../plugins';
import type { ActionResult } from '../actionResult';
import { useStorage } from '../../storage/StorageProvider';
import { APP_VERSION } from '../buildSettings';
import { useAuth } from '../../account/AuthProvider';
import { AboutSection } from './AboutSection';
import { AccountSection } from './AccountSection';
import { AppearanceSection } from './AppearanceSection';
import { CloudBackupSection } from './CloudBackupSection';
import { CustomServerSection } from './CustomServerSection';
import { DataSection } from './DataSection';
import { DeviceFooter } from './DeviceFooter';
import { SecuritySection } from './SecuritySection';
import { takePostClearNotice } from './postClearNotice';
import { computeStorageUsage } from './storageUsage';
import { useAlive } from './useAlive';

export interface SettingsProps {
  clearAllLocalData?: () => Promise<ActionResult>;
  reload?: () => void;
  /** Overrides whether the user counts as signed in with Google (else the account provider tells). */
  signedIn?: boolean;
}

const ALERT_CLASS = { success: 'alert-success', error: 'alert-error', warning: 'alert-warning', info: 'alert-info' } as const;

function Notice({ result, onDismiss }: { result: ActionResult; onDismiss: () => void }) {
  const type = result.type ?? (result.success ? 'success' : 'info');
  return (
    <div role="alert" className={`alert ${ALERT_CLASS[type]} flex items-start justify-between`}>
      {/* A long address (the sign-in's copy-and-paste one) wraps, and can be selected to copy. */}
      <div className="min-w-0 select-text [overflow-wrap:anywhere]">
        <div className="font-bold">{result.message}</div>
        {result.error && <div className="text-xs">{result.error}</div>}
      </div>
      <button type="button" className="btn btn-ghost btn-xs" onClick={onDismiss}>
        <X className="size-3.5" aria-hidden="true" />
        Dismiss
      </button>
    </div>
  );
}

/** One step of the page's opening reads: its failure skips only that step. */
async function step(run: () => Promise<void>): Promise<void> {
  try {
    await run();
  } catch {
    // Start values stay.
  }
}

export default function Settings({
  clearAllLocalData: clearOverride,
  reload = () => window.location.reload(),
  signedIn: signedInOverride,
}: SettingsProps) {
  const auth = useAuth();
  const signedIn = signedInOverride ?? auth.isAuthenticated;
  // The data store's clearing also empties the lists it holds in memory.
  const storage = useStorage();
  const clearAllLocalData = clearOverride ?? storage.clearAllLocalData;
  const { setTheme } = useThemeContext();

  const [notice, setNotice] = useState<ActionResult | null>(null);
  const [notifications, setNotifications] = useState(true);
  const [savePasswords, setSavePasswords] = useState(true);
  const [autoBackup, setAutoBackup] = useState(false);
  const [userId, setUserId] = useState('');
  const [userIdLoading, setUserIdLoading] = useState(true);
  const [version, setVersion] = useState(APP_VERSION);
  const [usage, setUsage] = useState<number | null>(null);
  const alive = useAlive();

  // Opening reads, once per visit of the page.
  useEffect(() => {
    const pending = takePostClearNotice();
    if (pending) setNotice(pending);
    const live = () => alive.current;
    void (async () => {
      await step(async () => {
        const on = await settingsStore.getNotificationsEnabled();
        if (live()) setNotifications(on);
      });
      await step(async () => {
        const name = await settingsStore.getThemeName();
        if (live()) setTheme(name);
      });
      await step(async () => {
        const on = await settingsStore.getAutoBackup();
        if (live()) setAutoBackup(on);
      });
      await step(async () => {
        const on = await settingsStore.getSavePasswords();
        if (live()) setSavePasswords(on);
      });
      await step(async () => {
        let id = '';
        try {
          id = await deviceApi.getUserId();
        } catch (error) {
          console.warn('Failed to load device USER ID:', error);
        }
        if (live()) {
          setUserId(id);
          setUserIdLoading(false);
        }
      });
      await step(async () => {
        let text: string;
        try {
          text = (await appPlugin.version()) ?? '';
        } catch {
          text = '';
        }
        if (live()) setVersion(text || APP_VERSION);
      });
      await step(async () => {
        const bytes = await computeStorageUsage();
        if (live()) setUsage(bytes);
      });
    })();
  }, [setTheme, alive]);

  const persist = (write: () => Promise<void>) => {
    write().catch((error: unknown) => console.warn('Persist setting failed:', error));
  };

  return (
    <div className="scrollbar h-full overflow-y-auto p-4">
      <div className="mx-auto flex max-w-[72rem] flex-col gap-6">
        <div className="app-shell-card px-6 py-5">
          <h1 className="text-2xl font-semibold">Settings</h1>
        </div>

        {notice && <Notice result={notice} onDismiss={() => setNotice(null)} />}

        <AccountSection onNotice={setNotice} />
        <CloudBackupSection
          signedIn={signedIn}
          autoBackup={autoBackup}
          onAutoBackup={(on) => {
            setAutoBackup(on);
            persist(() => storage.updateAutoBackupSetting(Boolean(on)));
          }}
          onNotice={setNotice}
        />
        <CustomServerSection onNotice={setNotice} />
        <SecuritySection
          savePasswords={savePasswords}
          onSavePasswords={(on) => {
            setSavePasswords(on);
            persist(() => settingsStore.setSavePasswords(Boolean(on)));
          }}
        />
        <AppearanceSection
          notifications={notifications}
          onNotifications={(on) => {
            setNotifications(on);
            persist(() => settingsStore.setNotificationsEnabled(on));
          }}
        />
        <DataSection
          usage={usage}
          onUsage={setUsage}
          clearAllLocalData={clearAllLocalData}
          reload={reload}
          onNotice={setNotice}
        />
        <AboutSection />

        <DeviceFooter userId={userId} userIdLoading={userIdLoading} version={version} />
      </div>
    </div>
  );
}
