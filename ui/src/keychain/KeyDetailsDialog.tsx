// Shows one entry: its facts, its texts (private ones masked until revealed),
// copy buttons and advice on its protection.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Copy, Eye, EyeOff } from 'lucide-react';
import { ModalFrame } from '../shell/ModalFrame';
import type { SSHKey } from '../shell/records';
import { keySecurityLevel, maskPrivateText, type SecurityColor } from './keyText';
import { KindBadge, KindIcon } from './keyKindStyle';

export interface KeyDetailsDialogProps {
  open: boolean;
  onClose: () => void;
  keyData: SSHKey | null;
}

export const COPY_MESSAGE_MS = 2000;

const LEVEL_BADGE: Record<Exclude<SecurityColor, null>, string> = {
  success: 'badge-success',
  warning: 'badge-warning',
  error: 'badge-error',
};

const HIDDEN_NOTE = 'Private key content is hidden for security. Click the eye icon to reveal.';

type Advice = { text: string; tone: 'alert-warning' | 'alert-error' | 'alert-info' | 'alert-success' };

function recommendations(key: SSHKey): Advice[] {
  const advice: Advice[] = [];
  if ((key.key_type === 'private' || !!key.private_content) && !key.passphrase) {
    advice.push({ text: 'Consider adding a passphrase to protect your private key.', tone: 'alert-warning' });
  }
  switch (key.algorithm) {
    case 'DSA':
      advice.push({ text: 'DSA keys are considered insecure. Consider using Ed25519 or ECDSA instead.', tone: 'alert-error' });
      break;
    case 'RSA':
      advice.push({ text: 'For better security, consider using Ed25519 keys for new connections.', tone: 'alert-info' });
      break;
    case 'Ed25519':
      advice.push({ text: 'Ed25519 provides excellent security and performance.', tone: 'alert-success' });
      break;
  }
  return advice;
}

function CopyButton({ label, onCopy }: { label: string; onCopy: (label: string) => void }) {
  return (
    <button type="button" className="btn btn-ghost btn-xs btn-square" aria-label={label} title={label} onClick={() => onCopy(label)}>
      <Copy className="size-3.5" aria-hidden="true" />
    </button>
  );
}

function RevealButton({ shown, onToggle }: { shown: boolean; onToggle: () => void }) {
  const label = shown ? 'Hide private key' : 'Reveal private key';
  return (
    <button
      type="button"
      className="btn btn-ghost btn-xs btn-square"
      aria-label={label}
      aria-pressed={shown}
      title={label}
      onClick={onToggle}
    >
      {shown ? <EyeOff className="size-3.5" aria-hidden="true" /> : <Eye className="size-3.5" aria-hidden="true" />}
    </button>
  );
}

function Section({ title, actions, children }: { title: string; actions?: ReactNode; children: ReactNode }) {
  return (
    <section aria-label={title} className="app-section p-4">
      <div className="mb-2 flex items-center justify-between gap-2">
        <h4 className="text-sm font-semibold">{title}</h4>
        {actions && <div className="flex items-center gap-1">{actions}</div>}
      </div>
      {children}
    </section>
  );
}

function ReadOnlyText({ legend, value, hidden }: { legend: string; value: string; hidden: boolean }) {
  return (
    <fieldset>
      <legend className="mb-1 text-xs text-base-content/70">{legend}</legend>
      <textarea
        aria-label={legend}
        className="app-textarea font-mono text-xs"
        rows={Math.min(10, Math.max(3, value.split('\n').length))}
        readOnly
        value={hidden ? maskPrivateText(value) : value}
      />
      {hidden && <p className="mt-1 text-xs text-base-content/60">{HIDDEN_NOTE}</p>}
    </fieldset>
  );
}

interface Part {
  title: string;
  text: string;
  fingerprint: string;
  isPrivate: boolean;
}

