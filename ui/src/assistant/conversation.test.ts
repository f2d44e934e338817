import { beforeEach, describe, expect, it } from 'vitest';
import {
  HISTORY_PREFIX,
  SYSTEM_PROMPT,
  TRUNCATION_MARKER,
  buildAiContext,
  loadConversation,
  outputMessage,
  storeConversation,
  type ChatMessage,
} from './conversation';

const KEY = 'id:web';
const stored = () => JSON.parse(window.localStorage.getItem(HISTORY_PREFIX + KEY) ?? 'null') as ChatMessage[];

/** Messages numbered from 1; the numbers in `outputs` hold captured output. */
function conversation(count: number, outputs: number[] = []): ChatMessage[] {
  return Array.from({ length: count }, (_, index) => {
    const n = index + 1;
    return outputs.includes(n)
      ? { id: `m${n}`, role: 'system', content: `out ${n}`, hasOutput: true }
      : { id: `m${n}`, role: n % 2 ? 'user' : 'assistant', content: `msg ${n}` };
  });
}

describe('buildAiContext', () => {
  it('sends the last 20 messages with only the last 2 outputs among them', () => {
    const request = buildAiContext(conversation(25, [3, 10, 22, 24]), SYSTEM_PROMPT);
    expect(request[0]).toEqual({ role: 'system', content: SYSTEM_PROMPT });
    const sent = request.slice(1).map((message) => message.content);
    const expected = [6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25].map((n) =>
      [22, 24].includes(n) ? `out ${n}` : `msg ${n}`,
    );
    expect(sent).toEqual(expected);
    expect(sent).toHaveLength(19);
  });

  it.each([
    ['user', 'user'],
    ['assistant', 'assistant'],
    ['system', 'user'],
    ['tool', 'user'],
    ['', 'user'],
  ])('a stored role %j is sent as %j', (role, sent) => {
    const [, message] = buildAiContext([{ id: '1', role, content: 'x' }], SYSTEM_PROMPT);
    expect(message?.role).toBe(sent);
  });

  it('starts with the fixed system prompt', () => {
    expect(SYSTEM_PROMPT).toBe(
      'You are an AI assistant embedded in Tarnvik, an SSH client. You help users operate remote servers through a terminal. ' +
        'When you need to run a command, present it inside a fenced code block so the user can click Apply to send it to the terminal. ' +
        'Do not run commands yourself; the user applies them manually.',
    );
  });
});

describe('the stored conversation', () => {
  beforeEach(() => window.localStorage.clear());

  it('keeps a long user message whole but sends it cut', () => {
    const long = 'a'.repeat(5000);
    storeConversation(KEY, [{ id: '1', role: 'user', content: long }]);
    const [message] = loadConversation(KEY);
    expect(message?.content).toBe(long);
    const [, sent] = buildAiContext(loadConversation(KEY), SYSTEM_PROMPT);
    expect(sent?.content).toBe('a'.repeat(4000) + '\n…(truncated)');
  });

  it('stores a long output cut, and counts UTF-16 units', () => {
    const output = outputMessage('  cat big  ', '€'.repeat(5000));
    expect(output.content.startsWith('Terminal output of "cat big" (this is live output, not a human message):\n€')).toBe(true);
    storeConversation(KEY, [output]);
    const [message] = stored();
    expect(message?.content).toHaveLength(4000 + TRUNCATION_MARKER.length);
    expect(message?.content.endsWith('€' + TRUNCATION_MARKER)).toBe(true);
    expect(message?.hasOutput).toBe(true);
  });

  it('the 61st message pushes the oldest out of storage', () => {
    const messages = conversation(61);
    storeConversation(KEY, messages);
    expect(stored().map((message) => message.id)).toEqual(messages.slice(1).map((message) => message.id));
    expect(messages).toHaveLength(61);
  });

  it.each([
    ['not JSON', '{oops', []],
    ['not a list', '{"id":"1","role":"user","content":"x"}', []],
    ['null', 'null', []],
    [
      'a list with broken messages',
      JSON.stringify([
        { id: '1', role: 'user', content: 'kept' },
        'text',
        null,
        { id: '2', role: 'user' },
        { id: '3', role: 7, content: 'x' },
        { id: '4', role: 'system', content: 'out', hasOutput: false, extra: 1 },
      ]),
      [
        { id: '1', role: 'user', content: 'kept' },
        { id: '4', role: 'system', content: 'out' },
      ],
    ],
  ])('loads %s as only its well-formed messages', (_name, text, expected) => {
    window.localStorage.setItem(HISTORY_PREFIX + KEY, text);
    expect(loadConversation(KEY)).toEqual(expected);
  });

  it('gives a message without an id one of its own', () => {
    window.localStorage.setItem(HISTORY_PREFIX + KEY, JSON.stringify([{ role: 'user', content: 'x' }]));
    expect(loadConversation(KEY)[0]?.id).toMatch(/^[0-9a-f-]{36}$/);
  });
});
