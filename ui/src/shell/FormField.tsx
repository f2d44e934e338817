// A labelled control with its note under it: the help text, which an error
// replaces. The control gets its id and note wiring from the render function.
// Each dialog keeps its own label look.
import { useId, type ReactNode } from 'react';

export interface FieldControlProps {
  id: string;
  'aria-describedby'?: string;
  'aria-invalid'?: boolean;
}

export type FieldLabelLook = 'regular' | 'compact' | 'plain';

// The plain look sets its text size on the whole field, as the control's line height follows it.
const LOOK: Record<FieldLabelLook, { field: string; label: string | undefined }> = {
  regular: { field: 'flex flex-col gap-1', label: 'text-sm font-medium' },
  compact: { field: 'flex flex-col gap-1', label: 'text-xs font-medium text-base-content/80' },
  plain: { field: 'flex flex-col gap-1 text-sm', label: undefined },
};

export function FormField({
  label,
  help,
  error,
  look = 'regular',
  children,
}: {
  label: ReactNode;
  help?: string | undefined;
  error?: string | undefined;
  look?: FieldLabelLook;
  children: (control: FieldControlProps) => ReactNode;
}) {
  const id = useId();
  const noteId = `${id}-note`;
  const note = error ?? help;
  return (
    <div className={LOOK[look].field}>
      <label htmlFor={id} className={LOOK[look].label}>
        {label}
      </label>
      {children({ id, 'aria-describedby': note ? noteId : undefined, 'aria-invalid': error ? true : undefined })}
      {note && (
        <p
          id={noteId}
          className={`text-xs ${error ? 'text-error' : 'text-base-content/60'}`}
          data-field-error={error ? '' : undefined}
        >
          {note}
        </p>
      )}
    </div>
  );
}
