// Build settings compiled into the bundle (read by vite.config.ts at build time).

export type BuildEnv = Record<string, string | undefined>;

/** Settings that only development builds may carry: the auto-connect target includes a password. */
export const DEV_ONLY_SETTINGS = ['AUTO_TERMINAL_HOST', 'AUTO_TERMINAL_USER', 'AUTO_TERMINAL_PASSWORD'] as const;

/** The web service's About page, derived from the one build setting the back end also reads. */
export function aboutPageUrl(env: BuildEnv): string {
  const host = (env.TARNVIK_WEB_SERVICE_HOST ?? '').trim();
  return host === '' ? '' : `https://${host}/wp-json/tarnvik/v1/about`;
}

export function buildDefines(mode: string, env: BuildEnv, version: string): Record<string, string> {
  const setting = (name: string) => JSON.stringify((env[name] ?? '').trim());
  const defines: Record<string, string> = {
    __APP_VERSION__: JSON.stringify(version),
    __ABOUT_PAGE__: JSON.stringify(aboutPageUrl(env)),
  };
  for (const name of DEV_ONLY_SETTINGS) {
    defines[`__${name}__`] = mode === 'production' ? JSON.stringify('') : setting(name);
  }
  return defines;
}
