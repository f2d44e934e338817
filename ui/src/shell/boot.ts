/** The developer terminal view replaces the application only for exactly auto=1. */
export function wantsAutoTerminal(search: string): boolean {
  return new URLSearchParams(search).get('auto') === '1';
}
