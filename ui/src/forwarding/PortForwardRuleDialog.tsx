// The dialog that creates or edits one forwarding rule. Which form key a
// field edits depends on the kind: a remote rule listens on the SSH host and
// delivers here, the other two listen here.
import { useState } from 'react';
import { CircleAlert, Info, TriangleAlert } from 'lucide-react';
import { FormField } from '../shell/FormField';
import { DialogFooter } from '../shell/DialogFooter';
import { ModalFrame } from '../shell/ModalFrame';
import { failureText } from '../shell/actionResult';
import { connectionLabel, type PortForwardRule } from '../shell/records';
import { useStorage } from '../storage/StorageProvider';
import {
  RULE_TYPE_DESCRIPTIONS,
  RULE_TYPE_OPTIONS,
  buildEquivalentCommand,
  changeField,
  formFromRule,
  isRuleKind,
  opensSocksToEveryone,
  recordFromForm,
  validateRuleForm,
  type RuleForm,
  type RuleFormErrors,
  type RuleFormField,
} from './ruleForm';

const SAVE_FAILED = 'Failed to save the rule.';

interface FieldProps {
  form: RuleForm;
  errors: RuleFormErrors;
  set: (field: RuleFormField, text: string) => void;
}

function TextField({ field, label, placeholder, help, ...props }: FieldProps & {
  field: RuleFormField;
  label: string;
  placeholder?: string;
  help?: string;
}) {
  return (
    <FormField label={label} help={help} error={props.errors[field]}>
      {(control) => (
        <input
          {...control}
          type="text"
          className="app-input"
          placeholder={placeholder}
          value={String(props.form[field])}
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => props.set(field, event.target.value)}
        />
      )}
    </FormField>
  );
}

function PortField({ field, label, ...props }: FieldProps & { field: 'localPort' | 'remotePort'; label: string }) {
  return (
    <FormField label={label} error={props.errors[field]}>
      {(control) => (
        <input
          {...control}
          type="number"
          min={1}
          max={65535}
          className="app-input"
          value={props.form[field] === 0 ? '' : props.form[field]}
          onChange={(event) => props.set(field, event.target.value)}
        />
      )}
    </FormField>
  );
}

