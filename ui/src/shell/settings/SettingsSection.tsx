import type { ReactNode } from 'react';
import { Loader2, type LucideIcon } from 'lucide-react';

export function SettingsSection({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  return (
    <section className="app-section" aria-label={title}>
      <header className="border-b border-base-300 px-5 py-4">
        <h2 className="text-base font-semibold">{title}</h2>
        {description && <p className="mt-1 text-sm text-base-content/70">{description}</p>}
      </header>
      <div className="divide-y divide-base-300">{children}</div>
    </section>
  );
}

export function SettingRow({
  icon: Icon,
  title,
  description,
  action,
  danger = false,
}: {
  icon?: LucideIcon;
  title: string;
  description?: ReactNode;
  action?: ReactNode;
  danger?: boolean;
}) {
  return (
    <div className="flex flex-col gap-3 px-5 py-4 md:flex-row md:items-center">
      <div className="flex min-w-0 flex-1 items-start gap-3">
        {Icon && (
          <span
            className={`flex size-[2.5rem] shrink-0 items-center justify-center rounded-xl bg-base-300/60 ${danger ? 'text-error' : ''}`}
          >
            <Icon className="size-5" aria-hidden="true" />
          </span>
        )}
        <div className="min-w-0">
          <div className={`font-medium ${danger ? 'text-error' : ''}`}>{title}</div>
          {description && <div className="text-sm text-base-content/70">{description}</div>}
        </div>
      </div>
      {action && <div className="shrink-0">{action}</div>}
    </div>
  );
}

export function Switch({ label, checked, onChange, disabled }: { label: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <input
      type="checkbox"
      className="toggle toggle-primary"
      aria-label={label}
      checked={checked}
      disabled={disabled}
      onChange={(event) => onChange(event.target.checked)}
    />
  );
}

/** A button that spins and shows its busy label, disabled, while its operation runs. */
export function LoadingButton({
  label,
  busyLabel,
  busy,
  disabled,
  onClick,
  className = 'btn btn-sm',
}: {
  label: string;
  busyLabel: string;
  busy: boolean;
  disabled: boolean;
  onClick: () => void;
  className?: string;
}) {
  return (
    <button type="button" className={className} disabled={disabled || busy} onClick={onClick}>
      {busy && <Loader2 className="size-4 animate-spin" aria-hidden="true" />}
      {busy ? busyLabel : label}
    </button>
  );
}
