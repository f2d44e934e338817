// A reply cut into its prose and its fenced code blocks, so that each block
// can carry its own Apply button.

export type ReplyPart = { kind: 'text'; text: string } | { kind: 'code'; lang: string; code: string };

export function splitCodeBlocks(reply: string): ReplyPart[] {
  const parts: ReplyPart[] = [];
  const fence = /```([\w+-]*)\s*\n([\s\S]*?)```/g;
  let end = 0;
  for (const match of reply.matchAll(fence)) {
    const before = reply.slice(end, match.index);
    if (before) parts.push({ kind: 'text', text: before });
    parts.push({ kind: 'code', lang: match[1] || 'text', code: (match[2] ?? '').trim() });
    end = match.index + match[0].length;
  }
  const rest = reply.slice(end);
  if (rest) parts.push({ kind: 'text', text: rest });
  return parts.length > 0 ? parts : [{ kind: 'text', text: reply }];
}
