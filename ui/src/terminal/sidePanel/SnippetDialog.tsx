import { FormField } from '../../shell/FormField';
import { ModalFrame } from '../../shell/ModalFrame';
import { isCompleteDraft, type SnippetDraft } from './panelStorage';

export interface SnippetDialogProps {
  open: boolean;
  editing: boolean;
  draft: SnippetDraft;
  onChange: (draft: SnippetDraft) => void;
  onSave: () => void;
  onClose: () => void;
}

export function SnippetDialog({ open, editing, draft, onChange, onSave, onClose }: SnippetDialogProps) {
  const complete = isCompleteDraft(draft);
  return (
    <ModalFrame
      open={open}
      onClose={onClose}
      size="md"
      title={editing ? 'Edit Snippet' : 'New Snippet'}
      footer={
        <>
          <button type="button" className="btn btn-ghost btn-sm" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary btn-sm" disabled={!complete} onClick={onSave}>
            {editing ? 'Update' : 'Save'}
          </button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <FormField look="plain" label="Label">
          {(control) => (
            <input
              {...control}
              className="input input-sm w-full"
              placeholder="e.g. Restart nginx"
              required
              autoFocus
              value={draft.label}
              onChange={(event) => onChange({ ...draft, label: event.target.value })}
            />
          )}
        </FormField>
        <FormField look="plain" label="Script">
          {(control) => (
            <textarea
              {...control}
              className="textarea textarea-sm font-code min-h-32 w-full"
              placeholder="Enter the command(s)..."
              required
              value={draft.script}
              onChange={(event) => onChange({ ...draft, script: event.target.value })}
            />
          )}
        </FormField>
      </div>
    </ModalFrame>
  );
}
