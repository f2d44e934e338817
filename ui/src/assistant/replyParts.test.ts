import { describe, expect, it } from 'vitest';
import { splitCodeBlocks, type ReplyPart } from './replyParts';

const text = (t: string): ReplyPart => ({ kind: 'text', text: t });
const code = (lang: string, c: string): ReplyPart => ({ kind: 'code', lang, code: c });

describe('splitCodeBlocks', () => {
  it.each<[string, string, ReplyPart[]]>([
    ['a bash block after a line', 'Run:\n```bash\nuptime\n```', [text('Run:\n'), code('bash', 'uptime')]],
    ['a block without a language', '```\nls -la\n```', [code('text', 'ls -la')]],
    ['text on both sides', 'a\n```sh\n  df -h  \n```\nb', [text('a\n'), code('sh', 'df -h'), text('\nb')]],
    ['blanks after the language', '```c++   \nint x;\n```', [code('c++', 'int x;')]],
    [
      'two blocks in a row',
      '```bash\none\n``````python\ntwo\n```',
      [code('bash', 'one'), code('python', 'two')],
    ],
    ['a fence never closed', 'see\n```bash\nrm -rf /tmp/x', [text('see\n```bash\nrm -rf /tmp/x')]],
    ['a fence without a line break', '```bash ls```', [text('```bash ls```')]],
    ['a language with a dot is no fence', '```a.b\nx\n```', [text('```a.b\nx\n```')]],
    ['an empty block', '```\n```', [code('text', '')]],
    ['the empty reply', '', [text('')]],
    ['a multi-line block', '```bash\nset -e\n\nmake\n```', [code('bash', 'set -e\n\nmake')]],
  ])('%s', (_name, reply, parts) => {
    expect(splitCodeBlocks(reply)).toEqual(parts);
  });
});
