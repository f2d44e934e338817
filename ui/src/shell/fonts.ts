export interface FontChoice {
  id: string;
  label: string;
  stack: string;
}

export const FONT_CHOICES: readonly FontChoice[] = [
  { id: 'default', label: 'Default (IBM Plex Sans)', stack: '' },
  { id: 'system', label: 'System UI', stack: 'system-ui, -apple-system, "Segoe UI", Roboto, sans-serif' },
  { id: 'inter', label: 'Inter', stack: '"Inter", system-ui, sans-serif' },
  { id: 'roboto', label: 'Roboto', stack: '"Roboto", system-ui, sans-serif' },
  { id: 'georgia', label: 'Georgia (Serif)', stack: 'Georgia, "Times New Roman", serif' },
  { id: 'mono', label: 'Monospace', stack: '"Fira Code", "Cascadia Code", ui-monospace, monospace' },
];

export const DEFAULT_FONT_SIZE = 14;
export const MIN_FONT_SIZE = 11;
export const MAX_FONT_SIZE = 20;
export const DEFAULT_FONT_FAMILY = 'default';

export function clampFontSize(size: number): number {
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round(size)));
}

/** A stored size: a positive number is clamped, anything else is the default. */
export function fontSizeFrom(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? clampFontSize(n) : DEFAULT_FONT_SIZE;
}

export function isFontChoice(id: string): boolean {
  return FONT_CHOICES.some((f) => f.id === id);
}

/** The CSS value for the interface font variable. */
export function fontStackFor(id: string): string {
  const stack = FONT_CHOICES.find((f) => f.id === id)?.stack ?? '';
  return stack === '' ? 'var(--app-font-family-default)' : stack;
}
