import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { deferred } from '../test/deferred';
import type { AIModel, AiMessage } from '../shell/records';
import { AiAssistantPanel, OFFLINE_ALERT, SAVE_FAILED_ALERT, type AiAssistantPanelProps } from './AiAssistantPanel';
import { HISTORY_PREFIX, SELECTED_PREFIX, SYSTEM_PROMPT, type ChatMessage } from './conversation';

const KEY = 'id:web';

const model = (id: string, name?: string): AIModel => ({
  id,
  api_format: 'openai',
  request_url: 'http://127.0.0.1:9/v1',
  use_full_url: false,
  model_id: 'model-' + id,
  api_key: 'k',
  display_name: name ?? null,
  context_window_input: 184000,
  context_window_output: 16000,
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
});

let files: { models: AIModel[] };

function renderPanel(props: Partial<AiAssistantPanelProps> = {}) {
  const applyCommand = props.applyCommand ?? vi.fn();
  const utils = render(<AiAssistantPanel connKey={KEY} isConnected applyCommand={applyCommand} {...props} />);
  return { ...utils, applyCommand };
}

const stored = () => JSON.parse(window.localStorage.getItem(HISTORY_PREFIX + KEY) ?? 'null') as ChatMessage[] | null;
const input = () => screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;
const modelSelect = () => screen.getByRole('combobox', { name: 'Model' }) as HTMLSelectElement;

async function ask(text: string) {
  await waitFor(() => expect(input().disabled).toBe(false));
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.keyDown(input(), { key: 'Enter' });
}

function seed(messages: Partial<ChatMessage>[]) {
  window.localStorage.setItem(
    HISTORY_PREFIX + KEY,
    JSON.stringify(messages.map((message, index) => ({ id: `s${index}`, role: 'assistant', content: '', ...message }))),
  );
}

