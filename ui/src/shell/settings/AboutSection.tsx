// App updates (check, download, restart) and the About dialog.
import { useState } from 'react';
import { Download, Info, Loader2 } from 'lucide-react';
import { SettingRow, SettingsSection } from './SettingsSection';
import { AboutDialog } from './AboutDialog';
import { updateRowText, useUpdateFlow } from './useUpdateFlow';

export function AboutSection() {
  const updates = useUpdateFlow();
  const [aboutOpen, setAboutOpen] = useState(false);
  const updateBusy = updates.state === 'checking' || updates.state === 'downloading';

  return (
    <>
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
            <button type="button" className="btn btn-sm" onClick={() => setAboutOpen(true)}>
              About
            </button>
          }
        />
      </SettingsSection>
      <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)} />
    </>
  );
}
