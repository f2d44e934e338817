// A lazily imported module that starts loading at once and can be loaded
// again after a failure (a failed import is not kept).

export interface ModuleLoader<M> {
  /** The module when it has loaded, else null. */
  current(): M | null;
  load(): Promise<M>;
}

export function moduleLoader<M>(importer: () => Promise<M>, eager = true): ModuleLoader<M> {
  let loaded: M | null = null;
  let pending: Promise<M> | null = null;
  const load = () => {
    if (!pending) {
      pending = importer().then(
        (module) => (loaded = module),
        (error: unknown) => {
          pending = null;
          throw error;
        },
      );
    }
    return pending;
  };
  // The eager start must not raise an unhandled rejection; callers see the failure through load().
  if (eager) load().catch(() => {});
  return { current: () => loaded, load };
}
