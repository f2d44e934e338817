// Storage usage and clearing all local data. A successful clearing leaves its
// notice for the reloaded page and reloads.
import { useState } from 'react';
import { Database, Trash2 } from 'lucide-react';
import { settingsStore } from '../settingsStore';
import { failureText, type ActionResult } from '../actionResult';
import { SettingRow, SettingsSection } from './SettingsSection';
import { ClearDataDialog, CONFIRM_WORD } from './ClearDataDialog';
import { formatBytes } from './format';
import { leavePostClearNotice } from './postClearNotice';
import { computeStorageUsage } from './storageUsage';
import { useAlive } from './useAlive';

export interface DataSectionProps {
  usage: number | null;
  onUsage: (bytes: number) => void;
  clearAllLocalData: () => Promise<ActionResult>;
  reload: () => void;
  onNotice: (notice: ActionResult) => void;
}

export function DataSection({ usage, onUsage, clearAllLocalData, reload, onNotice }: DataSectionProps) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [confirmText, setConfirmText] = useState('');
  const [clearing, setClearing] = useState(false);
  const alive = useAlive();

  const closeDialog = () => {
    setDialogOpen(false);
    setConfirmText('');
  };

  const clearData = async () => {
    if (confirmText !== CONFIRM_WORD) return;
    setClearing(true);
    try {
      const result = await clearAllLocalData();
      if (!result?.success) {
        onNotice(result ?? { success: false, type: 'error', message: 'Failed to clear' });
        return;
      }
      leavePostClearNotice(result);
      closeDialog();
      let bytes: number;
      try {
        bytes = await settingsStore.getSize();
      } catch {
        bytes = await computeStorageUsage();
      }
      if (alive.current) onUsage(bytes);
      reload();
    } catch (error) {
      onNotice({ success: false, type: 'error', message: failureText(error, 'Failed to clear') });
    } finally {
      if (alive.current) setClearing(false);
    }
  };

  return (
    <>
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
            <button type="button" className="btn btn-sm btn-error btn-outline" onClick={() => setDialogOpen(true)}>
              Clear Data
            </button>
          }
        />
      </SettingsSection>
      <ClearDataDialog
        open={dialogOpen}
        value={confirmText}
        onChange={setConfirmText}
        onConfirm={() => {
          if (!clearing) void clearData();
        }}
        onCancel={closeDialog}
      />
    </>
  );
}
