// The panel beside a terminal: the connection's snippets, command history,
// notes and the AI assistant. It stays mounted with its view, so the chosen tab outlives closing it.
import { useState, useSyncExternalStore, type ComponentType } from 'react';
import { Bot, History, SquareCode, StickyNote } from 'lucide-react';
import { AiAssistantPanel } from '../../assistant/AiAssistantPanel';
import { NOT_CONNECTED_OUTPUT, type ApplyCommand } from '../commandCapture';
import type { PanelData } from './panelData';
import { withSnippet, type Snippet, type SnippetDraft } from './panelStorage';
import { SnippetDialog } from './SnippetDialog';
import { SnippetsTab } from './SnippetsTab';
import { HistoryTab } from './HistoryTab';
import { NotesTab } from './NotesTab';

export interface TerminalSidePanelProps {
  /** The view's `usePanelData` instance. */
  data: PanelData;
  /** The connection's key, or null without a connection. */
  connKey: string | null;
  /** The connection's display name, for the Notes header. */
  displayName: string;
  /** The view's `sidebarOpen`: the panel renders nothing while false. */
  open: boolean;
  /** Sends a stored command to the session (`CommandCapture.runInTerminal`); true when it was sent. */
  runInTerminal: (text: string) => boolean;
  /** For the assistant tab. */
  isConnected?: boolean;
  /** For the assistant tab. */
  applyCommand?: ApplyCommand;
}

export const SIDE_TABS: { label: string; icon: ComponentType<{ className?: string }> }[] = [
  { label: 'Snippets', icon: SquareCode },
  { label: 'History', icon: History },
  { label: 'Notes', icon: StickyNote },
  { label: 'AI Assistant', icon: Bot },
];

const notConnected: ApplyCommand = (_command, onOutput) => onOutput(NOT_CONNECTED_OUTPUT);

export function TerminalSidePanel({ open, ...props }: TerminalSidePanelProps) {
  const [sideTab, setSideTab] = useState(0);
  if (!open) return null;
  return <PanelBody {...props} sideTab={sideTab} onSideTab={setSideTab} />;
}

interface PanelBodyProps extends Omit<TerminalSidePanelProps, 'open'> {
  sideTab: number;
  onSideTab: (tab: number) => void;
}

interface DialogState {
  editingId: string | null;
  draft: SnippetDraft;
}

function PanelBody({
  data,
  connKey,
  displayName,
  runInTerminal,
  isConnected = false,
  applyCommand = notConnected,
  sideTab,
  onSideTab,
}: PanelBodyProps) {
  const { history, notes, snippets } = useSyncExternalStore(data.subscribe, data.getSnapshot);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  // A history command saved as a snippet is offered again by the next "Add".
  const [pendingScript, setPendingScript] = useState<string | null>(null);

  const openNew = () => {
    setDialog({ editingId: null, draft: { label: '', script: pendingScript ?? '' } });
    setPendingScript(null);
  };
  const openFromHistory = (command: string) => {
    setPendingScript(command);
    setDialog({ editingId: null, draft: { label: '', script: command } });
  };
  const openEdit = (snippet: Snippet) =>
    setDialog({ editingId: snippet.id, draft: { label: snippet.label, script: snippet.script } });

  const save = () => {
    if (!dialog) return;
    const next = withSnippet(data.getSnapshot().snippets, dialog.draft, dialog.editingId);
    if (!next) return;
    data.saveSnippets(next);
    setDialog(null);
  };

  return (
    <aside className="flex h-full w-60 shrink-0 flex-col border-l border-base-content/10 bg-base-200/60">
      <div role="tablist" className="flex gap-1 border-b border-base-content/10 p-1">
        {SIDE_TABS.map(({ label, icon: Icon }, index) => (
          <button
            key={label}
            type="button"
            role="tab"
            aria-selected={sideTab === index}
            title={label}
            aria-label={label}
            className={`btn btn-sm btn-square ${sideTab === index ? 'btn-primary' : 'btn-ghost'}`}
            onClick={() => onSideTab(index)}
          >
            <Icon className="size-4" aria-hidden="true" />
          </button>
        ))}
      </div>
      {sideTab === 0 && (
        <SnippetsTab
          snippets={snippets}
          onAdd={openNew}
          onEdit={openEdit}
          onDelete={(id) => data.saveSnippets(data.getSnapshot().snippets.filter((snippet) => snippet.id !== id))}
          onRun={runInTerminal}
        />
      )}
      {sideTab === 1 && (
        <HistoryTab
          history={history}
          onRun={(command) => void runInTerminal(command)}
          onSaveAsSnippet={openFromHistory}
          onDelete={(id) => data.deleteHistoryEntry(id)}
          onClear={() => data.clearHistory()}
        />
      )}
      {sideTab === 2 && <NotesTab displayName={displayName} notes={notes} onChange={(text) => data.saveNotes(text)} />}
      {sideTab === 3 && <AiAssistantPanel connKey={connKey} isConnected={isConnected} applyCommand={applyCommand} />}
      <SnippetDialog
        open={dialog !== null}
        editing={dialog?.editingId != null}
        draft={dialog?.draft ?? { label: '', script: '' }}
        onChange={(draft) => setDialog((current) => (current ? { ...current, draft } : current))}
        onSave={save}
        onClose={() => setDialog(null)}
      />
    </aside>
  );
}