export function KeyDetailsDialog({ open, onClose, keyData }: KeyDetailsDialogProps) {
  // Both switches outlive one opening of the dialog: the page keeps this component mounted.
  const [showBundlePrivate, setShowBundlePrivate] = useState(false);
  const [showPrivateContent, setShowPrivateContent] = useState(false);
  const [copyMessage, setCopyMessage] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const showCopyMessage = (message: string) => {
    clearTimeout(timer.current);
    setCopyMessage(message);
    timer.current = setTimeout(() => setCopyMessage(null), COPY_MESSAGE_MS);
  };

  const copy = async (text: string, label: string) => {
    try {
      await navigator.clipboard.writeText(text);
      showCopyMessage(label + ' copied to clipboard!');
    } catch (error) {
      console.error('Failed to copy:', error);
      showCopyMessage('Failed to copy');
    }
  };

  const key = keyData;
  const isBundle = key?.key_type === 'bundle';
  const security = keySecurityLevel(key?.algorithm);

  const title = key && (
    <span className="flex flex-wrap items-center gap-2">
      <KindIcon kind={key.key_type} />
      <span className="break-all">{key.name}</span>
      <KindBadge kind={key.key_type} />
      {key.algorithm && <span className="badge badge-sm badge-outline">{key.algorithm}</span>}
      <span className={`badge badge-sm ${security.color ? LEVEL_BADGE[security.color] : 'badge-ghost'}`}>
        Security: {security.level}
      </span>
    </span>
  );

  const parts: Part[] = key
    ? (
        [
          ['Private Key', key.private_content, key.private_fingerprint, true],
          ['Public Key', key.public_content, key.public_fingerprint, false],
          ['Certificate', key.certificate_content, key.certificate_fingerprint, false],
        ] as const
      )
        .filter(([, text]) => !!text)
        .map(([title, text, fingerprint, isPrivate]) => ({ title, text: text ?? '', fingerprint: fingerprint ?? '', isPrivate }))
    : [];

  const info: [string, string][] = key
    ? [
        ['Name', key.name],
        ['Type', key.key_type ?? ''],
        ['Algorithm', key.algorithm ?? ''],
        ['Created', new Date(key.created_at).toLocaleString()],
      ]
    : [];
  if (key?.description) info.push(['Description', key.description]);
  if (key?.passphrase) info.push(['Protected', 'Yes (Passphrase)']);

  const privateSingle = key?.key_type === 'private';

  return (
    <ModalFrame
      open={open && key !== null}
      onClose={onClose}
      title={title ?? undefined}
      size="lg"
      footer={
        <button type="button" className="btn btn-sm" onClick={onClose}>
          Close
        </button>
      }
    >
      {key && (
        <div className="flex flex-col gap-4">
          {copyMessage && (
            <div role="status" className="alert alert-info py-2 text-sm">
              {copyMessage}
            </div>
          )}
          <Section title="Key Information">
            <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
              {info.map(([label, value]) => (
                <div key={label} className="contents">
                  <dt className="text-base-content/60">{label}</dt>
                  <dd className="break-all">{value}</dd>
                </div>
              ))}
            </dl>
          </Section>

          {!isBundle && key.fingerprint && (
            <Section title="Fingerprint" actions={<CopyButton label="Fingerprint" onCopy={(label) => void copy(key.fingerprint ?? '', label)} />}>
              <p className="font-mono text-xs break-all">{key.fingerprint}</p>
            </Section>
          )}

          {isBundle &&
            parts.map((part) => {
              const hidden = part.isPrivate && !showBundlePrivate;
              return (
                <Section
                  key={part.title}
                  title={part.title}
                  actions={
                    <>
                      {part.isPrivate && (
                        <RevealButton shown={showBundlePrivate} onToggle={() => setShowBundlePrivate((on) => !on)} />
                      )}
                      <CopyButton label={`${part.title} content`} onCopy={(label) => void copy(part.text, label)} />
                    </>
                  }
                >
                  {part.fingerprint && (
                    <div className="mb-2 flex items-center gap-2 text-xs">
                      <span className="text-base-content/60">Fingerprint</span>
                      <span className="font-mono break-all">{part.fingerprint}</span>
                      <CopyButton
                        label={`${part.title} fingerprint`}
                        onCopy={(label) => void copy(part.fingerprint, label)}
                      />
                    </div>
                  )}
                  <ReadOnlyText legend={`${part.title} Content`} value={part.text} hidden={hidden} />
                </Section>
              );
            })}

          {!isBundle && (
            <Section
              title="Key Content"
              actions={
                <>
                  {privateSingle && (
                    <RevealButton shown={showPrivateContent} onToggle={() => setShowPrivateContent((on) => !on)} />
                  )}
                  <CopyButton label="Key content" onCopy={(label) => void copy(key.content ?? '', label)} />
                </>
              }
            >
              <ReadOnlyText legend="Key Content" value={key.content ?? ''} hidden={privateSingle && !showPrivateContent} />
            </Section>
          )}

          <Section title="Security Recommendations">
            <div className="flex flex-col gap-2">
              {recommendations(key).map((advice) => (
                <div key={advice.text} className={`alert ${advice.tone} py-2 text-sm`}>
                  {advice.text}
                </div>
              ))}
            </div>
          </Section>
        </div>
      )}
    </ModalFrame>
  );
}
