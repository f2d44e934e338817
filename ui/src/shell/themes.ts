export type ThemeMode = 'light' | 'dark';

export interface ThemeInfo {
  name: string;
  label: string;
  mode: ThemeMode;
}

const t = (name: string, label: string, mode: ThemeMode): ThemeInfo => ({ name, label, mode });

export const THEMES: readonly ThemeInfo[] = [
  t('tarnviklight', 'Tarnvik Light', 'light'),
  t('tarnvikdark', 'Tarnvik Dark', 'dark'),
  t('light', 'Light', 'light'),
  t('dark', 'Dark', 'dark'),
  t('cupcake', 'Cupcake', 'light'),
  t('bumblebee', 'Bumblebee', 'light'),
  t('emerald', 'Emerald', 'light'),
  t('corporate', 'Corporate', 'light'),
  t('synthwave', 'Synthwave', 'dark'),
  t('retro', 'Retro', 'light'),
  t('cyberpunk', 'Cyberpunk', 'light'),
  t('valentine', 'Valentine', 'light'),
  t('halloween', 'Halloween', 'dark'),
  t('garden', 'Garden', 'light'),
  t('forest', 'Forest', 'dark'),
  t('aqua', 'Aqua', 'dark'),
  t('lofi', 'Lofi', 'light'),
  t('pastel', 'Pastel', 'light'),
  t('fantasy', 'Fantasy', 'light'),
  t('wireframe', 'Wireframe', 'light'),
  t('black', 'Black', 'dark'),
  t('luxury', 'Luxury', 'dark'),
  t('dracula', 'Dracula', 'dark'),
  t('cmyk', 'CMYK', 'light'),
  t('autumn', 'Autumn', 'light'),
  t('business', 'Business', 'dark'),
  t('acid', 'Acid', 'light'),
  t('lemonade', 'Lemonade', 'light'),
  t('night', 'Night', 'dark'),
  t('coffee', 'Coffee', 'dark'),
  t('winter', 'Winter', 'light'),
  t('dim', 'Dim', 'dark'),
  t('nord', 'Nord', 'light'),
  t('sunset', 'Sunset', 'dark'),
  t('caramellatte', 'Caramellatte', 'light'),
  t('abyss', 'Abyss', 'dark'),
  t('silk', 'Silk', 'light'),
];

export const DARK_THEMES: ReadonlySet<string> = new Set(THEMES.filter((x) => x.mode === 'dark').map((x) => x.name));

export const DEFAULT_LIGHT_THEME = 'tarnviklight';
export const DEFAULT_DARK_THEME = 'tarnvikdark';

const byName = new Map(THEMES.map((x) => [x.name, x]));

export function findTheme(name: string): ThemeInfo | undefined {
  return byName.get(name);
}

export function normalizeThemeName(name: unknown): string {
  return typeof name === 'string' && byName.has(name) ? name : DEFAULT_LIGHT_THEME;
}

export function isDarkTheme(name: string): boolean {
  return DARK_THEMES.has(name);
}
