// Which rules run and which are still starting, as the back end knows them:
// listed once when the page opens, then kept by the status events. A start
// begun before the page opened (the page was left and opened again) shows
// as starting until its "running" or "stopped" event; one that fails sends
// no event, so while any is listed the page asks again now and then.
import { useEffect, useState } from 'react';
import { portForwardApi } from '../shell/api';

export const STARTING_POLL_MS = 1000;

async function listed(list: () => Promise<string[]>, what: string): Promise<string[] | null> {
  try {
    return await list();
  } catch (error) {
    console.error(`Failed to list ${what} tunnels:`, error);
    return null;
  }
}

export function useForwardStatus(): { running: string[]; starting: string[] } {
  const [running, setRunning] = useState<string[]>([]);
  const [starting, setStarting] = useState<string[]>([]);

  useEffect(() => {
    let closed = false;
    let unlisten: (() => void) | null = null;
    void (async () => {
      const [runningIds, startingIds] = await Promise.all([
        listed(portForwardApi.listRunning, 'running'),
        listed(portForwardApi.listStarting, 'starting'),
      ]);
      if (closed) return;
      if (runningIds) setRunning(runningIds);
      if (startingIds) setStarting(startingIds.filter((id) => !runningIds?.includes(id)));
      try {
        const end = await portForwardApi.onStatusChange((payload) => {
          if (closed) return;
          setStarting((current) => current.filter((id) => id !== payload.rule_id));
          setRunning((current) => {
            const rest = current.filter((id) => id !== payload.rule_id);
            return payload.status === 'running' ? [...rest, payload.rule_id] : rest;
          });
        });
        if (closed) end();
        else unlisten = end;
      } catch (error) {
        console.error('Failed to subscribe to tunnel status:', error);
      }
    })();
    return () => {
      closed = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (starting.length === 0) return;
    let closed = false;
    const timer = setTimeout(() => {
      void (async () => {
        const ids = await listed(portForwardApi.listStarting, 'starting');
        // Only drops ids: a start begun on this page is the page's own to show.
        if (!closed) setStarting((current) => (ids ? current.filter((id) => ids.includes(id)) : [...current]));
      })();
    }, STARTING_POLL_MS);
    return () => {
      closed = true;
      clearTimeout(timer);
    };
  }, [starting]);

  return { running, starting };
}
