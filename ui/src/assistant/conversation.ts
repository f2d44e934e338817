// The assistant's conversation: its stored form per connection, the selected
// model per connection, and what of it goes to the model with each request.
import type { AiMessage } from '../shell/records';

export type ChatRole = 'user' | 'assistant' | 'system';

export interface ChatMessage {
  id: string;
  role: ChatRole | string;
  content: string;
  /** Only on a message that holds captured terminal output. */
  hasOutput?: boolean;
}

export const STORED_MESSAGES = 60;
export const REQUEST_MESSAGES = 20;
export const REQUEST_OUTPUTS = 2;
export const MAX_CONTENT = 4000;
export const TRUNCATION_MARKER = '\n…(truncated)';

export const HISTORY_PREFIX = 'conn:ai:history:';
export const SELECTED_PREFIX = 'conn:ai:selected:';

export const SYSTEM_PROMPT =
  'You are an AI assistant embedded in Tarnvik, an SSH client. You help users operate remote servers through a terminal.' +
  ' When you need to run a command, present it inside a fenced code block so the user can click Apply to send it to the terminal. Do not run commands yourself; the user applies them manually.';

/** Cuts a text to MAX_CONTENT UTF-16 units and marks the cut. */
export function truncate(text: string): string {
  return text.length > MAX_CONTENT ? text.slice(0, MAX_CONTENT) + TRUNCATION_MARKER : text;
}

function parseMessage(value: unknown): ChatMessage | null {
  if (!value || typeof value !== 'object') return null;
  const { id, role, content, hasOutput } = value as Record<string, unknown>;
  if (typeof role !== 'string' || typeof content !== 'string') return null;
  const message: ChatMessage = { id: typeof id === 'string' && id ? id : crypto.randomUUID(), role, content };
  if (hasOutput === true) message.hasOutput = true;
  return message;
}

/** The stored conversation; a message that does not have the stored shape is dropped. */
export function loadConversation(connKey: string | null): ChatMessage[] {
  if (!connKey) return [];
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(HISTORY_PREFIX + connKey) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.map(parseMessage).filter((message): message is ChatMessage => message !== null);
  } catch {
    return [];
  }
}

/** Stores the last STORED_MESSAGES messages, outputs cut; the caller keeps its list whole. */
export function storeConversation(connKey: string | null, messages: ChatMessage[]): void {
  if (!connKey) return;
  const kept = messages
    .slice(-STORED_MESSAGES)
    .map((message) => (message.hasOutput ? { ...message, content: truncate(message.content) } : message));
  try {
    window.localStorage.setItem(HISTORY_PREFIX + connKey, JSON.stringify(kept));
  } catch {
    // Storage full or unavailable: the open conversation stays in memory.
  }
}

export function clearConversation(connKey: string | null): void {
  if (!connKey) return;
  try {
    window.localStorage.removeItem(HISTORY_PREFIX + connKey);
  } catch {
    // Nothing stored that could be removed.
  }
}

export function readSelectedModel(connKey: string | null): string {
  if (!connKey) return '';
  try {
    return window.sessionStorage.getItem(SELECTED_PREFIX + connKey) ?? '';
  } catch {
    return '';
  }
}

export function writeSelectedModel(connKey: string | null, modelId: string): void {
  if (!connKey) return;
  try {
    window.sessionStorage.setItem(SELECTED_PREFIX + connKey, modelId);
  } catch {
    // The choice then lasts only as long as the panel.
  }
}

/**
 * The messages of one request: the system prompt, then the last REQUEST_MESSAGES
 * messages with only the last REQUEST_OUTPUTS outputs among them. Everything that is
 * not the assistant's (captured output included) speaks as the user.
 */
export function buildAiContext(messages: ChatMessage[], systemPrompt: string): AiMessage[] {
  const recent = messages.slice(-REQUEST_MESSAGES);
  const outputs = recent.filter((message) => message.hasOutput);
  const dropped = new Set(outputs.slice(0, Math.max(0, outputs.length - REQUEST_OUTPUTS)));
  return [
    { role: 'system', content: systemPrompt },
    ...recent
      .filter((message) => !dropped.has(message))
      .map((message) => ({
        role: message.role === 'assistant' ? 'assistant' : 'user',
        content: truncate(message.content),
      })),
  ];
}

/** The message that carries an applied command's output into the conversation. */
export function outputMessage(command: string, output: string): ChatMessage {
  return {
    id: crypto.randomUUID(),
    role: 'system',
    hasOutput: true,
    content: `Terminal output of "${command.trim()}" (this is live output, not a human message):\n${output}`,
  };
}
