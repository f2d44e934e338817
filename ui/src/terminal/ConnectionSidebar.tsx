import { useCallback, useEffect, useMemo, useState, type ComponentType, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import {
  CloudUpload,
  Download,
  EllipsisVertical,
  Plus,
  Server,
  Share2,
  SquareTerminal,
  Upload,
  X,
} from 'lucide-react';
import { ConfirmDialog } from '../shell/ConfirmDialog';
import { failureText, type ActionResult } from '../shell/actionResult';
import { useDetectedOsTypes } from '../shell/connectionOs';
import type { ConnectionSidebarProps } from '../shell/featureSlots';
import type { Connection } from '../shell/records';
import { LoadFailureNotice } from '../storage/LoadFailureNotice';
import { useStorage } from '../storage/StorageProvider';
import { ConnectionDialog } from './ConnectionDialog';
import { osIconUrl } from './osIcons';

/** The account subsystem's dialogs for share files and shared connections. */
export interface SharingDialogs {
  ShareFileExportDialog: ComponentType<{ open: boolean; onClose: () => void; preselectedId: string | null }>;
  ShareFileImportDialog: ComponentType<{ open: boolean; onClose: () => void; onImported: (summary: string) => void }>;
  ShareToUserDialog: ComponentType<{
    open: boolean;
    onClose: () => void;
    preselectedId: string | null;
    onShared: (summary: string) => void;
  }>;
  SharedInboxDialog: ComponentType<{ open: boolean; onClose: () => void; onImported: (summary: string) => void }>;
}

/** Backup to the signed-in user's cloud storage. */
export interface CloudSync {
  isAuthenticated: boolean;
  syncNow: () => Promise<ActionResult>;
}

export interface ConnectionSidebarViewProps extends Omit<ConnectionSidebarProps, 'onOpenLocalTerminal'> {
  onOpenLocalTerminal?: (() => void) | undefined;
  /** Without them the import, export and share entries are not offered. */
  sharing?: SharingDialogs | undefined;
  /** Without it there is no "Sync to Cloud" button. */
  cloudSync?: CloudSync | undefined;
}

interface Notice {
  text: string;
  kind: 'success' | 'error';
}

const NOTICE_MS = 3000;
const MENU_WIDTH = 176;
const MENU_MARGIN = 12;
const ONLINE_COLOUR = '#3fb950';
const OFFLINE_COLOUR = '#636c76';

/** The connections ordered by name, equal names keeping the store's order. */
export function sortByName(connections: Connection[]): Connection[] {
  return [...connections].sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''));
}

