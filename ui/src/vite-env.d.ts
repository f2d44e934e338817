/// <reference types="vite/client" />

declare const __ABOUT_PAGE__: string;
declare const __AUTO_TERMINAL_HOST__: string;
declare const __AUTO_TERMINAL_USER__: string;
declare const __AUTO_TERMINAL_PASSWORD__: string;
declare const __APP_VERSION__: string;
