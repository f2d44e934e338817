import { useCallback, useEffect, useRef, useState } from 'react';
import {
  Bell,
  Check,
  Copy,
  Database,
  Download,
  Info,
  Loader2,
  Palette,
  RotateCcw,
  ShieldCheck,
  Trash2,
  Type,
  ALargeSmall,
  X,
} from 'lucide-react';
import { useThemeContext } from '../ThemeProvider';
import { useFontContext } from '../FontContextProvider';
import { settingsStore } from '../settingsStore';
import { deviceApi } from '../api';
import { appPlugin, clipboardPlugin } from '../plugins';
import { findTheme } from '../themes';
import { DEFAULT_FONT_SIZE, FONT_CHOICES, MAX_FONT_SIZE, MIN_FONT_SIZE } from '../fonts';
import { failureText, type ActionResult } from '../actionResult';
import { useStorage } from '../../storage/StorageProvider';
import { SettingRow, SettingsSection, Switch } from './SettingsSection';
import { ThemeDots, ThemePicker } from './ThemePicker';
import { ClearDataDialog, CONFIRM_WORD } from './ClearDataDialog';
import { AboutDialog } from './AboutDialog';
import { formatBytes } from './format';
import { computeStorageUsage } from './storageUsage';
import { updateRowText, useUpdateFlow } from './useUpdateFlow';
import { APP_VERSION } from '../buildSettings';

export const FONT_APPLY_DELAY_MS = 1000;
const POST_CLEAR_NOTICE = 'postClearNotice';

type Dialog = 'theme' | 'clear' | 'about' | null;

export interface SettingsProps {
  clearAllLocalData?: () => Promise<ActionResult>;
  reload?: () => void;
}

function takePostClearNotice(): ActionResult | null {
  try {
    const raw = window.sessionStorage.getItem(POST_CLEAR_NOTICE);
    window.sessionStorage.removeItem(POST_CLEAR_NOTICE);
    if (!raw) return null;
    const parsed: unknown = JSON.parse(raw);
    if (parsed && typeof parsed === 'object' && typeof (parsed as ActionResult).message === 'string') {
      return parsed as ActionResult;
    }
  } catch {
    // A damaged notice is simply not shown.
  }
  return null;
}

const ALERT_CLASS = { success: 'alert-success', error: 'alert-error', warning: 'alert-warning', info: 'alert-info' } as const;

