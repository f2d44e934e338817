import { ShieldCheck } from 'lucide-react';
import { SettingRow, SettingsSection, Switch } from './SettingsSection';

export function SecuritySection({ savePasswords, onSavePasswords }: { savePasswords: boolean; onSavePasswords: (on: boolean) => void }) {
  return (
    <SettingsSection title="Security">
      <SettingRow
        icon={ShieldCheck}
        title="Save Passwords"
        description="Encrypt and store SSH passwords locally."
        action={<Switch label="Save Passwords" checked={savePasswords} onChange={onSavePasswords} />}
      />
    </SettingsSection>
  );
}
