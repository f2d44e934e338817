import { existsSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { osIconUrl } from './osIcons';

const publicDir = path.resolve(__dirname, '../../public');

describe('osIconUrl', () => {
  it.each([
    ['ubuntu', '/os-icons/ubuntu.svg'],
    ['debian', '/os-icons/debian.svg'],
    ['centos', '/os-icons/centos.svg'],
    ['fedora', '/os-icons/fedora.svg'],
    ['arch', '/os-icons/archlinux.svg'],
    ['opensuse', '/os-icons/suse-dark.svg'],
    ['oracle-linux', '/os-icons/oracle.svg'],
    ['amazon-linux', '/os-icons/oracle.svg'],
    ['raspbian', '/os-icons/raspbian.svg'],
    ['macos', '/os-icons/macos.svg'],
    ['windows', '/os-icons/windows.svg'],
    ['ibm', '/os-icons/ibm.svg'],
  ])('%s shows %s, a file the interface carries', (os, url) => {
    expect(osIconUrl(os)).toBe(url);
    expect(existsSync(path.join(publicDir, url))).toBe(true);
  });

  it.each([['alpine'], ['freebsd'], ['linux'], ['Ubuntu'], ['toString'], [''], [null], [undefined]])(
    '%s has no icon of its own',
    (os) => {
      expect(osIconUrl(os)).toBeNull();
    },
  );
});
