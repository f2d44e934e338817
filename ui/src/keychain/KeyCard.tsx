import { EllipsisVertical } from 'lucide-react';
import type { SSHKey } from '../shell/records';
import { KindBadge, KindIcon } from './keyKindStyle';

function bundleParts(entry: SSHKey): string[] {
  const parts: string[] = [];
  if (entry.private_content) parts.push('private');
  if (entry.public_content) parts.push('public');
  if (entry.certificate_content) parts.push('certificate');
  return parts;
}

export function KeyCard({ entry, onOpenMenu }: { entry: SSHKey; onOpenMenu: (button: HTMLElement) => void }) {
  const isBundle = entry.key_type === 'bundle';
  const partFingerprints = (
    [
      ['Private FP: ', entry.private_fingerprint],
      ['Public FP: ', entry.public_fingerprint],
      ['Cert FP: ', entry.certificate_fingerprint],
    ] as const
  ).filter(([, value]) => !!value);
  return (
    <article aria-label={entry.name} className="app-section flex min-w-0 flex-col gap-2 p-4">
      <div className="flex items-start gap-3">
        <span className="flex size-[2.25rem] shrink-0 items-center justify-center rounded-xl bg-base-300/60">
          <KindIcon kind={entry.key_type} />
        </span>
        <div className="min-w-0 flex-1">
          <h3 className="truncate font-medium" title={entry.name}>
            {entry.name}
          </h3>
          <div className="mt-1 flex flex-wrap gap-1">
            <KindBadge kind={entry.key_type} />
            {entry.algorithm && <span className="badge badge-sm badge-outline">{entry.algorithm}</span>}
            {isBundle &&
              bundleParts(entry).map((part) => (
                <span key={part} className="badge badge-sm badge-ghost">
                  {part}
                </span>
              ))}
          </div>
        </div>
        <button
          type="button"
          className="btn btn-ghost btn-sm btn-square"
          aria-label={`Open actions for ${entry.name}`}
          aria-haspopup="menu"
          onClick={(event) => onOpenMenu(event.currentTarget)}
        >
          <EllipsisVertical className="size-4" aria-hidden="true" />
        </button>
      </div>
      <p className="line-clamp-2 text-sm text-base-content/70 [overflow-wrap:anywhere]" title={entry.description || undefined}>
        {entry.description || 'No description'}
      </p>
      <p className="text-xs text-base-content/60">Added: {new Date(entry.created_at).toLocaleDateString()}</p>
      {!isBundle && entry.fingerprint && <p className="font-mono text-xs break-all">{entry.fingerprint}</p>}
      {isBundle &&
        partFingerprints.map(([label, value]) => (
          <p key={label} className="font-mono text-xs break-all">
            {label}
            {value}
          </p>
        ))}
    </article>
  );
}