export function PortForwardRuleDialog({
  open,
  onClose,
  rule,
}: {
  open: boolean;
  onClose: () => void;
  rule: PortForwardRule | null;
}) {
  const { connections, addPortForward, updatePortForward } = useStorage();
  const [form, setForm] = useState<RuleForm>(() => formFromRule(rule, connections));
  const [errors, setErrors] = useState<RuleFormErrors>({});
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  // Each opening, another rule or a changed connection list starts the form afresh.
  const [shownFor, setShownFor] = useState({ open, rule, connections });
  if (shownFor.open !== open || shownFor.rule !== rule || shownFor.connections !== connections) {
    setShownFor({ open, rule, connections });
    setForm(formFromRule(rule, connections));
    setErrors({});
    setSaveError(null);
  }

  const set = (field: RuleFormField, text: string) => {
    setForm((current) => changeField(current, field, text));
    setErrors((current) => ({ ...current, [field]: undefined }));
    setSaveError(null);
  };

  const close = () => {
    if (!saving) onClose();
  };

  const save = async () => {
    const found = validateRuleForm(form);
    if (Object.keys(found).length > 0) {
      setErrors(found);
      return;
    }
    setSaving(true);
    try {
      const record = recordFromForm(form);
      if (rule?.id) await updatePortForward(rule.id, record);
      else await addPortForward(record);
      setSaving(false);
      onClose();
    } catch (cause) {
      setSaveError(failureText(cause, SAVE_FAILED));
      setSaving(false);
    }
  };

  const kind = form.ruleType;
  const remote = kind === 'remote';
  const dynamic = kind === 'dynamic';
  const props: FieldProps = { form, errors, set };
  const selected = connections.find((connection) => connection.id === form.connectionId);

  return (
    <ModalFrame
      open={open}
      onClose={close}
      closeOnBackdrop={!saving}
      title={rule ? 'Edit Port Forwarding' : 'New Port Forwarding'}
      size="lg"
      footer={
        <DialogFooter
          onCancel={close}
          busy={saving}
          busyText="Saving..."
          primaryText={rule ? 'Update' : 'Save'}
          onPrimary={() => void save()}
        />
      }
    >
      <div className="flex flex-col gap-4">
        {saveError && (
          <div role="alert" className="alert alert-error py-2 text-sm">
            <CircleAlert className="size-4" aria-hidden="true" />
            <span>{saveError}</span>
          </div>
        )}
        {connections.length === 0 && (
          <div className="alert alert-info py-2 text-sm">
            <Info className="size-4" aria-hidden="true" />
            <span>No connections yet. Create an SSH connection first.</span>
          </div>
        )}
        <TextField field="name" label="Rule Name" placeholder="Database tunnel" {...props} />
        <FormField label="Type" help={isRuleKind(kind) ? RULE_TYPE_DESCRIPTIONS[kind] : undefined}>
          {(control) => (
            <select {...control} className="app-select" value={kind} onChange={(event) => set('ruleType', event.target.value)}>
              {RULE_TYPE_OPTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          )}
        </FormField>
        <FormField label="SSH Connection" error={errors.connectionId}>
          {(control) => (
            <select
              {...control}
              className="app-select"
              value={form.connectionId}
              onChange={(event) => set('connectionId', event.target.value)}
            >
              <option value="">Select a connection</option>
              {connections.map((connection) => (
                <option key={connection.id} value={connection.id}>
                  {connectionLabel(connection)}
                </option>
              ))}
            </select>
          )}
        </FormField>

        <section aria-label={remote ? 'Remote Listener' : 'Local Listener'} className="flex flex-col gap-3">
          <div>
            <h4 className="font-medium">{remote ? 'Remote Listener' : 'Local Listener'}</h4>
            <p className="text-xs text-base-content/60">
              {remote
                ? 'The port opened on the SSH host. Requires GatewayPorts on the server to accept a non-loopback bind address.'
                : 'The port opened on this machine. Make sure it is not already in use.'}
            </p>
          </div>
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-[2fr_1fr]">
            <TextField
              field={remote ? 'remoteHost' : 'localHost'}
              label={remote ? 'Bind Address on Host' : 'Bind Address'}
              placeholder="127.0.0.1"
              {...props}
            />
            <PortField field={remote ? 'remotePort' : 'localPort'} label={remote ? 'Remote Port' : 'Local Port'} {...props} />
          </div>
          {opensSocksToEveryone(form) && (
            <div role="alert" className="alert alert-warning py-2 text-sm">
              <TriangleAlert className="size-4 shrink-0" aria-hidden="true" />
              <span>
                This SOCKS5 proxy listens on every network interface: anyone who can reach this machine can use it to
                reach the SSH host's network. Bind it to 127.0.0.1 unless that is what you want.
              </span>
            </div>
          )}
          <FormField label="SCP / Shell Command (optional)">
            {(control) => (
              <input
                {...control}
                type="text"
                className="app-input font-mono"
                placeholder="sudo -s"
                value={form.shellCommand}
                autoComplete="off"
                spellCheck={false}
                onChange={(event) => set('shellCommand', event.target.value)}
              />
            )}
          </FormField>
          <div className="-mt-2 flex flex-col gap-0.5 text-xs text-base-content/60">
            <p>
              Use semicolon ; for multiple command. Example: <code>sudo -s;nc -l 127.0.0.1 1234</code>.
            </p>
            <p>
              Supports command chains and placeholders: <code>{'{{BRIDGE}}'}</code>, <code>{'{{HOST}}'}</code>,{' '}
              <code>{'{{PORT}}'}</code>. Example: <code>{"sudo sh -lc '{{BRIDGE}}'"}</code>
            </p>
            {remote && <p>Remote forwarding (-R) ignores this shell command.</p>}
          </div>
        </section>

        {!dynamic && (
          <section aria-label="Destination" className="flex flex-col gap-3">
            <div>
              <h4 className="font-medium">Destination</h4>
              <p className="text-xs text-base-content/60">
                {remote
                  ? 'Where traffic is delivered on this machine. Use 127.0.0.1 for a service running locally.'
                  : 'The address and port to reach, as seen from the SSH host. Use 127.0.0.1 if the service runs on the host itself.'}
              </p>
            </div>
            <div className="grid grid-cols-1 gap-3 sm:grid-cols-[2fr_1fr]">
              <TextField field={remote ? 'localHost' : 'remoteHost'} label="Destination Address" placeholder="127.0.0.1" {...props} />
              <PortField field={remote ? 'localPort' : 'remotePort'} label="Destination Port" {...props} />
            </div>
          </section>
        )}

        <TextField field="description" label="Description" placeholder="Optional notes about this rule" {...props} />

        <section aria-label="Equivalent command" className="app-section flex flex-col gap-1 p-3">
          <h4 className="text-xs font-medium text-base-content/70">Equivalent command</h4>
          {buildEquivalentCommand(form, selected).map((line) => (
            <code key={line} className="break-all font-mono text-xs">
              {line}
            </code>
          ))}
        </section>
      </div>
    </ModalFrame>
  );
}
