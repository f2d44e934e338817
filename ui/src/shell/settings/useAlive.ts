import { useEffect, useRef } from 'react';

/** Whether the component is still mounted, for answers that arrive after it may have gone. */
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
