// The notice that clearing all local data leaves for the reloaded page, in
// session storage: the page shows it once.
import type { ActionResult } from '../actionResult';

const POST_CLEAR_NOTICE = 'postClearNotice';

export function leavePostClearNotice(result: ActionResult): void {
  try {
    window.sessionStorage.setItem(
      POST_CLEAR_NOTICE,
      JSON.stringify({ success: true, type: result.type ?? 'success', message: result.message || 'All local data cleared' }),
    );
  } catch {
    // The page still reloads; it just shows no notice.
  }
}

export function takePostClearNotice(): ActionResult | null {
  try {
    const raw = window.sessionStorage.getItem(POST_CLEAR_NOTICE);
    window.sessionStorage.removeItem(POST_CLEAR_NOTICE);
    if (!raw) return null;
    const parsed: unknown = JSON.parse(raw);
    if (parsed && typeof parsed === 'object' && typeof (parsed as ActionResult).message === 'string') {
      return parsed as ActionResult;
    }
  } catch {
    // A damaged notice is simply not shown.
  }
  return null;
}
