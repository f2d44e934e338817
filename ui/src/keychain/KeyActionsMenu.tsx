import { createPortal } from 'react-dom';
import { Download, Eye, Pencil, Trash2 } from 'lucide-react';
import type { SSHKey } from '../shell/records';
import type { KeyKind } from './keyDraft';
import { exportParts } from './keyExport';

export const MENU_WIDTH = 192;

export interface MenuPosition {
  top: number;
  left: number;
}

/** Below the button, right edges aligned, never closer than 12px to the window's left edge. */
export function menuPositionFor(button: Pick<DOMRect, 'bottom' | 'right'>): MenuPosition {
  return { top: button.bottom + 6, left: Math.max(12, button.right - MENU_WIDTH) };
}

const EXPORT_LABEL: Record<KeyKind, string> = {
  private: 'Export Private',
  public: 'Export Public',
  certificate: 'Export Certificate',
};

export interface KeyActionsMenuProps {
  entry: SSHKey;
  position: MenuPosition;
  /** False once the entry has left the list: its items no longer act. */
  available: boolean;
  onClose: () => void;
  onView: () => void;
  onEdit: () => void;
  onExport: (part: KeyKind | undefined) => void;
  onDelete: () => void;
}

export function KeyActionsMenu({ entry, position, available, onClose, onView, onEdit, onExport, onDelete }: KeyActionsMenuProps) {
  const item = (label: string, Icon: typeof Eye, action: () => void, danger = false) => (
    <li key={label} role="none">
      <button
        type="button"
        role="menuitem"
        disabled={!available}
        className={`flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-sm hover:bg-base-200 disabled:opacity-50 ${danger ? 'text-error' : ''}`}
        onClick={() => {
          onClose();
          action();
        }}
      >
        <Icon className="size-4" aria-hidden="true" />
        {label}
      </button>
    </li>
  );
  return createPortal(
    <>
      <button
        type="button"
        aria-label="Close key actions"
        className="fixed inset-0 z-[900] h-full w-full cursor-default bg-transparent"
        onClick={onClose}
      />
      <ul
        role="menu"
        aria-label={`Actions for ${entry.name}`}
        className="fixed z-[901] rounded-xl border border-base-300 bg-base-100 p-1 shadow-xl"
        style={{ top: position.top, left: position.left, width: MENU_WIDTH }}
      >
        {item('View Details', Eye, onView)}
        {item('Edit', Pencil, onEdit)}
        {exportParts(entry).map((part) => item(part ? EXPORT_LABEL[part] : 'Export', Download, () => onExport(part)))}
        <li role="separator" className="my-1 border-t border-base-300" />
        {item('Delete', Trash2, onDelete, true)}
      </ul>
    </>,
    document.body,
  );
}
