// Google Drive backup and sync. Every control here needs a Google sign-in;
// signing out leaves the stored switches as they are.
import { Timer } from 'lucide-react';
import type { ActionResult } from '../actionResult';
import { useStorage } from '../../storage/StorageProvider';
import { SettingRow, SettingsSection, Switch } from './SettingsSection';
import { BackupRows } from './BackupRows';
import { DeleteOnUninstallRow } from './DeleteOnUninstallRow';

export function CloudBackupSection({
  signedIn,
  autoBackup,
  onAutoBackup,
  onNotice,
}: {
  signedIn: boolean;
  autoBackup: boolean;
  onAutoBackup: (on: boolean) => void;
  onNotice: (notice: ActionResult) => void;
}) {
  const { backupToCloud, syncNow, restoreFromCloud } = useStorage();
  return (
    <SettingsSection title="Cloud Backup & Sync (Google)">
      <SettingRow
        icon={Timer}
        title="Auto Backup"
        description="Automatically back up when connections, notes, or snippets change (5s debounce). History changes are ignored."
        action={<Switch label="Auto Backup" checked={autoBackup} disabled={!signedIn} onChange={onAutoBackup} />}
      />
      <BackupRows
        descriptions={{
          backup: 'Merge cloud and local data, then upload the combined result. Existing data on both sides is preserved.',
          sync: 'Same as Backup Now. Cloud and local data are merged so both stay in sync without overwriting data.',
          restore: 'Download cloud data and merge it into your local data. Local-only items are kept.',
        }}
        calls={{ backup: backupToCloud, sync: syncNow, restore: restoreFromCloud }}
        disabled={!signedIn}
        onNotice={onNotice}
      />
      <DeleteOnUninstallRow signedIn={signedIn} />
    </SettingsSection>
  );
}
