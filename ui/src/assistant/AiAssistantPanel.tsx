// The chat with an AI model beside a terminal. Suggested commands reach the
// terminal only through applyCommand, and their output comes back as a message.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Bot, Pencil, Plus, SendHorizontal, Trash2 } from 'lucide-react';
import { aiApi } from '../shell/api';
import { Spinner } from '../shell/LoadingFallback';
import { ModalFrame } from '../shell/ModalFrame';
import type { AIModel } from '../shell/records';
import { AiModelDialog } from './AiModelDialog';
import { AiReplyView } from './AiReplyView';
import {
  SYSTEM_PROMPT,
  buildAiContext,
  clearConversation,
  loadConversation,
  outputMessage,
  readSelectedModel,
  storeConversation,
  writeSelectedModel,
  type ChatMessage,
} from './conversation';
import { errorText } from './modelForm';

/** The tallest the message box grows before it scrolls: about eight lines. */
const MESSAGE_BOX_MAX_PX = 160;

export interface AiAssistantPanelProps {
  connKey: string | null;
  isConnected: boolean;
  applyCommand: (command: string, onDone: (output: string) => void) => void;
}

export const APPLY_LOCK_MS = 8000;
export const OFFLINE_ALERT = 'Connect to the terminal first (session must be online to apply commands).';
export const SAVE_FAILED_ALERT = 'Failed to save model. See console for details.';

export function AiAssistantPanel({ connKey, ...props }: AiAssistantPanelProps) {
  if (!connKey) {
    return <p className="p-3 text-sm text-base-content/70">Select and connect to a host to use the AI assistant.</p>;
  }
  // A new connection starts a fresh panel: its own conversation, models and locks.
  return <Chat key={connKey} connKey={connKey} {...props} />;
}

interface DialogState {
  open: boolean;
  editing: AIModel | null;
}

