// Adds or edits one AI model. The model goes to the owner only after its
// endpoint answered a test; the owner saves the list and closes the dialog.
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { CircleAlert, CircleCheck, X } from 'lucide-react';
import { aiApi } from '../shell/api';
import { DialogFooter } from '../shell/DialogFooter';
import { FormField } from '../shell/FormField';
import { ModalFrame } from '../shell/ModalFrame';
import type { AIModel } from '../shell/records';
import {
  API_FORMATS,
  SAVE_DELAY_MS,
  TEST_TIMEOUT_SECONDS,
  buildModel,
  formFrom,
  isFormValid,
  testFailureText,
  urlError,
  urlHint,
  urlPlaceholder,
  type ModelForm,
} from './modelForm';

export interface AiModelDialogProps {
  open: boolean;
  initial: AIModel | null;
  onClose: () => void;
  onSave: (model: AIModel) => void;
}

type Severity = 'success' | 'error' | 'info';

interface DialogToast {
  open: boolean;
  message: string;
  severity: Severity;
}

const CLOSED_TOAST: DialogToast = { open: false, message: '', severity: 'info' };

export function AiModelDialog({ open, initial, onClose, onSave }: AiModelDialogProps) {
  const formId = useId();
  const [form, setForm] = useState<ModelForm>(() => formFrom(initial));
  const [testing, setTesting] = useState(false);
  const [toast, setToast] = useState<DialogToast>(CLOSED_TOAST);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Once a test timed out, later answers in this opening are ignored.
  const timedOut = useRef(false);
  // A test outlives a close through the frame: its success reaches the latest owner.
  const saveRef = useRef(onSave);
  saveRef.current = onSave;

  useLayoutEffect(() => {
    if (!open) return;
    timedOut.current = false;
    setToast(CLOSED_TOAST);
    setTesting(false);
    setForm(formFrom(initial));
  }, [open, initial]);

  useEffect(() => () => clearTimeout(timer.current), []);

  const valid = isFormValid(form);
  const set = <K extends keyof ModelForm>(key: K, value: ModelForm[K]) =>
    setForm((current) => ({ ...current, [key]: value }));

  const test = async () => {
    if (testing || !valid) return;
    setTesting(true);
    setToast(CLOSED_TOAST);
    const attempt = { timedOut: false };
    clearTimeout(timer.current);
    const attemptTimer = setTimeout(() => {
      attempt.timedOut = true;
      timedOut.current = true;
      setTesting(false);
      setToast({
        open: true,
        message: `Connection timed out after ${TEST_TIMEOUT_SECONDS} seconds.`,
        severity: 'error',
      });
    }, TEST_TIMEOUT_SECONDS * 1000);
    timer.current = attemptTimer;
    const model = buildModel(form, initial);
    try {
      await aiApi.testConnection(model);
      if (!attempt.timedOut && !timedOut.current) {
        setToast({ open: true, message: 'Connection successful.', severity: 'success' });
        setTimeout(() => saveRef.current(model), SAVE_DELAY_MS);
      }
    } catch (error) {
      if (!attempt.timedOut && !timedOut.current) {
        setToast({ open: true, message: testFailureText(error), severity: 'error' });
      }
    } finally {
      clearTimeout(attemptTimer);
      setTesting(false);
    }
  };

  const editing = initial !== null;
  const error = urlError(form);
  return (
    <ModalFrame
      open={open}
      onClose={onClose}
      size="md"
      title={editing ? 'Edit AI Model' : 'Add AI Model'}
      footer={
        <DialogFooter
          onCancel={onClose}
          busy={testing}
          busyText="Testing Connection"
          primaryText={editing ? 'Update' : 'Add Model'}
          form={formId}
          primaryDisabled={!valid}
        />
      }
    >
      <form
        id={formId}
        // The sizes go to the back end as typed; it judges them, not the browser.
        noValidate
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void test();
        }}
      >
        {toast.open && <DialogAlert toast={toast} onClose={() => setToast(CLOSED_TOAST)} />}
        <FormField label="API Format">
          {(control) => (
            <select {...control} className="app-select" value={form.apiFormat} onChange={(e) => set('apiFormat', e.target.value)}>
              {API_FORMATS.map((choice) => (
                <option key={choice.value} value={choice.value}>
                  {choice.label}
                </option>
              ))}
            </select>
          )}
        </FormField>
        <FormField label="Request URL" help={urlHint(form)} error={error}>
          {(control) => (
            <input
              {...control}
              autoFocus
              className={`input input-sm w-full ${error ? 'input-error' : ''}`}
              placeholder={urlPlaceholder(form)}
              value={form.requestUrl}
              onChange={(e) => set('requestUrl', e.target.value)}
            />
          )}
        </FormField>
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            className="toggle toggle-sm"
            checked={form.useFullUrl}
            onChange={(e) => set('useFullUrl', e.target.checked)}
          />
          Full URL
        </label>
        <TextField label="Model ID" placeholder="e.g. gpt-4o, claude-3-5-sonnet-latest" value={form.modelId} onChange={(v) => set('modelId', v)} />
        <TextField
          label="API Key"
          secret
          placeholder="Stored encrypted on this device"
          value={form.apiKey}
          onChange={(v) => set('apiKey', v)}
        />
        <TextField label="Display Name (optional)" placeholder="e.g. My GPT-4o" value={form.displayName} onChange={(v) => set('displayName', v)} />
        <div className="grid grid-cols-2 gap-3">
          <SizeField label="Context Window Input" value={form.contextWindowInput} onChange={(v) => set('contextWindowInput', v)} />
          <SizeField label="Context Window Output" value={form.contextWindowOutput} onChange={(v) => set('contextWindowOutput', v)} />
        </div>
      </form>
    </ModalFrame>
  );
}

interface TextFieldProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  secret?: boolean;
}

function TextField({ label, placeholder, value, onChange, secret = false }: TextFieldProps) {
  return (
    <FormField label={label}>
      {(control) => (
        <input
          {...control}
          type={secret ? 'password' : 'text'}
          autoComplete="off"
          className="input input-sm w-full"
          placeholder={placeholder}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
    </FormField>
  );
}

function SizeField({ label, value, onChange }: { label: string; value: number; onChange: (value: number) => void }) {
  return (
    <FormField label={label}>
      {(control) => (
        <input
          {...control}
          type="number"
          min={1}
          className="input input-sm w-full"
          // A cleared field holds 0, shown empty so that typing starts afresh.
          value={value === 0 ? '' : String(value)}
          onChange={(e) => onChange(Number(e.target.value))}
        />
      )}
    </FormField>
  );
}

function DialogAlert({ toast, onClose }: { toast: DialogToast; onClose: () => void }) {
  const Icon = toast.severity === 'success' ? CircleCheck : toast.severity === 'error' ? CircleAlert : null;
  return (
    <div
      role={toast.severity === 'error' ? 'alert' : 'status'}
      className={`alert py-2 ${toast.severity === 'success' ? 'alert-success' : toast.severity === 'error' ? 'alert-error' : 'alert-info'}`}
    >
      {Icon && <Icon className="size-4" aria-hidden="true" />}
      <span className="text-sm break-words">{toast.message}</span>
      <button type="button" className="btn btn-ghost btn-xs btn-square" aria-label="Close message" onClick={onClose}>
        <X className="size-3.5" aria-hidden="true" />
      </button>
    </div>
  );
}
