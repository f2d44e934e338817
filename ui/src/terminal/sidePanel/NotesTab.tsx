export interface NotesTabProps {
  displayName: string;
  notes: string;
  onChange: (notes: string) => void;
}

export function NotesTab({ displayName, notes, onChange }: NotesTabProps) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 px-3 py-2">
      <div className="truncate text-sm font-semibold">{'Notes for ' + displayName}</div>
      <p className="text-xs text-base-content/60">
        Save quick reminders, credentials notes, or deployment steps for this host.
      </p>
      <textarea
        className="textarea textarea-sm min-h-0 w-full flex-1 resize-none"
        placeholder="Add your notes here..."
        value={notes}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}
