import { Play } from 'lucide-react';
import type { ConnectionDetailsProps } from '../shell/featureSlots';
import { connectionLabel, type Connection } from '../shell/records';

function proxyText(connection: Connection): string | null {
  if (!connection.proxy_type) return null;
  const kind = connection.proxy_type === 'socks5' || connection.proxy_type === 'socks' ? 'SOCKS5' : 'HTTP CONNECT';
  return `${kind} via ${connection.proxy_host ?? ''}:${connection.proxy_port ?? ''}`;
}

export function ConnectionDetails({ connection, onConnect }: ConnectionDetailsProps) {
  if (!connection) return null;
  const proxy = proxyText(connection);
  const rows: [string, string][] = [
    ['Host', connection.host],
    ['Port', String(connection.port)],
    ['Username', connection.username],
    ['Authentication', connection.use_key === true ? 'SSH Key' : 'Password'],
  ];
  if (proxy) rows.push(['Proxy', proxy]);
  return (
    <div className="app-shell-card w-full max-w-md p-6">
      <h2 className="mb-4 truncate text-lg font-semibold" title={connectionLabel(connection)}>
        {connectionLabel(connection)}
      </h2>
      <dl className="mb-5 grid grid-cols-[auto_minmax(0,1fr)] gap-x-4 gap-y-2 text-sm">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-base-content/60">{label}</dt>
            <dd className="truncate" title={String(value)}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
      <button type="button" className="btn btn-primary btn-sm w-full" onClick={() => onConnect(connection, true)}>
        <Play className="size-4" aria-hidden="true" />
        Connect
      </button>
    </div>
  );
}
