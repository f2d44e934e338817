// One assistant reply: its prose as Markdown with the GitHub extensions, its
// fenced code blocks as boxes with an Apply button each.
import type { MouseEvent } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { openerPlugin } from '../shell/plugins';
import { Spinner } from '../shell/LoadingFallback';
import { splitCodeBlocks } from './replyParts';

export interface AiReplyViewProps {
  content: string;
  onApply: (code: string) => void;
  /** The command being applied, or null. */
  applyingCmd: string | null;
}

/** Links leave the window only for the web, and then in the system browser. */
export function isWebLink(href: string | undefined): href is string {
  if (!href) return false;
  try {
    const url = new URL(href);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

function openLink(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  // The page itself never navigates away.
  event.preventDefault();
  if (isWebLink(href)) {
    openerPlugin.openUrl(href).catch((error: unknown) => console.error('Failed to open link:', error));
  }
}

// Raw HTML in a reply stays text: no HTML plugin is given, so react-markdown
// turns such nodes into their literal text.
const COMPONENTS: Components = {
  a: ({ href, children }) => (
    <a href={href} className="link link-primary" onClick={(event) => openLink(event, href)} rel="noreferrer">
      {children}
    </a>
  ),
};

const PROSE =
  'text-sm break-words [&_p]:my-1 [&_ul]:list-disc [&_ul]:pl-4 [&_ol]:list-decimal [&_ol]:pl-4 ' +
  '[&_li.task-list-item]:list-none [&_table]:my-1 [&_table]:block [&_table]:overflow-x-auto [&_table]:text-xs ' +
  '[&_th]:border [&_th]:border-base-content/20 [&_th]:px-1 [&_td]:border [&_td]:border-base-content/20 [&_td]:px-1 ' +
  '[&_code]:font-mono [&_code]:text-xs [&_pre]:overflow-x-auto [&_h1]:font-semibold [&_h2]:font-semibold [&_h3]:font-semibold';

export function AiReplyView({ content, onApply, applyingCmd }: AiReplyViewProps) {
  return (
    <div className="flex flex-col gap-2">
      {splitCodeBlocks(content).map((part, index) =>
        part.kind === 'text' ? (
          <div key={index} className={PROSE}>
            <Markdown remarkPlugins={[remarkGfm]} components={COMPONENTS}>
              {part.text}
            </Markdown>
          </div>
        ) : (
          <div key={index} className="overflow-hidden rounded-md border border-base-content/15 bg-base-300/60">
            <div className="flex items-center justify-between gap-2 border-b border-base-content/10 px-2 py-1">
              <span className="text-[10px] font-semibold tracking-wide text-base-content/70">{part.lang.toUpperCase()}</span>
              <button
                type="button"
                className="btn btn-primary btn-xs"
                disabled={applyingCmd !== null || part.code === ''}
                onClick={() => onApply(part.code)}
              >
                {applyingCmd === part.code ? (
                  <>
                    <Spinner className="loading-xs" /> Applying...
                  </>
                ) : (
                  'Apply'
                )}
              </button>
            </div>
            <pre className="overflow-x-auto p-2 font-mono text-xs">
              <code>{part.code}</code>
            </pre>
          </div>
        ),
      )}
    </div>
  );
}
