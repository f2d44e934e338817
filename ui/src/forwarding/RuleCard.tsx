// One forwarding rule on the page: a double click (or Enter, Space) starts or
// stops it; the buttons beside it do not count as a press on the card.
import type { KeyboardEvent, ReactNode } from 'react';
import { Pencil, Play, Square, Trash2 } from 'lucide-react';
import { connectionLabel, type Connection, type PortForwardRule } from '../shell/records';
import { describeRuleRoute, kindLook } from './ruleForm';

// A press here is not also a press (or double click) on the card.
function CardButton(props: {
  title: string;
  name: string;
  look: string;
  disabled?: boolean;
  onPress: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`btn btn-circle btn-sm ${props.look}`}
      title={props.title}
      aria-label={`${props.title} ${props.name}`}
      disabled={props.disabled}
      onClick={(event) => {
        event.stopPropagation();
        props.onPress();
      }}
      onDoubleClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => event.stopPropagation()}
    >
      {props.children}
    </button>
  );
}

export function RuleCard({
  rule,
  connection,
  running,
  busy,
  onToggle,
  onEdit,
  onDelete,
}: {
  rule: PortForwardRule;
  connection: Connection | undefined;
  running: boolean;
  busy: boolean;
  onToggle: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const kind = kindLook(rule.rule_type);
  const status = busy ? 'Working...' : running ? 'Running' : 'Stopped';
  const statusBadge = busy ? 'badge-warning' : running ? 'badge-success' : 'badge-ghost';
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onToggle();
    }
  };
  return (
    <article
      aria-label={rule.name}
      tabIndex={0}
      className={`app-section flex min-w-0 cursor-pointer select-none gap-3 border-2 p-4 ${
        running ? 'border-success' : 'border-transparent'
      }`}
      onDoubleClick={onToggle}
      onKeyDown={onKeyDown}
    >
      <div className="min-w-0 flex-1">
        <h3 className="truncate font-medium" title={rule.name}>
          {rule.name}
        </h3>
        <div className="mt-1 flex flex-wrap gap-1">
          <span className={`badge badge-sm ${kind.badge}`}>{kind.label}</span>
          <span className={`badge badge-sm ${statusBadge}`}>{status}</span>
        </div>
        <p className="mt-2 whitespace-pre-wrap break-all font-mono text-xs">{describeRuleRoute(rule)}</p>
        <p className="mt-1 truncate text-xs text-base-content/70">
          {connection ? `via ${connectionLabel(connection)}` : 'via a connection that no longer exists'}
        </p>
        {rule.description && <p className="mt-1 break-words text-xs text-base-content/70">{rule.description}</p>}
        {rule.shell_command && (
          <p className="mt-1 break-all font-mono text-xs text-warning">Shell command: {rule.shell_command}</p>
        )}
      </div>
      <div className="flex shrink-0 flex-col gap-1">
        <CardButton
          title={running ? 'Stop' : 'Start'}
          name={rule.name}
          look={running ? 'btn-error' : 'btn-success'}
          disabled={busy}
          onPress={onToggle}
        >
          {running ? <Square className="size-4" aria-hidden="true" /> : <Play className="size-4" aria-hidden="true" />}
        </CardButton>
        <CardButton title="Edit" name={rule.name} look="btn-ghost" onPress={onEdit}>
          <Pencil className="size-4" aria-hidden="true" />
        </CardButton>
        <CardButton title="Delete" name={rule.name} look="btn-ghost text-error" onPress={onDelete}>
          <Trash2 className="size-4" aria-hidden="true" />
        </CardButton>
      </div>
    </article>
  );
}
