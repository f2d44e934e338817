// Whether uninstalling also deletes the Google Drive backup file. The back
// end's uninstall clean-up reads the stored setting; signed out, the switch
// shows its position but cannot be changed.
import { useEffect, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { settingsStore } from '../settingsStore';
import { SettingRow, Switch } from './SettingsSection';
import { useAlive } from './useAlive';

export function DeleteOnUninstallRow({ signedIn }: { signedIn: boolean }) {
  const [on, setOn] = useState(false);
  const alive = useAlive();
  useEffect(() => {
    settingsStore.getDeleteCloudBackupOnUninstall().then(
      (stored) => alive.current && setOn(stored),
      () => {
        // The start value stays.
      },
    );
  }, [alive]);
  return (
    <SettingRow
      icon={Trash2}
      title="Delete cloud backup on uninstall"
      description="When you uninstall the app, automatically delete your cloud backup file from Google Drive."
      action={
        <Switch
          label="Delete cloud backup on uninstall"
          checked={on}
          disabled={!signedIn}
          onChange={(next) => {
            setOn(next);
            settingsStore
              .setDeleteCloudBackupOnUninstall(Boolean(next))
              .catch((error: unknown) => console.warn('Persist setting failed:', error));
          }}
        />
      }
    />
  );
}
