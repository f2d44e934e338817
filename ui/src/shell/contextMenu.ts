/** Cancels the web view's own context menu everywhere; returns the function that restores it. */
export function disableContextMenu(target: Window = window): () => void {
  const cancel = (event: Event) => event.preventDefault();
  target.addEventListener('contextmenu', cancel);
  return () => target.removeEventListener('contextmenu', cancel);
}
