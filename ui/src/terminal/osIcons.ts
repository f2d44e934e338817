// Icons of the detected server OS, served from the interface's own files
// (ui/public/os-icons). Ids without artwork of their own get no icon here,
// and the caller shows a generic server icon instead.

const ICON_FILE: Readonly<Record<string, string>> = {
  ubuntu: 'ubuntu',
  debian: 'debian',
  centos: 'centos',
  fedora: 'fedora',
  arch: 'archlinux',
  opensuse: 'suse-dark',
  'oracle-linux': 'oracle',
  'amazon-linux': 'oracle',
  raspbian: 'raspbian',
  macos: 'macos',
  windows: 'windows',
  ibm: 'ibm',
};

/** The icon's address for an OS id, or null when it has none. */
export function osIconUrl(osId: string | null | undefined): string | null {
  if (!osId || !Object.hasOwn(ICON_FILE, osId)) return null;
  return `/os-icons/${ICON_FILE[osId]}.svg`;
}
