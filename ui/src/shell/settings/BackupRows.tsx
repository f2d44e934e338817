// The Backup Now, Sync Now and Restore rows that each backup target's section
// offers: each button spins while its own operation runs and hands the result
// to the page's notice.
import { useState } from 'react';
import { CloudUpload, DownloadCloud, RefreshCw, type LucideIcon } from 'lucide-react';
import type { ActionResult } from '../actionResult';
import { LoadingButton, SettingRow } from './SettingsSection';
import { useAlive } from './useAlive';

export type BackupOperation = 'backup' | 'sync' | 'restore';

const ROWS: { operation: BackupOperation; icon: LucideIcon; title: string; label: string; busyLabel: string }[] = [
  { operation: 'backup', icon: CloudUpload, title: 'Backup Now', label: 'Backup Now', busyLabel: 'Backing up...' },
  { operation: 'sync', icon: RefreshCw, title: 'Sync Now', label: 'Sync Now', busyLabel: 'Syncing...' },
  { operation: 'restore', icon: DownloadCloud, title: 'Restore Data', label: 'Restore', busyLabel: 'Restoring...' },
];

export function BackupRows({
  descriptions,
  calls,
  disabled,
  onNotice,
}: {
  descriptions: Record<BackupOperation, string>;
  calls: Record<BackupOperation, () => Promise<ActionResult>>;
  disabled: boolean;
  onNotice: (notice: ActionResult) => void;
}) {
  const [running, setRunning] = useState<ReadonlySet<BackupOperation>>(new Set());
  const alive = useAlive();
  const mark = (operation: BackupOperation, on: boolean) =>
    setRunning((now) => {
      const next = new Set(now);
      if (on) next.add(operation);
      else next.delete(operation);
      return next;
    });
  const run = async (operation: BackupOperation) => {
    mark(operation, true);
    try {
      const result = await calls[operation]();
      if (alive.current) onNotice(result);
    } finally {
      if (alive.current) mark(operation, false);
    }
  };
  return ROWS.map(({ operation, icon, title, label, busyLabel }) => (
    <SettingRow
      key={operation}
      icon={icon}
      title={title}
      description={descriptions[operation]}
      action={
        <LoadingButton
          label={label}
          busyLabel={busyLabel}
          busy={running.has(operation)}
          disabled={disabled}
          onClick={() => void run(operation)}
        />
      }
    />
  ));
}