function Chat({ connKey, isConnected, applyCommand }: AiAssistantPanelProps & { connKey: string }) {
  const [models, setModels] = useState<AIModel[]>([]);
  const [selectedId, setSelectedId] = useState('');
  const [messages, setMessages] = useState<ChatMessage[]>(() => loadConversation(connKey));
  const [input, setInput] = useState('');
  const [thinking, setThinking] = useState(false);
  const [dialog, setDialog] = useState<DialogState>({ open: false, editing: null });
  const [applying, setApplying] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const messagesRef = useRef(messages);
  const modelsRef = useRef(models);
  const applyingRef = useRef<string | null>(null);
  const lockTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const alive = useRef(true);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const refocus = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(lockTimer.current);
    };
  }, []);

  useEffect(() => {
    let current = true;
    aiApi
      .loadModels()
      .then((list) => {
        if (!current) return;
        modelsRef.current = list;
        setModels(list);
        if (list.length === 0) {
          setSelectedId('');
          return;
        }
        const stored = readSelectedModel(connKey);
        setSelectedId((selection) => {
          if (stored && list.some((model) => model.id === stored)) return stored;
          return list.some((model) => model.id === selection) ? selection : (list[0]?.id ?? '');
        });
      })
      .catch((error: unknown) => console.error('Failed to load AI models:', error));
    return () => {
      current = false;
    };
  }, [connKey]);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages, thinking]);

  // The input is disabled while thinking; it takes the focus back once usable again.
  useEffect(() => {
    if (thinking || !refocus.current) return;
    refocus.current = false;
    inputRef.current?.focus();
  }, [thinking]);

  const showModels = (list: AIModel[]) => {
    modelsRef.current = list;
    setModels(list);
  };

  /** Appends to the conversation as it is now and stores it. */
  const append = (message: ChatMessage) => {
    if (!alive.current) {
      // The tab was left meanwhile: the reply joins what is stored, for the next opening.
      storeConversation(connKey, [...loadConversation(connKey), message]);
      return messagesRef.current;
    }
    const next = [...messagesRef.current, message];
    messagesRef.current = next;
    setMessages(next);
    storeConversation(connKey, next);
    return next;
  };

  const choose = (id: string) => {
    setSelectedId(id);
    writeSelectedModel(connKey, id);
  };

  const selected = models.find((model) => model.id === selectedId) ?? null;

  // The message box grows with what is typed, up to its cap; only then does it scroll.
  useLayoutEffect(() => {
    const box = inputRef.current;
    if (!box) return;
    box.style.height = 'auto';
    const height = Math.min(box.scrollHeight, MESSAGE_BOX_MAX_PX);
    box.style.height = `${height}px`;
    box.style.overflowY = box.scrollHeight > MESSAGE_BOX_MAX_PX ? 'auto' : 'hidden';
  }, [input, selected]);

  const send = async () => {
    const text = input.trim();
    if (!text || thinking || !selected) return;
    const conversation = append({ id: crypto.randomUUID(), role: 'user', content: text });
    const request = buildAiContext(conversation, SYSTEM_PROMPT);
    setInput('');
    setThinking(true);
    try {
      const reply = await aiApi.chat(selected, request);
      append({ id: crypto.randomUUID(), role: 'assistant', content: reply });
    } catch (error) {
      append({ id: crypto.randomUUID(), role: 'assistant', content: 'Error: ' + errorText(error, 'Request failed') });
    } finally {
      if (alive.current) {
        refocus.current = true;
        setThinking(false);
      }
    }
  };

  const releaseLock = () => {
    clearTimeout(lockTimer.current);
    applyingRef.current = null;
    setApplying(null);
  };

  const apply = (code: string) => {
    if (!isConnected) {
      setNotice(OFFLINE_ALERT);
      return;
    }
    if (applyingRef.current !== null) return;
    applyingRef.current = code;
    setApplying(code);
    clearTimeout(lockTimer.current);
    lockTimer.current = setTimeout(releaseLock, APPLY_LOCK_MS);
    applyCommand(code, (output) => {
      if (!alive.current) return;
      releaseLock();
      const trimmed = (output ?? '').trim();
      if (trimmed) append(outputMessage(code, trimmed));
    });
  };

  const saveModel = async (model: AIModel) => {
    const list = modelsRef.current;
    const isNew = !list.some((existing) => existing.id === model.id);
    const next = isNew ? [...list, model] : list.map((existing) => (existing.id === model.id ? model : existing));
    showModels(next);
    setDialog({ open: false, editing: null });
    try {
      await aiApi.saveModels(next);
    } catch (error) {
      console.error('Failed to save AI models:', error);
      setNotice(SAVE_FAILED_ALERT);
    }
    if (isNew) choose(model.id);
  };

  const deleteModel = (id: string) => {
    const next = modelsRef.current.filter((model) => model.id !== id);
    showModels(next);
    aiApi.saveModels(next).catch(() => {});
    if (id === selectedId) choose(next[0]?.id ?? '');
  };

  const clearChat = () => {
    messagesRef.current = [];
    setMessages([]);
    clearConversation(connKey);
  };

  const chosenName = selected ? selected.display_name || selected.model_id : undefined;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-1 border-b border-base-content/10 p-1">
        <Bot className="size-4 shrink-0 text-primary" aria-hidden="true" />
        {models.length === 0 ? (
          <span className="flex-1 truncate text-xs text-base-content/70">No model added</span>
        ) : (
          <select
            aria-label="Model"
            className="select select-xs min-w-0 flex-1"
            value={selectedId}
            title={chosenName}
            onChange={(event) => choose(event.target.value)}
          >
            {selectedId === '' && <option value="" />}
            {models.map((model) => (
              <option key={model.id} value={model.id}>
                {model.display_name || model.model_id}
              </option>
            ))}
          </select>
        )}
        <IconButton label="Add model" onClick={() => setDialog({ open: true, editing: null })}>
          <Plus className="size-3.5" aria-hidden="true" />
        </IconButton>
        {selected && (
          <>
            <IconButton label="Edit model" onClick={() => setDialog({ open: true, editing: selected })}>
              <Pencil className="size-3.5" aria-hidden="true" />
            </IconButton>
            <IconButton label="Delete model" onClick={() => deleteModel(selected.id)}>
              <Trash2 className="size-3.5" aria-hidden="true" />
            </IconButton>
          </>
        )}
      </div>

      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-2" data-testid="ai-conversation">
        {messages.length === 0 && !thinking && (
          <p className="text-xs text-base-content/70">
            Ask the AI to help with this host. Commands it suggests will appear with an <b>Apply</b> button — click it to
            send the command to the terminal (the AI never types directly).
          </p>
        )}
        {messages.map((message) => (
          <MessageView key={message.id} message={message} onApply={apply} applying={applying} />
        ))}
        {thinking && (
          <div className="flex items-center gap-2 text-xs text-base-content/70" role="status">
            <Spinner className="loading-xs" /> Thinking...
          </div>
        )}
        <div ref={endRef} />
      </div>

      <div className="flex flex-col gap-1 border-t border-base-content/10 p-2">
        {!isConnected && (
          <p className="text-xs text-warning">Terminal disconnected — you can chat, but commands won&apos;t apply until connected.</p>
        )}
        <div className="flex items-end gap-1">
          <textarea
            ref={inputRef}
            rows={selected ? 1 : 2}
            aria-label="Message"
            className="textarea textarea-sm min-h-0 flex-1 resize-none"
            placeholder={selected ? 'Ask the AI... (Enter to send)' : 'Add a model first (+) to start chatting'}
            disabled={!selected || thinking}
            value={input}
            onChange={(event) => setInput(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
                event.preventDefault();
                void send();
              }
            }}
          />
          <button
            type="button"
            title="Send"
            aria-label="Send"
            className="btn btn-primary btn-sm btn-square"
            disabled={!selected || thinking || input.trim() === ''}
            onClick={() => void send()}
          >
            {thinking ? <Spinner className="loading-xs" /> : <SendHorizontal className="size-4" aria-hidden="true" />}
          </button>
        </div>
        {messages.length > 0 && (
          <button type="button" className="btn btn-ghost btn-xs self-start" onClick={clearChat}>
            Clear chat
          </button>
        )}
      </div>

      <AiModelDialog
        open={dialog.open}
        initial={dialog.editing}
        onClose={() => setDialog({ open: false, editing: null })}
        onSave={(model) => void saveModel(model)}
      />
      <ModalFrame
        open={notice !== null}
        onClose={() => setNotice(null)}
        size="sm"
        title="AI Assistant"
        footer={
          <button type="button" className="btn btn-sm btn-primary" onClick={() => setNotice(null)}>
            OK
          </button>
        }
      >
        <p role="alert" className="text-sm">
          {notice}
        </p>
      </ModalFrame>
    </div>
  );
}

function IconButton({ label, onClick, children }: { label: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <button type="button" title={label} aria-label={label} className="btn btn-ghost btn-xs btn-square" onClick={onClick}>
      {children}
    </button>
  );
}

function MessageView({
  message,
  onApply,
  applying,
}: {
  message: ChatMessage;
  onApply: (code: string) => void;
  applying: string | null;
}) {
  if (message.role === 'system') {
    return (
      <pre
        className="rounded-md border border-base-content/20 p-2 font-mono text-[11px] break-words whitespace-pre-wrap"
        data-role="output"
      >
        {message.content}
      </pre>
    );
  }
  if (message.role === 'user') {
    return (
      <div className="self-end rounded-lg bg-primary/15 px-2 py-1 text-sm whitespace-pre-wrap" data-role="user">
        {message.content}
      </div>
    );
  }
  return (
    <div className="self-start rounded-lg bg-base-100/70 px-2 py-1" data-role="assistant">
      <AiReplyView content={message.content} onApply={onApply} applyingCmd={applying} />
    </div>
  );
}
