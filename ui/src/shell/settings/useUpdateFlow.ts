import { useCallback, useState } from 'react';
import { processPlugin, updaterPlugin } from '../plugins';
import { failureText } from '../actionResult';
import { useAlive } from './useAlive';

export type UpdateState = 'idle' | 'checking' | 'downloading' | 'ready' | 'uptodate';

export interface FoundUpdate {
  version: string;
  notes: string;
}

export interface UpdateFlow {
  state: UpdateState;
  update: FoundUpdate | null;
  message: string;
  check: () => Promise<void>;
  install: () => Promise<void>;
}

/** Check, download and restart; state lives only as long as the page. */
export function useUpdateFlow(): UpdateFlow {
  const [state, setState] = useState<UpdateState>('idle');
  const [update, setUpdate] = useState<FoundUpdate | null>(null);
  const [message, setMessage] = useState('');
  const alive = useAlive();

  const check = useCallback(async () => {
    setMessage('');
    setState('checking');
    try {
      const found = await updaterPlugin.check();
      if (!alive.current) return;
      if (!found) {
        setUpdate(null);
        setState('uptodate');
        return;
      }
      setUpdate({ version: found.version, notes: found.body ?? '' });
      setState('downloading');
      await updaterPlugin.download();
      if (alive.current) setState('ready');
    } catch (error) {
      console.error('Update check failed:', error);
      if (!alive.current) return;
      setMessage(failureText(error, 'Update check failed.'));
      setState('idle');
    }
  }, [alive]);

  const install = useCallback(async () => {
    try {
      await updaterPlugin.install();
      await processPlugin.restart();
    } catch (error) {
      console.error('Update install failed:', error);
      if (!alive.current) return;
      setMessage(failureText(error, 'Failed to install the update.'));
      setState('idle');
    }
  }, [alive]);

  return { state, update, message, check, install };
}

export const DEFAULT_UPDATE_TEXT = 'Check for and install the latest version of Tarnvik.';

export function updateRowText(flow: Pick<UpdateFlow, 'state' | 'update' | 'message'>): string {
  switch (flow.state) {
    case 'idle':
      return flow.message || DEFAULT_UPDATE_TEXT;
    case 'ready':
      return `Version ${flow.update?.version ?? ''} is ready to install.`;
    case 'uptodate':
      return "You're on the latest version.";
    default:
      return DEFAULT_UPDATE_TEXT;
  }
}
