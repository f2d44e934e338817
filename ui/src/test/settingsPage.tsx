// The Settings page inside the providers the app gives it, for the settings
// tests; resolves once the page has read its storage figures.
import type { ReactNode } from 'react';
import { render, screen, waitFor } from '@testing-library/react';
import { expect } from 'vitest';
import Settings, { type SettingsProps } from '../shell/settings/Settings';
import { ThemeProvider } from '../shell/ThemeProvider';
import { FontContextProvider } from '../shell/FontContextProvider';
import { StorageProvider } from '../storage/StorageProvider';
import type { DataStoreOptions } from '../storage/dataStore';
import { AuthProvider } from '../account/AuthProvider';
import type { TokenStore } from '../account/tokenStoreCore';

export async function openSettingsPage({
  props = {},
  options,
  tokens,
  beside,
}: {
  props?: SettingsProps;
  /** The data store's options; its defaults unless given. */
  options?: DataStoreOptions;
  /** The token store; the page's own unless given. */
  tokens?: TokenStore;
  /** Rendered after the page, inside the same providers. */
  beside?: ReactNode;
} = {}) {
  const view = render(
    <AuthProvider {...(tokens ? { tokens } : {})}>
      <StorageProvider {...(options ? { options } : {})}>
        <ThemeProvider>
          <FontContextProvider>
            <Settings reload={() => {}} {...props} />
            {beside}
          </FontContextProvider>
        </ThemeProvider>
      </StorageProvider>
    </AuthProvider>,
  );
  await waitFor(() => expect(screen.getByTestId('storage-usage').textContent).not.toBe('-'));
  return view;
}
