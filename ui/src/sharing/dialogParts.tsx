// Pieces the share dialogs have in common: the choice of connections with the
// credentials switch, a passphrase input with its show/hide button, the error line.
import { useCallback, useLayoutEffect, useState, type ReactNode } from 'react';
import { AlertTriangle, Eye, EyeOff } from 'lucide-react';
import { FormField } from '../shell/FormField';
import { ModalFrame } from '../shell/ModalFrame';
import type { Connection, SSHKey } from '../shell/records';
import { referencedKeys } from './shareFile';

/**
 * The message of an error raised here; a failed command arrives as plain text
 * (possibly naming the server's answer) and is shown as the dialog's own fallback.
 */
export function messageOr(error: unknown, fallback: string): string {
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return fallback;
}

/**
 * One action at a time with its error line: `run` shows the task's failure (its
 * message, else the fallback) and ignores a second start while one runs.
 */
export function useBusyAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(
    async (task: () => Promise<void>, fallback: string) => {
      if (busy) return;
      setError(null);
      setBusy(true);
      try {
        await task();
      } catch (failure) {
        setError(messageOr(failure, fallback));
      } finally {
        setBusy(false);
      }
    },
    [busy],
  );
  const reset = useCallback(() => {
    setBusy(false);
    setError(null);
  }, []);
  return { busy, error, setError, run, reset };
}

/** A share dialog: it cannot be closed while its action runs. */
export function ShareModal({
  open,
  onClose,
  title,
  busy,
  footer,
  children,
}: {
  open: boolean;
  onClose: () => void;
  title: string;
  busy: boolean;
  footer: ReactNode;
  children: ReactNode;
}) {
  return (
    <ModalFrame open={open} onClose={busy ? () => {} : onClose} closeOnBackdrop={!busy} title={title} size="md" footer={footer}>
      {children}
    </ModalFrame>
  );
}

export const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;

/** The chosen connections in the store's order. */
export const chosenIn = (connections: Connection[], chosen: ReadonlySet<string>) =>
  connections.filter((c) => chosen.has(c.id));

const address = (c: Connection) => `${c.username}@${c.host}:${c.port}`;

/** The choice of connections and the passphrase pair, reset each time the dialog opens. */
export function useSealForm(open: boolean, preselectedId: string | null) {
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [includeCredentials, setIncludeCredentials] = useState(false);
  const [passphrase, setPassphrase] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [shown, setShown] = useState(false);
  useLayoutEffect(() => {
    if (!open) return;
    setChosen(new Set(preselectedId === null ? [] : [preselectedId]));
    setIncludeCredentials(false);
    setPassphrase('');
    setConfirmation('');
    setShown(false);
  }, [open, preselectedId]);
  return {
    preselectedId,
    chosen,
    setChosen,
    includeCredentials,
    setIncludeCredentials,
    passphrase,
    setPassphrase,
    confirmation,
    setConfirmation,
    shown,
    setShown,
  };
}

export type SealForm = ReturnType<typeof useSealForm>;

/** The first failing check of the passphrase pair, or null. */
export function passphraseProblem(form: SealForm, minimum: number, tooShort: string): string | null {
  if (form.passphrase.length < minimum) return tooShort;
  if (form.confirmation !== form.passphrase) return 'Passphrases do not match.';
  return null;
}

export function PassphrasePair({ form, placeholder }: { form: SealForm; placeholder: string }) {
  return (
    <>
      <PassphraseInput
        label="Passphrase"
        placeholder={placeholder}
        value={form.passphrase}
        onChange={form.setPassphrase}
        shown={form.shown}
        onToggleShown={() => form.setShown((s) => !s)}
      />
      <PassphraseInput
        label="Confirm passphrase"
        placeholder="Re-enter passphrase"
        value={form.confirmation}
        onChange={form.setConfirmation}
        shown={form.shown}
      />
    </>
  );
}

