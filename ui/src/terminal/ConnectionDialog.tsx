import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { AlertTriangle, CheckCircle2, Eye, EyeOff, Info, Loader2, X } from 'lucide-react';
import { FormField } from '../shell/FormField';
import { ModalFrame } from '../shell/ModalFrame';
import { sshApi } from '../shell/api';
import { failureText } from '../shell/actionResult';
import type { Connection } from '../shell/records';
import { useStorage } from '../storage/StorageProvider';
import {
  DEFAULT_PORT,
  DEFAULT_PROXY_PORT,
  checkForm,
  connectionForTest,
  fieldsForSave,
  formFromConnection,
  keyChoiceLabel,
  portFromText,
  type ConnectionForm,
  type FormErrors,
  type ProxyChoice,
} from './connections/connectionForm';

export interface ConnectionDialogProps {
  open: boolean;
  onClose: () => void;
  connection: Connection | null;
}

type TestKind = 'idle' | 'testing' | 'success' | 'error';
// A new object on every change, so a repeated result restarts its timer.
interface TestStatus {
  kind: TestKind;
  message: string;
}

const IDLE: TestStatus = { kind: 'idle', message: '' };
const RESULT_SHOWN_MS = 3000;

function saveFailureText(error: unknown): string {
  return failureText(error, error == null ? '' : String(error)) || 'Failed to save connection.';
}

