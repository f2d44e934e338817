// Adds keys typed or pasted by hand (always as a bundle) and edits one entry.
import { useRef, useState } from 'react';
import { CircleAlert, WandSparkles } from 'lucide-react';
import { ModalFrame } from '../shell/ModalFrame';
import { Spinner } from '../shell/LoadingFallback';
import type { SSHKey } from '../shell/records';
import { useStorage } from '../storage/StorageProvider';
import { keyConversionApi } from '../shell/api';
import { FormField } from '../shell/FormField';
import { DialogFooter } from '../shell/DialogFooter';
import { ALGORITHM_CHOICES, choicesWith, type Choice } from './keyChoices';
import {
  applyGeneratedPair,
  canGenerate,
  canSubmit,
  changeField,
  GENERATE_FAILED,
  GENERATE_UNSUPPORTED,
  keyChangesFromForm,
  keyDialogMode,
  newKeyFromForm,
  startForm,
  validateKeyForm,
  type KeyDialogMode,
  type KeyForm,
  type KeyFormErrors,
  type KeyFormField,
} from './keyForm';

export interface KeyDialogProps {
  open: boolean;
  onClose: () => void;
  keyData?: SSHKey | null;
}

const TITLE: Record<KeyDialogMode, string> = {
  add: 'Add SSH Keys',
  editBundle: 'Edit Key Bundle',
  editSingle: 'Edit SSH Key',
};

const TYPE_CHOICES: Choice[] = [
  { value: 'private', label: 'Private Key' },
  { value: 'public', label: 'Public Key' },
  { value: 'certificate', label: 'Certificate' },
];

const GENERATE_ALGORITHMS: Choice[] = [
  { value: 'RSA', label: 'RSA (2048 bit)' },
  { value: 'ECDSA', label: 'ECDSA (256 bit)' },
  { value: 'Ed25519', label: 'Ed25519 (256 bit)' },
];

const SAVE_FAILED = 'Failed to save key(s). Please try again.';

interface FormProps {
  form: KeyForm;
  errors: KeyFormErrors;
  set: (field: KeyFormField, value: string) => void;
  onGenerate: () => void;
  generating: boolean;
}

function TextInput({ field, label, placeholder, help, password, ...props }: FormProps & {
  field: KeyFormField;
  label: string;
  placeholder?: string;
  help?: string;
  password?: boolean;
}) {
  return (
    <FormField label={label} help={help} error={props.errors[field]}>
      {(control) => (
        <input
          {...control}
          type={password ? 'password' : 'text'}
          className="app-input"
          placeholder={placeholder}
          value={props.form[field]}
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => props.set(field, event.target.value)}
        />
      )}
    </FormField>
  );
}

function TextArea({ field, label, placeholder, help, rows = 5, ...props }: FormProps & {
  field: KeyFormField;
  label: string;
  placeholder?: string;
  help?: string;
  rows?: number;
}) {
  return (
    <FormField label={label} help={help} error={props.errors[field]}>
      {(control) => (
        <textarea
          {...control}
          className="app-textarea font-mono text-xs"
          rows={rows}
          placeholder={placeholder}
          value={props.form[field]}
          spellCheck={false}
          onChange={(event) => props.set(field, event.target.value)}
        />
      )}
    </FormField>
  );
}