export function ConnectionChoice({
  form,
  connections,
  keychain,
  listClassName,
}: {
  form: SealForm;
  connections: Connection[];
  keychain: SSHKey[];
  listClassName: string;
}) {
  const { preselectedId, chosen, setChosen: onChosen, includeCredentials, setIncludeCredentials: onIncludeCredentials } = form;
  const preselected = preselectedId === null ? undefined : connections.find((c) => c.id === preselectedId);
  const allChosen = connections.length > 0 && connections.every((c) => chosen.has(c.id));
  const keyCount = includeCredentials ? referencedKeys(chosenIn(connections, chosen), keychain).length : 0;
  const toggle = (id: string) => {
    const next = new Set(chosen);
    if (!next.delete(id)) next.add(id);
    onChosen(next);
  };
  return (
    <div className="flex flex-col gap-3">
      {preselectedId !== null ? (
        <div className="rounded-xl border border-base-300 bg-base-100/40 px-3 py-2">
          <p className="text-sm font-medium">{preselected?.name}</p>
          {preselected && <p className="text-xs text-base-content/60">{address(preselected)}</p>}
        </div>
      ) : (
        <section className="flex flex-col gap-1">
          <div className="flex items-center justify-between">
            <h4 className="text-sm font-medium">Connections</h4>
            <button
              type="button"
              className="btn btn-ghost btn-xs"
              onClick={() => onChosen(allChosen ? new Set() : new Set(connections.map((c) => c.id)))}
            >
              {allChosen ? 'Clear all' : 'Select all'}
            </button>
          </div>
          <ul className={`overflow-y-auto rounded-xl border border-base-300 bg-base-100/40 p-1 ${listClassName}`}>
            {connections.length === 0 ? (
              <li className="px-2 py-3 text-center text-sm text-base-content/60">No connections to share.</li>
            ) : (
              connections.map((c) => (
                <li key={c.id}>
                  <label className="flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 hover:bg-base-300/40">
                    <input
                      type="checkbox"
                      className="checkbox checkbox-sm"
                      checked={chosen.has(c.id)}
                      onChange={() => toggle(c.id)}
                    />
                    <span className="min-w-0">
                      <span className="block truncate text-sm">{c.name}</span>
                      <span className="block truncate text-xs text-base-content/60">{address(c)}</span>
                    </span>
                  </label>
                </li>
              ))
            )}
          </ul>
        </section>
      )}
      <label className="flex cursor-pointer items-start gap-2">
        <input
          type="checkbox"
          className="checkbox checkbox-sm mt-0.5"
          checked={includeCredentials}
          onChange={(e) => onIncludeCredentials(e.target.checked)}
        />
        <span>
          <span className="block text-sm font-medium">Include credentials</span>
          <span className="block text-xs text-base-content/60">
            Shares passwords and referenced SSH keys so the connection works immediately. Leave off to share only
            host/username — the recipient adds their own credentials.
          </span>
        </span>
      </label>
      {keyCount > 0 && (
        <p role="note" className="flex items-center gap-1.5 text-xs text-warning">
          <AlertTriangle className="size-3.5" aria-hidden="true" />
          {plural(keyCount, 'SSH key')} will be included
        </p>
      )}
    </div>
  );
}

export function PassphraseInput({
  label,
  placeholder,
  value,
  onChange,
  shown,
  onToggleShown,
  autoFocus = false,
  onEnter,
}: {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  shown: boolean;
  /** Without it the input has no show/hide button of its own. */
  onToggleShown?: () => void;
  autoFocus?: boolean;
  onEnter?: () => void;
}) {
  return (
    <FormField label={label}>
      {(control) => (
        <span className="join w-full">
          <input
            {...control}
            type={shown ? 'text' : 'password'}
            className="input input-sm join-item w-full"
            placeholder={placeholder}
            value={value}
            autoFocus={autoFocus}
            autoComplete="off"
            onChange={(e) => onChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && onEnter) onEnter();
            }}
          />
          {onToggleShown && (
            <button
              type="button"
              tabIndex={-1}
              className="btn btn-sm join-item"
              aria-label={shown ? 'Hide passphrase' : 'Show passphrase'}
              onClick={onToggleShown}
            >
              {shown ? <EyeOff className="size-4" aria-hidden="true" /> : <Eye className="size-4" aria-hidden="true" />}
            </button>
          )}
        </span>
      )}
    </FormField>
  );
}

export function ErrorLine({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <p role="alert" className="mt-3 text-sm text-error">
      {error}
    </p>
  );
}
