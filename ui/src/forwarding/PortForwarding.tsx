// The port-forwarding page: the saved rules as cards, started and stopped
// through the back end, and the dialogs to edit and delete them. Which rules
// run or are starting comes from useForwardStatus.
import { useRef, useState } from 'react';
import { ArrowLeftRight, Plus } from 'lucide-react';
import { ConfirmDialog } from '../shell/ConfirmDialog';
import { Toast } from '../shell/Toast';
import { useToast } from '../shell/useToast';
import { portForwardApi } from '../shell/api';
import { failureText } from '../shell/actionResult';
import type { PortForwardRule } from '../shell/records';
import { useStorage } from '../storage/StorageProvider';
import { PortForwardRuleDialog } from './PortForwardRuleDialog';
import { RuleCard } from './RuleCard';
import { resolveRuleConnection } from './ruleForm';
import { useForwardStatus } from './useForwardStatus';

const FAILED = 'The port forwarding action failed.';
// Long enough to read a back-end error text.
export const NOTICE_DURATION_MS = 4000;

function NewRuleButton({ small, onClick }: { small?: boolean; onClick: () => void }) {
  return (
    <button type="button" className={`btn btn-primary ${small ? 'btn-sm' : ''}`} onClick={onClick}>
      <Plus className="size-4" aria-hidden="true" />
      New Port Forwarding
    </button>
  );
}

export default function PortForwarding() {
  const { portForwards, connections, keychain, deletePortForward } = useStorage();
  const { running, starting } = useForwardStatus();
  const [busy, setBusy] = useState<string[]>([]);
  // The busy check must see a start begun by the click just before, before React re-renders.
  const busyNow = useRef(new Set<string>());
  const { toast, show: showToast, close } = useToast(NOTICE_DURATION_MS);
  const show = (message: string, severity: 'success' | 'error' | 'info') => showToast({ message, severity });
  const [dialog, setDialog] = useState<{ open: boolean; rule: PortForwardRule | null }>({ open: false, rule: null });
  const [deleting, setDeleting] = useState<PortForwardRule | null>(null);

  const toggleRule = async (rule: PortForwardRule) => {
    if (busyNow.current.has(rule.id) || starting.includes(rule.id)) return;
    const wasRunning = running.includes(rule.id);
    busyNow.current.add(rule.id);
    setBusy((current) => [...current, rule.id]);
    try {
      if (wasRunning) {
        await portForwardApi.stop(rule.id);
        show(`Stopped "${rule.name}"`, 'info');
      } else {
        const connection = resolveRuleConnection(rule.connection_id, connections, keychain);
        if (!connection) {
          show('The SSH connection for this rule no longer exists.', 'error');
        } else {
          await portForwardApi.start(rule, connection);
          show(`Started "${rule.name}"`, 'success');
        }
      }
    } catch (error) {
      show(failureText(error, FAILED), 'error');
    } finally {
      busyNow.current.delete(rule.id);
      setBusy((current) => current.filter((id) => id !== rule.id));
    }
  };

  const confirmDelete = async () => {
    const rule = deleting;
    setDeleting(null);
    if (!rule) return;
    if (running.includes(rule.id)) {
      try {
        await portForwardApi.stop(rule.id);
      } catch (error) {
        console.error('Failed to stop tunnel before delete:', error);
      }
    }
    try {
      await deletePortForward(rule.id);
      show(`Deleted "${rule.name}"`, 'info');
    } catch (error) {
      show(failureText(error, 'Failed to delete the rule.'), 'error');
    }
  };

  const openDialog = (rule: PortForwardRule | null) => setDialog({ open: true, rule });

  return (
    <div className="h-full overflow-y-auto p-4 md:p-6">
      <header className="mb-6 flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">Port Forwarding</h1>
          <p className="text-sm text-base-content/70">Tunnel traffic over SSH. Double-click a rule to start or stop it.</p>
        </div>
        <NewRuleButton onClick={() => openDialog(null)} />
      </header>

      {portForwards.length === 0 ? (
        <div className="app-shell-card mx-auto flex max-w-xl flex-col items-center gap-3 p-8 text-center">
          <ArrowLeftRight className="size-10 text-base-content/50" aria-hidden="true" />
          <h2 className="text-lg font-semibold">No port forwarding rules yet</h2>
          <p className="text-sm text-base-content/70">
            Create a rule to reach a service that is not directly available, share a local service, or run a SOCKS5
            proxy through one of your SSH hosts.
          </p>
          <NewRuleButton small onClick={() => openDialog(null)} />
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 min-[1000px]:grid-cols-3">
          {portForwards.map((rule) => (
            <RuleCard
              key={rule.id}
              rule={rule}
              connection={connections.find((connection) => connection.id === rule.connection_id)}
              running={running.includes(rule.id)}
              busy={busy.includes(rule.id) || starting.includes(rule.id)}
              onToggle={() => void toggleRule(rule)}
              onEdit={() => openDialog(rule)}
              onDelete={() => setDeleting(rule)}
            />
          ))}
        </div>
      )}

      <PortForwardRuleDialog
        open={dialog.open}
        rule={dialog.rule}
        onClose={() => setDialog({ open: false, rule: null })}
      />
      <ConfirmDialog
        open={deleting !== null}
        title="Delete port forwarding rule"
        message={`Delete "${deleting?.name ?? ''}"? If the tunnel is running it will be stopped first.`}
        confirmText="Delete"
        confirmColor="error"
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
      <Toast toast={toast} onClose={close} placement="bottom" />
    </div>
  );
}