export function ConnectionSidebarView({
  onSelect,
  onConnect,
  onOpenLocalTerminal,
  sessionMap,
  connectionSessions,
  sharing,
  cloudSync,
}: ConnectionSidebarViewProps) {
  const { connections, deleteConnection, loading, loadFailures } = useStorage();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ open: boolean; connection: Connection | null }>({ open: false, connection: null });
  const [menu, setMenu] = useState<{ top: number; left: number; connectionId: string } | null>(null);
  const [confirm, setConfirm] = useState<Connection | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [exportFor, setExportFor] = useState<{ preselectedId: string | null } | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  const [shareMenu, setShareMenu] = useState<{ top: number; right: number } | null>(null);
  const [shareFor, setShareFor] = useState<{ preselectedId: string | null } | null>(null);
  const [inboxOpen, setInboxOpen] = useState(false);
  const detectedOsTypes = useDetectedOsTypes(connectionSessions);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const sorted = useMemo(() => sortByName(connections), [connections]);
  const current = (id: string) => connections.find((c) => c.id === id);
  const showSuccess = useCallback((text: string) => setNotice({ text, kind: 'success' }), []);

  const openActions = (event: MouseEvent<HTMLButtonElement>, connectionId: string) => {
    event.stopPropagation();
    const rect = event.currentTarget.getBoundingClientRect();
    setMenu({ top: rect.bottom + 6, left: Math.max(MENU_MARGIN, rect.right - MENU_WIDTH), connectionId });
  };

  const toggleShareMenu = (event: MouseEvent<HTMLButtonElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    setShareMenu((open) => (open ? null : { top: rect.bottom + 6, right: Math.max(MENU_MARGIN, window.innerWidth - rect.right) }));
  };

  const choose = (action: (connectionId: string) => void) => {
    if (!menu) return;
    const { connectionId } = menu;
    setMenu(null);
    action(connectionId);
  };

  const confirmDelete = async () => {
    const target = confirm;
    if (!target) return;
    try {
      await deleteConnection(target.id);
    } catch (error) {
      // The store has already logged it; the confirmation stays open.
      console.warn('Failed to delete connection:', error);
      return;
    }
    if (selectedId === target.id) {
      setSelectedId(null);
      onSelect(null);
    }
    setConfirm(null);
  };

  const sync = async () => {
    if (!cloudSync) return;
    setSyncing(true);
    try {
      const result = await cloudSync.syncNow();
      if (result.success) setNotice({ text: result.message, kind: 'success' });
      else setNotice({ text: result.error || result.message || 'Sync failed', kind: 'error' });
    } catch (error) {
      setNotice({ text: failureText(error, 'Sync failed'), kind: 'error' });
    } finally {
      setSyncing(false);
    }
  };

  const empty = connections.length === 0;
  const newConnection = () => setDialog({ open: true, connection: null });

  return (
    <div className="relative flex h-full min-h-0 w-full flex-col">
      <header className="flex items-center gap-1 px-3 pt-3 pb-2">
        <h2 className="text-xs font-bold tracking-widest text-base-content/70">CONN</h2>
        <span className="badge badge-xs badge-primary">{connections.length}</span>
        <div className="ml-auto flex items-center gap-0.5">
          {sharing && (
            <>
              <IconButton label="Import connections from file" onClick={() => setImportOpen(true)}>
                <Download className="size-3.5" aria-hidden="true" />
              </IconButton>
              <IconButton
                label="Export connections to file"
                disabled={empty}
                onClick={() => setExportFor({ preselectedId: null })}
              >
                <Upload className="size-3.5" aria-hidden="true" />
              </IconButton>
              <IconButton label="Share connections" onClick={toggleShareMenu}>
                <Share2 className="size-3.5" aria-hidden="true" />
              </IconButton>
            </>
          )}
          {cloudSync?.isAuthenticated && (
            <IconButton label="Sync to Cloud" disabled={syncing} onClick={() => void sync()}>
              <CloudUpload className={`size-3.5 ${syncing ? 'animate-spin' : ''}`} aria-hidden="true" />
            </IconButton>
          )}
        </div>
      </header>

      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-20">
        <LoadFailureNotice list="connections" />
        {loading ? (
          <p className="px-2 py-6 text-center text-sm text-base-content/60">Loading connections...</p>
        ) : empty && loadFailures.connections === null ? (
          <div className="flex flex-col items-center gap-2 px-3 py-8 text-center">
            <Server className="size-8 text-base-content/40" aria-hidden="true" />
            <p className="text-sm font-semibold">No connections yet</p>
            <p className="text-xs text-base-content/60">
              Create your first saved server connection to start a terminal session.
            </p>
            <button type="button" className="btn btn-primary btn-sm mt-2" onClick={newConnection}>
              <Plus className="size-4" aria-hidden="true" />
              Add Connection
            </button>
          </div>
        ) : (
          <ul className="flex flex-col gap-1.5" aria-label="Connections">
            {sorted.map((connection) => (
              <ConnectionEntry
                key={connection.id}
                connection={connection}
                selected={connection.id === selectedId}
                online={sessionMap[connection.id] === true}
                osType={detectedOsTypes[connection.id]}
                onClick={() => {
                  setSelectedId(connection.id);
                  onSelect(connection);
                }}
                onDoubleClick={() => onConnect(connection, true)}
                onActions={(event) => openActions(event, connection.id)}
              />
            ))}
          </ul>
        )}
      </div>

      {onOpenLocalTerminal && (
        <footer className="border-t border-base-300 p-2">
          <button type="button" className="btn btn-sm btn-ghost w-full" onClick={onOpenLocalTerminal}>
            <SquareTerminal className="size-4" aria-hidden="true" />
            Local Terminal
          </button>
        </footer>
      )}

      <button
        type="button"
        aria-label="New connection"
        title="New connection"
        className={`btn btn-circle btn-primary absolute right-4 shadow-lg ${onOpenLocalTerminal ? 'bottom-16' : 'bottom-4'}`}
        onClick={newConnection}
      >
        <Plus className="size-5" aria-hidden="true" />
      </button>

      <ConnectionDialog
        open={dialog.open}
        connection={dialog.connection}
        onClose={() => setDialog({ open: false, connection: null })}
      />

      <ConfirmDialog
        open={confirm !== null}
        title="Delete Connection"
        message={`Are you sure you want to delete "${confirm?.name ?? ''}"?`}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setConfirm(null)}
      />

      {menu &&
        createPortal(
          <div className="fixed inset-0 z-[950]">
            <button
              type="button"
              aria-label="Close menu"
              className="absolute inset-0 h-full w-full cursor-default bg-transparent"
              onClick={() => setMenu(null)}
            />
            <ul
              role="menu"
              className="menu absolute rounded-box border border-base-300 bg-base-100 p-1 text-sm shadow-xl"
              style={{ top: menu.top, left: menu.left, width: MENU_WIDTH }}
            >
              <MenuItem
                label="Edit"
                onClick={() =>
                  choose((id) => {
                    const connection = current(id);
                    if (connection) setDialog({ open: true, connection });
                  })
                }
              />
              {sharing && (
                <>
                  <MenuItem label="Share Conn" onClick={() => choose((id) => setShareFor({ preselectedId: id }))} />
                  <MenuItem label="Export" onClick={() => choose((id) => setExportFor({ preselectedId: id }))} />
                </>
              )}
              <MenuItem
                label="Delete"
                danger
                onClick={() =>
                  choose((id) => {
                    const connection = current(id);
                    if (connection) setConfirm(connection);
                  })
                }
              />
            </ul>
          </div>,
          document.body,
        )}

      {sharing &&
        shareMenu &&
        createPortal(
          <div className="fixed inset-0 z-[950]">
            <button
              type="button"
              aria-label="Close share menu"
              className="absolute inset-0 h-full w-full cursor-default bg-transparent"
              onClick={() => setShareMenu(null)}
            />
            <ul
              role="menu"
              className="menu absolute w-44 rounded-box border border-base-300 bg-base-100 p-1 text-sm shadow-xl"
              style={{ top: shareMenu.top, right: shareMenu.right }}
            >
              <MenuItem
                label="Share Conn"
                disabled={empty}
                onClick={() => {
                  setShareMenu(null);
                  setShareFor({ preselectedId: null });
                }}
              />
              <MenuItem
                label="Check Shared Conn"
                onClick={() => {
                  setShareMenu(null);
                  setInboxOpen(true);
                }}
              />
            </ul>
          </div>,
          document.body,
        )}

      {sharing && (
        <>
          <sharing.ShareFileExportDialog
            open={exportFor !== null}
            onClose={() => setExportFor(null)}
            preselectedId={exportFor?.preselectedId ?? null}
          />
          <sharing.ShareFileImportDialog open={importOpen} onClose={() => setImportOpen(false)} onImported={showSuccess} />
          <sharing.ShareToUserDialog
            open={shareFor !== null}
            onClose={() => setShareFor(null)}
            preselectedId={shareFor?.preselectedId ?? null}
            onShared={showSuccess}
          />
          <sharing.SharedInboxDialog open={inboxOpen} onClose={() => setInboxOpen(false)} onImported={showSuccess} />
        </>
      )}

      {notice &&
        createPortal(
          <div className="fixed top-4 left-1/2 z-[1100] -translate-x-1/2">
            <div
              role={notice.kind === 'error' ? 'alert' : 'status'}
              className={`alert ${notice.kind === 'error' ? 'alert-error' : 'alert-success'} py-2 text-sm shadow-lg`}
            >
              <span>{notice.text}</span>
              <button
                type="button"
                className="btn btn-ghost btn-xs btn-square"
                aria-label="Close notice"
                onClick={() => setNotice(null)}
              >
                <X className="size-3.5" aria-hidden="true" />
              </button>
            </div>
          </div>,
          document.body,
        )}
    </div>
  );
}