function Select({ field, label, choices, ...props }: FormProps & { field: KeyFormField; label: string; choices: Choice[] }) {
  return (
    <FormField label={label} error={props.errors[field]}>
      {(control) => (
        <select
          {...control}
          className="app-select"
          value={props.form[field]}
          onChange={(event) => props.set(field, event.target.value)}
        >
          {choicesWith(choices, props.form[field]).map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      )}
    </FormField>
  );
}

function GenerateButton({ onGenerate, generating, error }: { onGenerate: () => void; generating: boolean; error?: string }) {
  return (
    <div className="flex flex-col gap-1">
      <button
        type="button"
        className="btn btn-sm btn-outline self-start"
        onClick={onGenerate}
        disabled={generating}
      >
        {generating ? <Spinner /> : <WandSparkles className="size-4" aria-hidden="true" />}
        {generating ? 'Generating...' : 'Generate Key Pair'}
      </button>
      {error && (
        <p role="alert" className="text-sm text-error">
          {error}
        </p>
      )}
    </div>
  );
}

function BundleForm(props: FormProps) {
  const { form } = props;
  const fingerprints = (
    [
      ['Private FP: ', form.privateFingerprint],
      ['Public FP: ', form.publicFingerprint],
      ['Cert FP: ', form.certificateFingerprint],
    ] as const
  ).filter(([, value]) => value !== '');
  return (
    <div className="flex flex-col gap-4">
      <TextInput {...props} field="name" label="Key Name" placeholder="My SSH Keys" />
      <Select {...props} field="algorithm" label="Algorithm" choices={ALGORITHM_CHOICES} />
      <TextArea
        {...props}
        field="privateContent"
        label="Private Key"
        placeholder={`-----BEGIN ${form.algorithm} PRIVATE KEY-----\n...private key...\n-----END ${form.algorithm} PRIVATE KEY-----`}
        help="Paste the private key (PEM/OpenSSH)."
      />
      <TextArea
        {...props}
        field="publicContent"
        label="Public Key"
        rows={3}
        placeholder={form.algorithm === 'RSA' ? 'ssh-rsa AAAA... user@host' : 'ssh-ed25519 AAAA... user@host'}
        help="Paste the public key (ssh-rsa/ssh-ed25519 or PEM)."
      />
      <TextArea
        {...props}
        field="certificateContent"
        label="Certificate"
        rows={3}
        placeholder="-----BEGIN CERTIFICATE-----"
        help="Optional X.509 certificate."
      />
      <TextInput {...props} field="passphrase" label="Passphrase" placeholder="Optional" password />
      <TextArea {...props} field="description" label="Description" rows={2} placeholder="Notes about these keys" />
      <section aria-label="Fingerprints" className="rounded-xl bg-base-200/70 p-3 text-xs">
        <div className="mb-1 font-medium">Fingerprints</div>
        {fingerprints.length === 0 ? (
          <p className="text-base-content/60">Fingerprints appear automatically when content is entered.</p>
        ) : (
          fingerprints.map(([label, value]) => (
            <p key={label} className="font-mono break-all">
              {label}
              {value}
            </p>
          ))
        )}
      </section>
      <GenerateButton onGenerate={props.onGenerate} generating={props.generating} error={props.errors.generate} />
    </div>
  );
}

function SingleKeyDetails(props: FormProps) {
  const { form } = props;
  return (
    <div className="flex flex-col gap-4">
      <TextInput {...props} field="name" label="Key Name" placeholder="My SSH Key" />
      <Select {...props} field="type" label="Type" choices={TYPE_CHOICES} />
      <Select {...props} field="algorithm" label="Algorithm" choices={ALGORITHM_CHOICES} />
      <TextArea
        {...props}
        field="content"
        label="Key Content"
        rows={8}
        placeholder={`-----BEGIN ${form.type.toUpperCase()}-----`}
        help="Paste your SSH key content here."
      />
      {form.type === 'private' && (
        <TextInput
          {...props}
          field="passphrase"
          label="Passphrase"
          placeholder="Leave empty if the key is not encrypted"
          password
        />
      )}
      <TextArea {...props} field="description" label="Description" rows={2} />
      {form.fingerprint !== '' && (
        <section aria-label="Fingerprint" className="rounded-xl bg-base-200/70 p-3 text-xs">
          <div className="mb-1 font-medium">Fingerprint</div>
          <p className="font-mono break-all">{form.fingerprint}</p>
        </section>
      )}
    </div>
  );
}

function SingleKeyGenerate(props: FormProps) {
  const { form, errors } = props;
  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-base-content/70">
        Generate a new SSH key pair. This creates both private and public keys.
      </p>
      <TextInput {...props} field="name" label="Key Name" placeholder="My Generated Key" />
      <Select {...props} field="algorithm" label="Algorithm" choices={GENERATE_ALGORITHMS} />
      <TextInput {...props} field="passphrase" label="Passphrase" password />
      <GenerateButton onGenerate={props.onGenerate} generating={props.generating} error={props.errors.generate} />
      {form.content !== '' && (
        <FormField label="Generated Key Preview" error={errors.content}>
          {(control) => (
            <textarea {...control} className="app-textarea font-mono text-xs" rows={6} readOnly value={form.content} />
          )}
        </FormField>
      )}
    </div>
  );
}

const TABS = ['Key Details', 'Generate New'] as const;

