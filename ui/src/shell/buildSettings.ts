// Values fixed when the interface is built (see buildDefines).

/** The web service's About page; empty when none is configured. */
export const ABOUT_PAGE: string = __ABOUT_PAGE__.trim();

/** The program's own version, shown when the host cannot tell it. */
export const APP_VERSION: string = __APP_VERSION__;

/** Target of the developer auto-connect view; always empty in release builds. */
export const AUTO_TERMINAL = {
  host: __AUTO_TERMINAL_HOST__,
  user: __AUTO_TERMINAL_USER__,
  password: __AUTO_TERMINAL_PASSWORD__,
} as const;
