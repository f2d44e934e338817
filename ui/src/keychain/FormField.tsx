// A labelled control with its help text, which an error replaces.
import { useId, type ReactNode } from 'react';

export interface FieldControlProps {
  id: string;
  'aria-describedby'?: string;
  'aria-invalid'?: boolean;
}

export function FormField({
  label,
  help,
  error,
  children,
}: {
  label: string;
  help?: string;
  error?: string;
  children: (control: FieldControlProps) => ReactNode;
}) {
  const id = useId();
  const noteId = `${id}-note`;
  const note = error ?? help;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children({ id, 'aria-describedby': note ? noteId : undefined, 'aria-invalid': error ? true : undefined })}
      {note && (
        <p id={noteId} className={`text-xs ${error ? 'text-error' : 'text-base-content/60'}`}>
          {note}
        </p>
      )}
    </div>
  );
}

export interface Choice {
  value: string;
  label: string;
}

export const ALGORITHM_CHOICES: Choice[] = ['RSA', 'ECDSA', 'Ed25519', 'DSA'].map((value) => ({ value, label: value }));

/** A stored value outside the choices is still shown as what it is. */
export function choicesWith(choices: Choice[], value: string): Choice[] {
  return value === '' || choices.some((choice) => choice.value === value) ? choices : [...choices, { value, label: value }];
}
