import { useState } from 'react';
import { BookmarkPlus, Play, Search, Trash2, X } from 'lucide-react';
import type { HistoryEntry } from './panelStorage';

export const matchesSearch = (entry: HistoryEntry, search: string) =>
  entry.command.toLowerCase().includes(search.toLowerCase());

export interface HistoryTabProps {
  history: HistoryEntry[];
  onRun: (command: string) => void;
  onSaveAsSnippet: (command: string) => void;
  onDelete: (id: string) => void;
  onClear: () => void;
}

export function HistoryTab({ history, onRun, onSaveAsSnippet, onDelete, onClear }: HistoryTabProps) {
  const [search, setSearch] = useState('');
  const shown = search === '' ? history : history.filter((entry) => matchesSearch(entry, search));

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="px-3 pt-2">
        <label className="input input-sm flex w-full items-center gap-2">
          <Search className="size-3.5 opacity-60" aria-hidden="true" />
          <input
            type="search"
            className="grow"
            placeholder="Search history..."
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {search !== '' && (
            <button
              type="button"
              className="btn btn-ghost btn-xs btn-square"
              aria-label="Clear search"
              onClick={() => setSearch('')}
            >
              <X className="size-3.5" aria-hidden="true" />
            </button>
          )}
        </label>
      </div>
      <div className="flex items-center justify-between gap-2 px-3 py-2">
        <div className="flex items-center gap-2 text-sm font-semibold">
          History <span className="badge badge-sm badge-ghost">{history.length}</span>
        </div>
        <button type="button" className="btn btn-ghost btn-xs" onClick={onClear}>
          Clear
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {shown.length === 0 ? (
          <p className="py-6 text-center text-sm text-base-content/60">
            {search !== '' ? 'No commands match your search.' : 'Run a few commands and they will appear here.'}
          </p>
        ) : (
          <ul className="flex flex-col gap-2">
            {shown.map((entry) => (
              <li key={entry.id} className="rounded-box border border-base-content/10 bg-base-100/60 p-2">
                <pre className="font-code text-xs break-all whitespace-pre-wrap">{entry.command}</pre>
                <div className="mt-1 flex items-center gap-1">
                  <span className="flex-1 text-xs text-base-content/60">{entry.timestamp.toLocaleString()}</span>
                  <button
                    type="button"
                    className="btn btn-ghost btn-xs btn-square"
                    title="Run in terminal"
                    aria-label="Run in terminal"
                    onClick={() => onRun(entry.command)}
                  >
                    <Play className="size-3.5" aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className="btn btn-ghost btn-xs btn-square"
                    title="Save to snippet"
                    aria-label="Save to snippet"
                    onClick={() => onSaveAsSnippet(entry.command)}
                  >
                    <BookmarkPlus className="size-3.5" aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className="btn btn-ghost btn-xs btn-square"
                    title="Delete"
                    aria-label="Delete"
                    onClick={() => onDelete(entry.id)}
                  >
                    <Trash2 className="size-3.5" aria-hidden="true" />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
