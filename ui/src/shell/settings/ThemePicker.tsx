import { Check } from 'lucide-react';
import { ModalFrame } from '../ModalFrame';
import { THEMES } from '../themes';

export function ThemeDots({ theme }: { theme: string }) {
  return (
    <span data-theme={theme} className="inline-flex gap-1 rounded-full bg-transparent" aria-hidden="true">
      <span className="size-2.5 rounded-full bg-primary" />
      <span className="size-2.5 rounded-full bg-secondary" />
      <span className="size-2.5 rounded-full bg-accent" />
    </span>
  );
}

export function ThemePicker({
  open,
  current,
  onChoose,
  onClose,
}: {
  open: boolean;
  current: string;
  onChoose: (name: string) => void;
  onClose: () => void;
}) {
  return (
    <ModalFrame open={open} onClose={onClose} title="Choose Theme" size="lg">
      <div className="grid max-h-[60vh] grid-cols-3 gap-2 overflow-y-auto p-1">
        {THEMES.map((theme) => {
          const active = theme.name === current;
          return (
            <button
              key={theme.name}
              type="button"
              aria-pressed={active}
              className={`flex items-center gap-2 rounded-xl border px-3 py-2 text-left text-sm hover:bg-base-200 ${
                active ? 'border-primary outline outline-2 outline-primary' : 'border-base-300'
              }`}
              onClick={() => onChoose(theme.name)}
            >
              <ThemeDots theme={theme.name} />
              <span className="flex-1 truncate">{theme.label}</span>
              {active && <Check className="size-4 text-primary" aria-label="Current theme" />}
            </button>
          );
        })}
      </div>
    </ModalFrame>
  );
}
