// How a kind of entry looks: its icon and its badge colour, shared by the
// cards and the details dialog.
import { FileBadge, KeyRound, Layers, LockKeyhole, type LucideIcon } from 'lucide-react';

const BADGE_CLASS: Record<string, string> = {
  certificate: 'badge-error',
  public: 'badge-success',
  private: 'badge-warning',
  bundle: 'badge-primary',
};

export const kindBadgeClass = (kind: string | null | undefined): string => BADGE_CLASS[kind ?? ''] ?? 'badge-neutral';

const ICON: Record<string, LucideIcon> = {
  certificate: FileBadge,
  public: KeyRound,
  private: LockKeyhole,
  bundle: Layers,
};

export function KindIcon({ kind, className = 'size-5' }: { kind: string | null | undefined; className?: string }) {
  const Icon = ICON[kind ?? ''] ?? KeyRound;
  return <Icon className={className} aria-hidden="true" />;
}

export function KindBadge({ kind }: { kind: string | null | undefined }) {
  return <span className={`badge badge-sm ${kindBadgeClass(kind)}`}>{kind ?? ''}</span>;
}
