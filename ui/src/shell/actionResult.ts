export type ActionType = 'success' | 'error' | 'warning' | 'info';

/** How long-running data operations report to a page. */
export interface ActionResult {
  success: boolean;
  type?: ActionType;
  message: string;
  error?: string;
  data?: Record<string, unknown>;
}

/** A failure's own message, else its text, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  if (typeof error === 'string' && error !== '') return error;
  return fallback;
}