describe('AiAssistantPanel', () => {
  beforeEach(() => {
    host.reset();
    files = { models: [model('a', 'Alpha'), model('b')] };
    host.on('ai_load_models', () => files.models);
    host.on('ai_save_models', (args) => {
      files.models = args.models as AIModel[];
      return null;
    });
  });
  afterEach(() => vi.useRealTimers());

  it('without a connection shows only the hint', () => {
    render(<AiAssistantPanel connKey={null} isConnected={false} applyCommand={vi.fn()} />);
    expect(screen.getByText('Select and connect to a host to use the AI assistant.')).toBeTruthy();
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('selects the stored choice, else the first model, and labels models by name or id', async () => {
    window.sessionStorage.setItem(SELECTED_PREFIX + KEY, 'b');
    const first = renderPanel();
    await waitFor(() => expect(modelSelect().value).toBe('b'));
    expect([...modelSelect().options].map((option) => option.textContent)).toEqual(['Alpha', 'model-b']);
    first.unmount();
    window.sessionStorage.setItem(SELECTED_PREFIX + KEY, 'gone');
    renderPanel();
    await waitFor(() => expect(modelSelect().value).toBe('a'));
    fireEvent.change(modelSelect(), { target: { value: 'b' } });
    expect(window.sessionStorage.getItem(SELECTED_PREFIX + KEY)).toBe('b');
  });

  it('sends the question with the system prompt and renders the reply with its code block', async () => {
    host.on('ai_chat', () => ({ content: 'Run:\n```bash\nuptime\n```\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] todo\n\n~~old~~' }));
    renderPanel();
    await ask('  how busy is it?  ');
    const box = await screen.findByText('BASH');
    expect(screen.getByText('uptime').closest('pre')).toBeTruthy();
    expect(box).toBeTruthy();
    const [args] = host.callsOf('ai_chat') as { model: AIModel; messages: AiMessage[] }[];
    expect(args?.model).toEqual(files.models[0]);
    expect(args?.messages).toEqual([
      { role: 'system', content: SYSTEM_PROMPT },
      { role: 'user', content: 'how busy is it?' },
    ]);
    const conversation = screen.getByTestId('ai-conversation');
    expect(conversation.querySelector('table td')?.textContent).toBe('1');
    expect([...conversation.querySelectorAll('input[type=checkbox]')].map((box) => (box as HTMLInputElement).checked)).toEqual([true, false]);
    expect(conversation.querySelector('del')?.textContent).toBe('old');
    expect(input().value).toBe('');
    expect(stored()?.map((message) => message.role)).toEqual(['user', 'assistant']);
  });

  it('shows raw HTML as text and opens only web links, in the system browser', async () => {
    host.on('ai_chat', () => ({
      content: 'Look <img src=x onerror=alert(1)> here [docs](https://docs.example/x) and [pw](file:///etc/passwd)',
    }));
    host.on('plugin:opener|open_url', () => null);
    renderPanel();
    await ask('hi');
    const conversation = screen.getByTestId('ai-conversation');
    await waitFor(() => expect(conversation.textContent).toContain('<img src=x onerror=alert(1)>'));
    expect(conversation.querySelector('img')).toBeNull();
    fireEvent.click(screen.getByRole('link', { name: 'docs' }));
    fireEvent.click(screen.getByText('pw'));
    expect(host.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://docs.example/x' }]);
  });

  it('a failed turn stays in the conversation as an error message', async () => {
    host.on('ai_chat', () => {
      throw 'AI request failed (401 Unauthorized): nope';
    });
    renderPanel();
    await ask('hi');
    await screen.findByText('Error: AI request failed (401 Unauthorized): nope');
    expect(document.activeElement).not.toBe(null);
    await waitFor(() => expect(document.activeElement).toBe(input()));
  });

  it('Apply runs the code through applyCommand and adds its output, holding every button meanwhile', async () => {
    seed([{ content: 'Try:\n```bash\nuname -a\n```\nor again:\n```sh\nuname -a\n```\n```bash\nid\n```' }]);
    let finish: ((output: string) => void) | undefined;
    const applyCommand = vi.fn((_command: string, onDone: (output: string) => void) => (finish = onDone));
    renderPanel({ applyCommand });
    const applyButtons = () => screen.getAllByRole('button', { name: /Apply/ }) as HTMLButtonElement[];
    await waitFor(() => expect(applyButtons()).toHaveLength(3));
    fireEvent.click(applyButtons()[0]!);
    expect(applyCommand).toHaveBeenCalledWith('uname -a', expect.any(Function));
    expect(applyButtons().map((button) => button.textContent?.trim())).toEqual(['Applying...', 'Applying...', 'Apply']);
    expect(applyButtons().every((button) => button.disabled)).toBe(true);
    fireEvent.click(applyButtons()[2]!);
    expect(applyCommand).toHaveBeenCalledTimes(1);
    act(() => finish?.('uname -a\nLinux box 6.1\n$ '));
    expect(applyButtons().map((button) => button.textContent?.trim())).toEqual(['Apply', 'Apply', 'Apply']);
    const output = stored()?.at(-1);
    expect(output).toMatchObject({
      role: 'system',
      hasOutput: true,
      content: 'Terminal output of "uname -a" (this is live output, not a human message):\nuname -a\nLinux box 6.1\n$',
    });
    expect(screen.getByText(/Linux box 6.1/).tagName).toBe('PRE');
  });

  it.each(['', '  \n\t '])('output %j adds no message', async (output) => {
    seed([{ content: '```bash\ntrue\n```' }]);
    renderPanel({ applyCommand: (_command, onDone) => onDone(output) });
    fireEvent.click(await screen.findByRole('button', { name: 'Apply' }));
    expect(stored()).toHaveLength(1);
    expect(screen.getAllByRole('button', { name: 'Apply' })[0]?.hasAttribute('disabled')).toBe(false);
  });

  it('without output the buttons come back after 8 seconds', async () => {
    seed([{ content: '```bash\nsleep 100\n```' }]);
    const applyCommand = vi.fn();
    renderPanel({ applyCommand });
    const button = (await screen.findByRole('button', { name: 'Apply' })) as HTMLButtonElement;
    vi.useFakeTimers();
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    act(() => vi.advanceTimersByTime(7999));
    expect(button.disabled).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(button.disabled).toBe(false);
    expect(screen.getByRole('button', { name: 'Apply' })).toBe(button);
  });

  it('Apply while offline shows the alert and applies nothing', async () => {
    seed([{ content: '```bash\nls\n```' }]);
    const { applyCommand } = renderPanel({ isConnected: false });
    expect(screen.getByText(/Terminal disconnected/)).toBeTruthy();
    fireEvent.click(await screen.findByRole('button', { name: 'Apply' }));
    expect(screen.getByRole('alert').textContent).toBe(OFFLINE_ALERT);
    expect(applyCommand).not.toHaveBeenCalled();
  });

  it('an answer after the panel closed changes nothing and stores nothing', async () => {
    seed([{ content: '```bash\nls\n```' }]);
    let finish: ((output: string) => void) | undefined;
    const { unmount } = renderPanel({ applyCommand: (_command, onDone) => (finish = onDone) });
    fireEvent.click(await screen.findByRole('button', { name: 'Apply' }));
    unmount();
    finish?.('file\n$');
    expect(stored()).toHaveLength(1);
  });

  it('a reply that arrives after the panel closed is kept for the next opening', async () => {
    const reply = deferred<{ content: string }>();
    host.on('ai_chat', () => reply.promise);
    const { unmount } = renderPanel();
    await ask('slow one');
    await screen.findByText('Thinking...');
    unmount();
    await act(async () => reply.resolve({ content: 'late answer' }));
    expect(stored()?.map((message) => message.content)).toEqual(['slow one', 'late answer']);
  });

  it('drops stored messages that do not parse and keeps the rest', async () => {
    window.localStorage.setItem(
      HISTORY_PREFIX + KEY,
      JSON.stringify([{ id: '1', role: 'user', content: 'kept question' }, { id: '2', role: 'assistant' }, 42]),
    );
    renderPanel();
    expect(await screen.findByText('kept question')).toBeTruthy();
    expect(screen.getByTestId('ai-conversation').querySelectorAll('[data-role]')).toHaveLength(1);
  });

  it('the 61st message leaves storage but stays on show until the next opening', async () => {
    seed(Array.from({ length: 60 }, (_, n) => ({ role: 'user', content: `q${n}` })));
    host.on('ai_chat', () => ({ content: 'a' }));
    const { unmount } = renderPanel();
    await ask('q60');
    await waitFor(() => expect(stored()?.at(-1)?.content).toBe('a'));
    expect(stored()).toHaveLength(60);
    expect(stored()?.[0]?.content).toBe('q2');
    expect(screen.getByText('q0')).toBeTruthy();
    unmount();
    renderPanel();
    await screen.findByText('q2');
    expect(screen.queryByText('q0')).toBeNull();
  });

  it('deleting the selected model selects the first one left; deleting the last leaves none', async () => {
    window.sessionStorage.setItem(SELECTED_PREFIX + KEY, 'b');
    renderPanel();
    await waitFor(() => expect(modelSelect().value).toBe('b'));
    fireEvent.click(screen.getByRole('button', { name: 'Delete model' }));
    expect(modelSelect().value).toBe('a');
    await waitFor(() => expect(files.models.map((m) => m.id)).toEqual(['a']));
    fireEvent.click(screen.getByRole('button', { name: 'Delete model' }));
    expect(screen.getByText('No model added')).toBeTruthy();
    expect(input().disabled).toBe(true);
    expect(input().placeholder).toBe('Add a model first (+) to start chatting');
    expect(screen.queryByRole('button', { name: 'Edit model' })).toBeNull();
    await waitFor(() => expect(files.models).toEqual([]));
  });

  it('a model added in the dialog is saved, listed last and chosen', async () => {
    host.on('ai_test_connection', () => ({ content: 'ok' }));
    renderPanel();
    await waitFor(() => expect(modelSelect().value).toBe('a'));
    fireEvent.click(screen.getByRole('button', { name: 'Add model' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Request URL'), { target: { value: 'http://127.0.0.1:1/v1' } });
    fireEvent.change(within(dialog).getByLabelText('Model ID'), { target: { value: 'new-model' } });
    fireEvent.change(within(dialog).getByLabelText('API Key'), { target: { value: 'k' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add Model' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 3000 });
    expect(files.models.map((m) => m.model_id)).toEqual(['model-a', 'model-b', 'new-model']);
    await waitFor(() => expect(modelSelect().selectedOptions[0]?.textContent).toBe('new-model'));
    expect(window.sessionStorage.getItem(SELECTED_PREFIX + KEY)).toBe(files.models[2]?.id);
  });

  it('a failed save keeps the new list on show and says so', async () => {
    host.on('ai_test_connection', () => ({ content: 'ok' }));
    host.on('ai_save_models', () => {
      throw 'disk full';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    renderPanel();
    await waitFor(() => expect(modelSelect().value).toBe('a'));
    fireEvent.click(screen.getByRole('button', { name: 'Edit model' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Display Name (optional)'), { target: { value: 'Renamed' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Update' }));
    expect((await screen.findByRole('alert', {}, { timeout: 3000 })).textContent).toBe(SAVE_FAILED_ALERT);
    expect(modelSelect().selectedOptions[0]?.textContent).toBe('Renamed');
    expect(files.models[0]?.display_name).toBe('Alpha');
  });

  it('Clear chat empties the conversation and its key', async () => {
    seed([{ role: 'user', content: 'old question' }]);
    renderPanel();
    fireEvent.click(await screen.findByRole('button', { name: 'Clear chat' }));
    expect(screen.queryByText('old question')).toBeNull();
    expect(window.localStorage.getItem(HISTORY_PREFIX + KEY)).toBeNull();
    expect(screen.getByText(/Ask the AI to help with this host/)).toBeTruthy();
  });
});