export function ConnectionDialog({ open, onClose, connection }: ConnectionDialogProps) {
  const { addConnection, updateConnection, keychain } = useStorage();
  const [form, setForm] = useState<ConnectionForm>(() => formFromConnection(connection));
  const [errors, setErrors] = useState<FormErrors>({});
  const [saving, setSaving] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [status, setStatus] = useState<TestStatus>(IDLE);
  // Bumped on every opening and every edit: a test answer for older values is dropped.
  const generation = useRef(0);

  // Before paint, so an opening never shows the values of the previous one.
  useLayoutEffect(() => {
    if (!open) return;
    generation.current += 1;
    setForm(formFromConnection(connection));
    setErrors({});
    setShowPassword(false);
    setStatus(IDLE);
  }, [open, connection]);

  useEffect(() => {
    if (!open || (status.kind !== 'success' && status.kind !== 'error')) return;
    const timer = setTimeout(() => setStatus(IDLE), RESULT_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [open, status]);

  const change = useCallback(<K extends keyof ConnectionForm>(key: K, value: ConnectionForm[K]) => {
    generation.current += 1;
    setForm((f) => ({ ...f, [key]: value }));
    setErrors((e) => {
      if (!(key in e)) return e;
      const next = { ...e };
      delete next[key];
      return next;
    });
    setStatus((s) => (s.kind === 'idle' ? s : IDLE));
  }, []);

  const check = (): boolean => {
    const found = checkForm(form);
    setErrors(found);
    return Object.keys(found).length === 0;
  };

  const save = async () => {
    if (!check()) return;
    setSaving(true);
    try {
      const fields = fieldsForSave(form);
      if (connection?.id) await updateConnection(connection.id, fields);
      else await addConnection(fields);
      onClose();
    } catch (error) {
      setStatus({ kind: 'error', message: saveFailureText(error) });
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    if (!check()) return;
    const mine = generation.current;
    setStatus({ kind: 'testing', message: `Testing connection to ${form.host}:${form.port}...` });
    const target = `${form.username}@${form.host}`;
    let next: TestStatus;
    try {
      const answer = await sshApi.testConnection(connectionForTest(form, keychain, new Date().toISOString()));
      next =
        answer === true
          ? { kind: 'success', message: `Connection works — authenticated as ${target}` }
          : { kind: 'error', message: 'Authentication failed — check your credentials.' };
    } catch (error) {
      next = { kind: 'error', message: failureText(error, 'Connection test failed.') };
    }
    if (generation.current === mine) setStatus(next);
  };

  const editing = connection !== null;
  const testing = status.kind === 'testing';
  const text = (key: 'name' | 'host' | 'username' | 'proxyHost' | 'proxyUsername', label: string, placeholder: string) => (
    <FormField look="compact" label={label} error={errors[key]}>
      {(control) => (
        <input
          {...control}
          type="text"
          className="input input-sm w-full"
          placeholder={placeholder}
          value={form[key]}
          onChange={(e) => change(key, e.target.value)}
        />
      )}
    </FormField>
  );
  const port = (key: 'port' | 'proxyPort', label: string, fallback: number) => (
    <FormField look="compact" label={label} error={errors[key]}>
      {(control) => (
        <PortInput control={control} value={form[key]} fallback={fallback} onChange={(value) => change(key, value)} />
      )}
    </FormField>
  );

  return (
    <ModalFrame
      open={open}
      onClose={saving ? () => {} : onClose}
      closeOnBackdrop={!saving}
      title={editing ? 'Edit Connection' : 'New Connection'}
      size="md"
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" disabled={saving} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-outline" disabled={saving || testing} onClick={() => void test()}>
            {testing && <Loader2 className="size-4 animate-spin" aria-hidden="true" />}
            Test Connection
          </button>
          <button type="button" className="btn btn-sm btn-primary" disabled={saving} onClick={() => void save()}>
            {saving && <Loader2 className="size-4 animate-spin" aria-hidden="true" />}
            {saving ? 'Saving...' : editing ? 'Update' : 'Save'}
          </button>
        </>
      }
    >
      {status.kind !== 'idle' && <TestBanner status={status} onDismiss={() => setStatus(IDLE)} />}

      <Section title="General Information" note="Basic server address and login details.">
        {text('name', 'Connection Name', 'Production Server')}
        <div className="grid grid-cols-3 gap-3">
          <div className="col-span-2">{text('host', 'Host', 'server.example.com or 192.168.1.10')}</div>
          {port('port', 'Port', DEFAULT_PORT)}
        </div>
        {text('username', 'Username', 'root')}
      </Section>

      <Section title="Authentication" note="Choose password or SSH key login.">
        <label className="flex cursor-pointer items-center gap-3 text-sm">
          <input
            type="checkbox"
            className="toggle toggle-primary toggle-sm"
            checked={form.useKey}
            onChange={(e) => change('useKey', e.target.checked)}
          />
          Use SSH Key Authentication
        </label>
        {form.useKey ? (
          <>
            <FormField look="compact" label="SSH Key" error={errors.keyId}>
              {(control) => (
                <select
                  {...control}
                  className="select select-sm w-full"
                  value={form.keyId}
                  onChange={(e) => change('keyId', e.target.value)}
                >
                  <option value="">Select a saved key</option>
                  {keychain.map((key) => (
                    <option key={key.id} value={key.id} title={keyChoiceLabel(key)}>
                      {keyChoiceLabel(key)}
                    </option>
                  ))}
                </select>
              )}
            </FormField>
            {keychain.length === 0 && (
              <div role="note" className="alert alert-info alert-soft py-2 text-sm">
                <Info className="size-4" aria-hidden="true" />
                No SSH keys found. Add keys in the Keychain section first.
              </div>
            )}
          </>
        ) : (
          <FormField look="compact" label="Password" error={errors.password}>
            {(control) => (
              <div className="join w-full">
                <input
                  {...control}
                  type={showPassword ? 'text' : 'password'}
                  className="input input-sm join-item w-full"
                  value={form.password}
                  onChange={(e) => change('password', e.target.value)}
                />
                <button
                  type="button"
                  tabIndex={-1}
                  className="btn btn-sm join-item"
                  aria-label={showPassword ? 'Hide password' : 'Show password'}
                  onClick={() => setShowPassword((shown) => !shown)}
                >
                  {showPassword ? <EyeOff className="size-4" aria-hidden="true" /> : <Eye className="size-4" aria-hidden="true" />}
                </button>
              </div>
            )}
          </FormField>
        )}
      </Section>

      <Section title="Advanced Settings" note="Optional metadata and network routing for this connection.">
        <FormField look="compact" label="Description">
          {(control) => (
            <textarea
              {...control}
              className="textarea textarea-sm w-full"
              rows={2}
              placeholder="Optional description for this connection"
              value={form.description}
              onChange={(e) => change('description', e.target.value)}
            />
          )}
        </FormField>
        <FormField look="compact" label="Proxy Type">
          {(control) => (
            <select
              {...control}
              className="select select-sm w-full"
              value={form.proxyType}
              onChange={(e) => change('proxyType', e.target.value as ProxyChoice)}
            >
              <option value="">No Proxy</option>
              <option value="http_connect">HTTP CONNECT</option>
              <option value="socks5">SOCKS5</option>
            </select>
          )}
        </FormField>
        {form.proxyType !== '' && (
          <fieldset className="flex flex-col gap-3 rounded-xl border border-base-300 p-3">
            <p className="text-xs text-base-content/70">
              {form.proxyType === 'http_connect'
                ? 'Use this for Squid-style HTTP CONNECT tunneling to the target SSH server.'
                : 'Use this for SOCKS5 proxy tunneling to the target SSH server.'}
            </p>
            <div className="grid grid-cols-3 gap-3">
              <div className="col-span-2">{text('proxyHost', 'Proxy Host', 'proxy.example.com')}</div>
              {port('proxyPort', 'Proxy Port', DEFAULT_PROXY_PORT)}
            </div>
            <div className="grid grid-cols-2 gap-3">
              {text('proxyUsername', 'Proxy Username', 'Optional')}
              <FormField look="compact" label="Proxy Password">
                {(control) => (
                  <input
                    {...control}
                    type="password"
                    className="input input-sm w-full"
                    placeholder="Optional"
                    value={form.proxyPassword}
                    onChange={(e) => change('proxyPassword', e.target.value)}
                  />
                )}
              </FormField>
            </div>
          </fieldset>
        )}
      </Section>
    </ModalFrame>
  );
}

function Section({ title, note, children }: { title: string; note: string; children: ReactNode }) {
  return (
    <section className="mb-4 flex flex-col gap-3 rounded-2xl border border-base-300/70 bg-base-100/40 p-4">
      <header>
        <h4 className="text-sm font-semibold">{title}</h4>
        <p className="text-xs text-base-content/60">{note}</p>
      </header>
      {children}
    </section>
  );
}

function TestBanner({ status, onDismiss }: { status: TestStatus; onDismiss: () => void }) {
  const style =
    status.kind === 'testing' ? 'alert-info' : status.kind === 'success' ? 'alert-success' : 'alert-error';
  const icon =
    status.kind === 'testing' ? (
      <Loader2 className="size-4 animate-spin" aria-hidden="true" />
    ) : status.kind === 'success' ? (
      <CheckCircle2 className="size-4" aria-hidden="true" />
    ) : (
      <AlertTriangle className="size-4" aria-hidden="true" />
    );
  return (
    // A zero-height sticky holder: the banner lies over the form, which never moves under the pointer.
    <div className="sticky top-0 z-10 h-0">
      <div role="status" className={`alert ${style} py-2 text-sm shadow-lg`}>
        {icon}
        <span className="min-w-0 flex-1 break-words">{status.message}</span>
        {status.kind !== 'testing' && (
          <button type="button" className="btn btn-ghost btn-xs btn-square" aria-label="Dismiss" onClick={onDismiss}>
            <X className="size-3.5" aria-hidden="true" />
          </button>
        )}
      </div>
    </div>
  );
}

/**
 * A port field that keeps what is typed while editing (an emptied field stays
 * empty); the form holds the number it stands for, the default for an empty
 * or unusable text, which is what a save or test applies.
 */
function PortInput({
  control,
  value,
  fallback,
  onChange,
}: {
  control: object;
  value: number;
  fallback: number;
  onChange: (value: number) => void;
}) {
  const [text, setText] = useState(String(value));
  // A value set from outside (an opening, a reset) replaces the text.
  useEffect(() => {
    setText((current) => (portFromText(current, fallback) === value ? current : String(value)));
  }, [value, fallback]);
  return (
    <input
      {...control}
      type="number"
      min={1}
      max={65535}
      className="input input-sm w-full"
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onChange(portFromText(e.target.value, fallback));
      }}
      onBlur={() => setText(String(value))}
    />
  );
}
