// The OS of each connection's server, as last detected. It is kept in local
// storage under `conn:os:<connection id>` (backups carry it from there) and
// learnt two ways: the layout asks the back end once it records a session,
// and the back end's detection event names a running session's OS.
import { useCallback, useEffect, useRef, useState } from 'react';
import { sshApi } from './api';
import type { Unlisten } from './bridge';
import { LOCAL_STORAGE_UPDATED_EVENT, onWindowEvent, writeLocal } from './localStore';

export const OS_KEY_PREFIX = 'conn:os:';

// Detections kept for sessions the layout has not recorded yet.
const EARLY_OS_LIMIT = 32;

/** Every stored OS id by connection id; unreadable storage gives none. */
export function readStoredOsTypes(): Record<string, string> {
  const found: Record<string, string> = {};
  try {
    const storage = window.localStorage;
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (!key?.startsWith(OS_KEY_PREFIX)) continue;
      const value = storage.getItem(key);
      if (value) found[key.slice(OS_KEY_PREFIX.length)] = value;
    }
  } catch {
    // Storage access failures leave the icons as they are.
  }
  return found;
}

/** Asks the back end for a new session's OS and stores it, telling the page's storage readers. */
export function storeSessionOs(connectionId: string, sessionId: string): void {
  sshApi.getOsType(sessionId).then(
    (os) => {
      if (!os) return;
      try {
        if (!writeLocal(OS_KEY_PREFIX + connectionId, os)) throw new Error('local storage is not writable');
        window.dispatchEvent(new CustomEvent(LOCAL_STORAGE_UPDATED_EVENT));
      } catch (error) {
        console.warn('Error storing detected OS type:', error);
      }
    },
    (error: unknown) => console.warn('Error syncing detected OS type:', error),
  );
}

/**
 * The OS ids to show by connection id: the stored ones, then each detection event
 * for a session in `connectionSessions` (stored as it comes). A detection for a
 * session not recorded yet waits until it is; a storage update adds stored ids only
 * where none is known.
 */
export function useDetectedOsTypes(connectionSessions: Map<string, string>): Record<string, string> {
  const [detected, setDetected] = useState<Record<string, string>>(readStoredOsTypes);

  // The event handler must see the sessions as they are when an event arrives.
  const sessionsRef = useRef(connectionSessions);
  sessionsRef.current = connectionSessions;
  const early = useRef(new Map<string, string>());

  const apply = useCallback((connectionId: string, osType: string) => {
    setDetected((known) => ({ ...known, [connectionId]: osType }));
    writeLocal(OS_KEY_PREFIX + connectionId, osType);
  }, []);

  useEffect(() => {
    const waiting = early.current;
    if (waiting.size === 0) return;
    for (const [connectionId, sessionId] of connectionSessions) {
      const osType = waiting.get(sessionId);
      if (osType === undefined) continue;
      waiting.delete(sessionId);
      apply(connectionId, osType);
    }
  }, [connectionSessions, apply]);

  useEffect(() => {
    let alive = true;
    let unlisten: Unlisten | null = null;
    sshApi
      .onOsDetected((payload) => {
        const osType = payload?.os_type;
        if (typeof osType !== 'string' || osType === '') return;
        for (const [connectionId, sessionId] of sessionsRef.current) {
          if (sessionId !== payload.session_id) continue;
          apply(connectionId, osType);
          return;
        }
        // Detection can finish before the layout has recorded the new session:
        // keep the answer until it has.
        const waiting = early.current;
        waiting.set(payload.session_id, osType);
        if (waiting.size > EARLY_OS_LIMIT) waiting.delete(waiting.keys().next().value!);
      })
      .then(
        (stop) => {
          if (alive) unlisten = stop;
          else stop();
        },
        () => {
          // A subscription the host refused: the stored ids stay.
        },
      );
    const stopStorage = onWindowEvent(LOCAL_STORAGE_UPDATED_EVENT, () => {
      const stored = readStoredOsTypes();
      setDetected((known) => ({ ...stored, ...known }));
    });
    return () => {
      alive = false;
      unlisten?.();
      stopStorage();
    };
  }, [apply]);

  return detected;
}
