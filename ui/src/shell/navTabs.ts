import { ArrowLeftRight, KeyRound, Server, Settings, type LucideIcon } from 'lucide-react';

export interface NavTab {
  label: string;
  path: string;
  icon: LucideIcon;
}

export const NAV_TABS: readonly NavTab[] = [
  { label: 'Connections', path: '/', icon: Server },
  { label: 'Port Forwarding', path: '/port-forwarding', icon: ArrowLeftRight },
  { label: 'Keychain', path: '/keychain', icon: KeyRound },
  { label: 'Settings', path: '/settings', icon: Settings },
];

/** The highlighted tab for a path; the Connections tab for any path that is not a tab's. */
export function tabIndexForPath(pathname: string): number {
  const index = NAV_TABS.findIndex((tab) => tab.path === pathname);
  return index < 0 ? 0 : index;
}

export function pathForTabIndex(index: number): string {
  return NAV_TABS[index]?.path ?? '/';
}
