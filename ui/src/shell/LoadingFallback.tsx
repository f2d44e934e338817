export function Spinner({ className = '' }: { className?: string }) {
  return <span className={`loading loading-spinner loading-sm ${className}`} aria-hidden="true" />;
}

export function LoadingFallback({ label = 'Loading...' }: { label?: string }) {
  return (
    <div className="flex h-full min-h-[240px] w-full items-center justify-center">
      <div className="app-shell-card flex items-center gap-3 px-5 py-4 text-sm" role="status">
        <Spinner />
        <span>{label}</span>
      </div>
    </div>
  );
}
