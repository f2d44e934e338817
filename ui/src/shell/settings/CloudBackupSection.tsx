// Google Drive backup and sync. The automatic-backup switch is offered only while
// signed in with Google; signing out leaves the stored setting as it is.
import { Timer } from 'lucide-react';
import { SettingRow, SettingsSection, Switch } from './SettingsSection';
import { DeleteOnUninstallRow } from './DeleteOnUninstallRow';

export function CloudBackupSection({
  signedIn,
  autoBackup,
  onAutoBackup,
}: {
  signedIn: boolean;
  autoBackup: boolean;
  onAutoBackup: (on: boolean) => void;
}) {
  return (
    <SettingsSection title="Cloud Backup & Sync (Google)">
      <SettingRow
        icon={Timer}
        title="Auto Backup"
        description="Automatically back up when connections, notes, or snippets change (5s debounce). History changes are ignored."
        action={<Switch label="Auto Backup" checked={autoBackup} disabled={!signedIn} onChange={onAutoBackup} />}
      />
      <DeleteOnUninstallRow signedIn={signedIn} />
    </SettingsSection>
  );
}