function SingleKeyForm({ tab, onTab, ...props }: FormProps & { tab: number; onTab: (tab: number) => void }) {
  return (
    <div className="flex flex-col gap-4">
      <div role="tablist" className="tabs tabs-box tabs-sm self-start">
        {TABS.map((label, index) => (
          <button
            key={label}
            type="button"
            role="tab"
            aria-selected={tab === index}
            className={`tab ${tab === index ? 'tab-active' : ''}`}
            onClick={() => onTab(index)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={TABS[tab]}>
        {tab === 0 ? <SingleKeyDetails {...props} /> : <SingleKeyGenerate {...props} />}
      </div>
    </div>
  );
}

export function KeyDialog({ open, onClose, keyData = null }: KeyDialogProps) {
  const { addKey, updateKey } = useStorage();
  const mode = keyDialogMode(keyData);
  const [form, setForm] = useState<KeyForm>(() => startForm(keyData));
  const [errors, setErrors] = useState<KeyFormErrors>({});
  const [saving, setSaving] = useState(false);
  const [tab, setTab] = useState(0);
  // A pair made for an earlier opening never lands in a later one.
  const generation = useRef(0);
  const [generating, setGenerating] = useState(false);

  // Each opening, and each new entry to edit, starts from that entry's values.
  const [shownFor, setShownFor] = useState<{ open: boolean; keyData: SSHKey | null }>({ open, keyData });
  if (shownFor.open !== open || shownFor.keyData !== keyData) {
    setShownFor({ open, keyData });
    if (open) {
      setForm(startForm(keyData));
      setErrors({});
      setTab(0);
      generation.current += 1;
      setGenerating(false);
    }
  }

  const set = (field: KeyFormField, value: string) => {
    setForm((current) => changeField(current, field, value));
    setErrors((current) => ({ ...current, [field]: undefined }));
  };

  const generate = async () => {
    if (!canGenerate(form.algorithm)) {
      setErrors((current) => ({ ...current, generate: GENERATE_UNSUPPORTED }));
      return;
    }
    const ticket = ++generation.current;
    setErrors((current) => ({ ...current, generate: undefined }));
    setGenerating(true);
    try {
      const pair = await keyConversionApi.generateKeyPair(
        form.algorithm,
        form.passphrase === '' ? null : form.passphrase,
        form.name.trim() === '' ? null : form.name.trim(),
      );
      if (ticket === generation.current) setForm((current) => applyGeneratedPair(current, mode, pair));
    } catch (cause) {
      console.error('Error generating key pair:', cause);
      if (ticket === generation.current) setErrors((current) => ({ ...current, generate: GENERATE_FAILED }));
    } finally {
      if (ticket === generation.current) setGenerating(false);
    }
  };

  const close = () => {
    if (!saving) onClose();
  };

  const save = async () => {
    const found = validateKeyForm(form, mode);
    if (Object.keys(found).length > 0) {
      setErrors(found);
      return;
    }
    setErrors({});
    setSaving(true);
    try {
      const now = new Date();
      if (mode === 'add' || !keyData) await addKey(newKeyFromForm(form, now));
      else await updateKey(keyData.id, keyChangesFromForm(form, mode, now));
      setSaving(false);
      onClose();
    } catch (cause) {
      console.error('Error saving key(s):', cause);
      setErrors({ submit: SAVE_FAILED });
      setSaving(false);
    }
  };

  const formProps: FormProps = { form, errors, set, onGenerate: () => void generate(), generating };

  return (
    <ModalFrame
      open={open}
      onClose={close}
      title={TITLE[mode]}
      size="lg"
      footer={
        <DialogFooter
          onCancel={close}
          busy={saving}
          busyText="Saving..."
          primaryText={mode === 'add' ? 'Add Keys' : 'Update Key'}
          primaryDisabled={!canSubmit(form, mode)}
          onPrimary={() => void save()}
        />
      }
    >
      {errors.submit && (
        <div role="alert" className="alert alert-error mb-4 py-2 text-sm">
          <CircleAlert className="size-4" aria-hidden="true" />
          <span>{errors.submit}</span>
        </div>
      )}
      {mode === 'editSingle' ? <SingleKeyForm {...formProps} tab={tab} onTab={setTab} /> : <BundleForm {...formProps} />}
    </ModalFrame>
  );
}