function Notice({ result, onDismiss }: { result: ActionResult; onDismiss: () => void }) {
  const type = result.type ?? (result.success ? 'success' : 'info');
  return (
    <div role="alert" className={`alert ${ALERT_CLASS[type]} flex items-start justify-between`}>
      <div>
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

export default function Settings({ clearAllLocalData: clearOverride, reload = () => window.location.reload() }: SettingsProps) {
  // The data store's clearing also empties the lists it holds in memory.
  const storage = useStorage();
  const clearAllLocalData = clearOverride ?? storage.clearAllLocalData;
  const { theme, setTheme } = useThemeContext();
  const { fontSize, fontFamily, setFontSize, setFontFamily, resetFonts } = useFontContext();

  const [notice, setNotice] = useState<ActionResult | null>(null);
  const [notifications, setNotifications] = useState(true);
  const [savePasswords, setSavePasswords] = useState(true);
  const [userId, setUserId] = useState('');
  const [userIdLoading, setUserIdLoading] = useState(true);
  const [copied, setCopied] = useState(false);
  const [version, setVersion] = useState(APP_VERSION);
  const [usage, setUsage] = useState<number | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [confirmText, setConfirmText] = useState('');
  const [clearing, setClearing] = useState(false);
  const updates = useUpdateFlow();

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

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
        let text = '';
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
  }, [setTheme]);

  // The slider applies its value a second after the last move.
  const [pendingSize, setPendingSize] = useState(fontSize);
  const fontTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    setPendingSize(fontSize);
    clearTimeout(fontTimer.current);
  }, [fontSize]);
  useEffect(() => () => clearTimeout(fontTimer.current), []);
  const onSlide = (size: number) => {
    setPendingSize(size);
    clearTimeout(fontTimer.current);
    fontTimer.current = setTimeout(() => setFontSize(size), FONT_APPLY_DELAY_MS);
  };

  const persist = (write: () => Promise<void>) => {
    write().catch((error: unknown) => console.warn('Persist setting failed:', error));
  };

  const chooseTheme = (name: string) => {
    setTheme(name);
    setDialog(null);
    settingsStore.setThemeName(name).catch((error: unknown) => console.warn('Persist theme failed:', error));
  };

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

  const closeClearDialog = () => {
    setDialog(null);
    setConfirmText('');
  };

  const clearData = useCallback(async () => {
    if (confirmText !== CONFIRM_WORD) return;
    setClearing(true);
    try {
      const result = await clearAllLocalData();
      if (!result?.success) {
        setNotice(result ?? { success: false, type: 'error', message: 'Failed to clear' });
        return;
      }
      try {
        window.sessionStorage.setItem(
          POST_CLEAR_NOTICE,
          JSON.stringify({ success: true, type: result.type ?? 'success', message: result.message || 'All local data cleared' }),
        );
      } catch {
        // The page still reloads; it just shows no notice.
      }
      closeClearDialog();
      let bytes: number;
      try {
        bytes = await settingsStore.getSize();
      } catch {
        bytes = await computeStorageUsage();
      }
      if (alive.current) setUsage(bytes);
      reload();
    } catch (error) {
      setNotice({ success: false, type: 'error', message: failureText(error, 'Failed to clear') });
    } finally {
      if (alive.current) setClearing(false);
    }
  }, [clearAllLocalData, confirmText, reload]);

  const themeLabel = findTheme(theme)?.label ?? theme;
  const updateBusy = updates.state === 'checking' || updates.state === 'downloading';

  return (
    <div className="scrollbar h-full overflow-y-auto p-4">
      <div className="mx-auto flex max-w-[72rem] flex-col gap-6">
        <div className="app-shell-card px-6 py-5">
          <h1 className="text-2xl font-semibold">Settings</h1>
        </div>

        {notice && <Notice result={notice} onDismiss={() => setNotice(null)} />}

        <SettingsSection title="Security">
          <SettingRow
            icon={ShieldCheck}
            title="Save Passwords"
            description="Encrypt and store SSH passwords locally."
            action={
              <Switch
                label="Save Passwords"
                checked={savePasswords}
                onChange={(on) => {
                  setSavePasswords(on);
                  persist(() => settingsStore.setSavePasswords(Boolean(on)));
                }}
              />
            }
          />
        </SettingsSection>

        <SettingsSection title="Appearance">
          <SettingRow
            icon={Palette}
            title="Theme"
            description="Choose a theme for the interface."
            action={
              <button type="button" className="btn btn-sm gap-2" onClick={() => setDialog('theme')}>
                <ThemeDots theme={theme} />
                <span>{themeLabel}</span>
                <span className="text-base-content/60">Choose Theme</span>
              </button>
            }
          />
          <SettingRow
            icon={ALargeSmall}
            title="Font Size"
            description={`Adjust the app-wide font size. Default is ${DEFAULT_FONT_SIZE}px.`}
            action={
              <div className="flex items-center gap-3">
                <input
                  type="range"
                  className="range range-primary range-xs w-40"
                  min={MIN_FONT_SIZE}
                  max={MAX_FONT_SIZE}
                  step={1}
                  value={pendingSize}
                  aria-label="Font size"
                  onChange={(event) => onSlide(Number(event.target.value))}
                />
                <span className="w-10 text-right text-sm tabular-nums">{pendingSize}px</span>
              </div>
            }
          />
          <SettingRow
            icon={Type}
            title="Font Family"
            description="Choose the typeface used across the app."
            action={
              <select
                className="app-select min-w-[14rem]"
                aria-label="Font family"
                value={fontFamily}
                onChange={(event) => setFontFamily(event.target.value)}
              >
                {FONT_CHOICES.map((choice) => (
                  <option key={choice.id} value={choice.id}>
                    {choice.label}
                  </option>
                ))}
              </select>
            }
          />
          <SettingRow
            icon={RotateCcw}
            title="Reset Fonts"
            description="Restore the default font size and family."
            action={
              <button type="button" className="btn btn-sm" onClick={resetFonts}>
                Reset to defaults
              </button>
            }
          />
          <SettingRow
            icon={Bell}
            title="Notifications"
            description="Show connection status notifications."
            action={
              <Switch
                label="Notifications"
                checked={notifications}
                onChange={(on) => {
                  setNotifications(on);
                  persist(() => settingsStore.setNotificationsEnabled(on));
                }}
              />
            }
          />
        </SettingsSection>

        <SettingsSection title="Data Management">
          <SettingRow
            icon={Database}
            title="Storage Usage"
            description="View local storage usage and manage stored data."
            action={<span className="text-sm tabular-nums" data-testid="storage-usage">{formatBytes(usage)}</span>}
          />
          <SettingRow
            icon={Trash2}
            danger
            title="Clear All Data"
            description="Remove all connections, keys, and settings stored on this device."
            action={
              <button type="button" className="btn btn-sm btn-error btn-outline" onClick={() => setDialog('clear')}>
                Clear Data
              </button>
            }
          />
        </SettingsSection>

        <SettingsSection title="About">
          <SettingRow
            icon={Download}
            title="App Updates"
            description={<span data-testid="update-text">{updateRowText(updates)}</span>}
            action={
              updates.state === 'ready' ? (
                <button type="button" className="btn btn-sm btn-primary" onClick={() => void updates.install()}>
                  Restart to Update
                </button>
              ) : (
                <button type="button" className="btn btn-sm" disabled={updateBusy} onClick={() => void updates.check()}>
                  {updateBusy && <Loader2 className="size-4 animate-spin" aria-hidden="true" />}
                  {updates.state === 'checking' ? 'Checking...' : updates.state === 'downloading' ? 'Downloading...' : 'Check Update'}
                </button>
              )
            }
          />
          <SettingRow
            icon={Info}
            title="About"
            description="Learn more about this app."
            action={
              <button type="button" className="btn btn-sm" onClick={() => setDialog('about')}>
                About
              </button>
            }
          />
        </SettingsSection>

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
      </div>

      <ThemePicker open={dialog === 'theme'} current={theme} onChoose={chooseTheme} onClose={() => setDialog(null)} />
      <ClearDataDialog
        open={dialog === 'clear'}
        value={confirmText}
        onChange={setConfirmText}
        onConfirm={() => {
          if (!clearing) void clearData();
        }}
        onCancel={closeClearDialog}
      />
      <AboutDialog open={dialog === 'about'} onClose={() => setDialog(null)} />
    </div>
  );
}
