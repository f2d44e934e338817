import { useState, type MouseEvent } from 'react';
import { EllipsisVertical, Play, Plus } from 'lucide-react';
import { notifyUser } from '../notifyUser';
import type { Snippet } from './panelStorage';

const MENU_WIDTH = 176;
const MENU_HEIGHT = 144;
const MENU_MARGIN = 12;
const PREVIEW_LENGTH = 100;

export interface MenuPosition {
  left: number;
  top: number;
}

/** Places the actions menu near the click, kept inside the window. */
export function menuPosition(x: number, y: number, width: number, height: number): MenuPosition {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x - MENU_WIDTH + 16, width - MENU_WIDTH - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y + 8, height - MENU_HEIGHT - MENU_MARGIN)),
  };
}

const preview = (script: string) =>
  script.length > PREVIEW_LENGTH ? script.slice(0, PREVIEW_LENGTH) + '...' : script;

export interface SnippetsTabProps {
  snippets: Snippet[];
  onAdd: () => void;
  onEdit: (snippet: Snippet) => void;
  onDelete: (id: string) => void;
  /** True when the command was sent. */
  onRun: (script: string) => boolean;
}

export function SnippetsTab({ snippets, onAdd, onEdit, onDelete, onRun }: SnippetsTabProps) {
  const [menu, setMenu] = useState<{ id: string; position: MenuPosition } | null>(null);
  const menuSnippet = menu ? snippets.find((snippet) => snippet.id === menu.id) : undefined;
  const closeMenu = () => setMenu(null);

  const openMenu = (id: string, event: MouseEvent) =>
    setMenu({ id, position: menuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight) });

  const run = (script: string) => {
    if (onRun(script)) closeMenu();
  };

  const copy = async (script: string) => {
    try {
      await navigator.clipboard.writeText(script);
      void notifyUser('Snippet', 'Copied to clipboard');
    } catch {
      void notifyUser('Snippet', 'Failed to copy');
    }
    closeMenu();
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-between gap-2 px-3 py-2">
        <div className="flex items-center gap-2 text-sm font-semibold">
          Snippets <span className="badge badge-sm badge-ghost">{snippets.length}</span>
        </div>
        <button type="button" className="btn btn-primary btn-xs" onClick={onAdd}>
          <Plus className="size-3.5" aria-hidden="true" />
          Add
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {snippets.length === 0 ? (
          <p className="py-6 text-center text-sm text-base-content/60">No snippets yet. Click &quot;Add&quot; to create one.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {snippets.map((snippet) => (
              <li key={snippet.id} className="rounded-box border border-base-content/10 bg-base-100/60 p-2">
                <div className="flex items-start gap-2">
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-sm font-medium">{snippet.label}</div>
                    <pre className="font-code mt-1 text-xs break-all whitespace-pre-wrap text-base-content/70">
                      {preview(snippet.script)}
                    </pre>
                  </div>
                  <button
                    type="button"
                    className="btn btn-ghost btn-xs btn-square"
                    title="Paste and run in terminal"
                    aria-label="Paste and run in terminal"
                    onClick={() => run(snippet.script)}
                  >
                    <Play className="size-3.5" aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className="btn btn-ghost btn-xs btn-square"
                    title="More actions"
                    aria-label={'Open actions for ' + snippet.label}
                    onClick={(event) => openMenu(snippet.id, event)}
                  >
                    <EllipsisVertical className="size-3.5" aria-hidden="true" />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
      {menu && menuSnippet && (
        <>
          <button
            type="button"
            aria-label="Close snippet actions"
            className="fixed inset-0 z-[900] cursor-default bg-transparent"
            onClick={closeMenu}
          />
          <ul
            role="menu"
            className="menu fixed z-[901] rounded-box border border-base-content/10 bg-base-100 p-1 shadow-xl"
            style={{ left: menu.position.left, top: menu.position.top, width: MENU_WIDTH }}
          >
            <li>
              <button type="button" role="menuitem" onClick={() => void copy(menuSnippet.script)}>
                Copy
              </button>
            </li>
            <li>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  closeMenu();
                  onEdit(menuSnippet);
                }}
              >
                Edit
              </button>
            </li>
            <li>
              <button
                type="button"
                role="menuitem"
                className="text-error"
                onClick={() => {
                  onDelete(menuSnippet.id);
                  closeMenu();
                }}
              >
                Delete
              </button>
            </li>
          </ul>
        </>
      )}
    </div>
  );
}