function IconButton({
  label,
  disabled = false,
  onClick,
  children,
}: {
  label: string;
  disabled?: boolean;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="btn btn-ghost btn-xs btn-square"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function MenuItem({
  label,
  onClick,
  danger = false,
  disabled = false,
}: {
  label: string;
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
}) {
  return (
    <li className={disabled ? 'menu-disabled' : ''}>
      <button type="button" role="menuitem" disabled={disabled} className={danger ? 'text-error' : ''} onClick={onClick}>
        {label}
      </button>
    </li>
  );
}

function ConnectionEntry({
  connection,
  selected,
  online,
  osType,
  onClick,
  onDoubleClick,
  onActions,
}: {
  connection: Connection;
  selected: boolean;
  online: boolean;
  osType: string | undefined;
  onClick: () => void;
  onDoubleClick: () => void;
  onActions: (event: MouseEvent<HTMLButtonElement>) => void;
}) {
  const icon = osIconUrl(osType);
  const address = `${connection.username}@${connection.host}:${connection.port}`;
  const name = connection.name ?? '';
  return (
    <li
      className={`group relative rounded-xl border transition-transform duration-200 [transform-style:preserve-3d] hover:[transform:perspective(600px)_rotateX(4deg)_rotateY(-4deg)] ${
        selected ? 'border-primary bg-primary/10 shadow-md' : 'border-transparent hover:bg-base-300/50'
      }`}
      data-selected={selected ? 'true' : 'false'}
    >
      <button
        type="button"
        className="flex w-full items-center gap-2.5 rounded-xl py-2 pr-9 pl-2 text-left"
        aria-pressed={selected}
        onClick={onClick}
        onDoubleClick={onDoubleClick}
      >
        <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-base-100/70">
          {icon ? (
            <img
              src={icon}
              alt={osType}
              width={20}
              height={20}
              style={selected ? { opacity: 1 } : { opacity: 0.7, filter: 'grayscale(20%)' }}
            />
          ) : (
            <Server
              className={`size-5 ${selected ? 'text-primary' : 'text-base-content/60'}`}
              aria-label="Server"
              role="img"
            />
          )}
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium" title={name}>
            {name}
          </span>
          <span className="block truncate text-xs text-base-content/60" title={address}>
            {address}
          </span>
        </span>
        <span className="flex shrink-0 items-center gap-1 self-start pt-0.5">
          <span
            className="inline-block size-1.5 rounded-full"
            style={{ backgroundColor: online ? ONLINE_COLOUR : OFFLINE_COLOUR }}
            aria-hidden="true"
          />
          <span className="text-[10px] font-bold" style={{ color: online ? ONLINE_COLOUR : OFFLINE_COLOUR }}>
            {online ? 'ONL' : 'OFL'}
          </span>
        </span>
      </button>
      <button
        type="button"
        className="btn btn-ghost btn-xs btn-square absolute top-1/2 right-1 -translate-y-1/2"
        aria-label={`Open actions for ${name}`}
        onClick={onActions}
      >
        <EllipsisVertical className="size-3.5" aria-hidden="true" />
      </button>
    </li>
  );
}

/** The sidebar as the main layout mounts it. */
export function ConnectionSidebar(props: ConnectionSidebarProps) {
  return <ConnectionSidebarView {...props} />;
}
