import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { deferred } from '../test/deferred';
import type { AIModel } from '../shell/records';
import { AiModelDialog } from './AiModelDialog';
import { URL_ERROR } from './modelForm';

const EXISTING: AIModel = {
  id: 'm-1',
  api_format: 'anthropic',
  request_url: 'https://llm.example',
  use_full_url: false,
  model_id: 'claude',
  api_key: 'secret',
  display_name: 'Claude',
  context_window_input: 1000,
  context_window_output: 200,
  created_at: '2024-01-01T00:00:00.000Z',
  updated_at: '2024-01-01T00:00:00.000Z',
};

function Harness({ initial = null, onSave }: { initial?: AIModel | null; onSave: (model: AIModel) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <AiModelDialog open={open} initial={initial} onClose={() => setOpen(false)} onSave={onSave} />
    </>
  );
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const submit = () => screen.getByRole('button', { name: /Add Model|Update|Testing Connection/ }) as HTMLButtonElement;

function fillValid() {
  type('Request URL', '  http://127.0.0.1:9/v1  ');
  type('Model ID', ' gpt-test ');
  type('API Key', ' key ');
}

function lastTested(): AIModel {
  const args = host.callsOf('ai_test_connection').at(-1);
  return (args as { model: AIModel }).model;
}

describe('AiModelDialog', () => {
  beforeEach(() => host.reset());
  afterEach(() => vi.useRealTimers());

  it('opens with the defaults and the URL field focused', () => {
    render(<Harness onSave={() => {}} />);
    expect(screen.getByRole('heading', { name: 'Add AI Model' })).toBeTruthy();
    expect((screen.getByLabelText('API Format') as HTMLSelectElement).value).toBe('openai');
    expect(field('Context Window Input').value).toBe('184000');
    expect(field('Context Window Output').value).toBe('16000');
    expect(document.activeElement).toBe(field('Request URL'));
    expect(submit().disabled).toBe(true);
  });

  it.each([
    ['', false, false],
    ['ftp://files.example', true, false],
    ['not a url', true, false],
    ['https:/', true, false],
    ['https://llm.example/v1', false, true],
    ['  http://127.0.0.1:8080  ', false, true],
  ])('URL %j: error line %s, submit enabled %s', (url, showsError, enabled) => {
    render(<Harness onSave={() => {}} />);
    type('Model ID', 'm');
    type('API Key', 'k');
    type('Request URL', url);
    expect(screen.queryByText(URL_ERROR) !== null).toBe(showsError);
    expect(submit().disabled).toBe(!enabled);
  });

  it.each([
    ['Model ID', '   '],
    ['API Key', '   '],
  ])('keeps submit disabled while %s is blank', (label, value) => {
    render(<Harness onSave={() => {}} />);
    fillValid();
    type(label, value);
    expect(submit().disabled).toBe(true);
  });

  it.each([
    ['openai', false, 'https://api.openai.com/v1', 'Base URL — the app appends /chat/completions (e.g. https://api.openai.com/v1).'],
    ['anthropic', false, 'https://api.anthropic.com', 'Base URL — the app appends /v1/messages (e.g. https://api.anthropic.com).'],
    ['anthropic', true, 'https://api.openai.com/v1/chat/completions', 'This is the complete endpoint URL.'],
    ['openai', true, 'https://api.openai.com/v1/chat/completions', 'This is the complete endpoint URL.'],
  ])('format %s with full URL %s hints %s', (format, full, placeholder, hint) => {
    render(<Harness onSave={() => {}} />);
    fireEvent.change(screen.getByLabelText('API Format'), { target: { value: format } });
    if (full) fireEvent.click(screen.getByLabelText('Full URL'));
    expect(field('Request URL').placeholder).toBe(placeholder);
    expect(screen.getByText(hint)).toBeTruthy();
  });

  it('tests the trimmed model, shows success and saves it 600 ms later', async () => {
    host.on('ai_test_connection', () => ({ content: 'pong' }));
    const onSave = vi.fn();
    render(<Harness onSave={onSave} />);
    fillValid();
    type('Display Name (optional)', '   ');
    type('Context Window Output', '');
    fireEvent.click(submit());
    await screen.findByText('Connection successful.');
    expect(onSave).not.toHaveBeenCalled();
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    const saved = onSave.mock.calls[0]?.[0] as AIModel;
    expect(saved).toEqual(lastTested());
    expect(saved).toMatchObject({
      api_format: 'openai',
      request_url: 'http://127.0.0.1:9/v1',
      use_full_url: false,
      model_id: 'gpt-test',
      api_key: 'key',
      context_window_input: 184000,
      context_window_output: 16000,
    });
    expect('display_name' in saved).toBe(false);
    expect(saved.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(saved.created_at).toBe(saved.updated_at);
  });

  it('sends odd sizes unchanged and prefixes the bridge rejection', async () => {
    host.on('ai_test_connection', () => {
      throw 'invalid type: floating point `1.5`, expected u32';
    });
    const onSave = vi.fn();
    render(<Harness onSave={onSave} />);
    fillValid();
    type('Context Window Input', '-5');
    type('Context Window Output', '1.5');
    fireEvent.click(submit());
    await screen.findByText('Connection failed: invalid type: floating point `1.5`, expected u32');
    expect(lastTested()).toMatchObject({ context_window_input: -5, context_window_output: 1.5 });
    expect(onSave).not.toHaveBeenCalled();
    expect(submit().disabled).toBe(false);
  });

  it.each([
    ['AI request failed (401 Unauthorized): {"error":"bad key"}', 'AI request failed (401 Unauthorized): {"error":"bad key"}'],
    ['Request timed out', 'Connection failed: Request timed out'],
    ['', 'Connection failed: Connection failed'],
  ])('shows the failure %j as %j', async (rejection, shown) => {
    host.on('ai_test_connection', () => {
      throw rejection;
    });
    render(<Harness onSave={() => {}} />);
    fillValid();
    fireEvent.click(submit());
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
  });

  it('editing keeps id and created_at and renews updated_at', async () => {
    host.on('ai_test_connection', () => ({ content: '' }));
    const onSave = vi.fn();
    render(<Harness initial={EXISTING} onSave={onSave} />);
    expect(screen.getByRole('heading', { name: 'Edit AI Model' })).toBeTruthy();
    expect(field('Display Name (optional)').value).toBe('Claude');
    type('Model ID', 'claude-2');
    fireEvent.click(submit());
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    const saved = onSave.mock.calls[0]?.[0] as AIModel;
    expect(saved).toMatchObject({ id: 'm-1', created_at: EXISTING.created_at, model_id: 'claude-2', api_format: 'anthropic' });
    expect(saved.updated_at > EXISTING.updated_at).toBe(true);
  });

  it('a test still saves when the dialog was closed through its frame meanwhile', async () => {
    const answer = deferred<{ content: string }>();
    host.on('ai_test_connection', () => answer.promise);
    const onSave = vi.fn();
    render(<Harness onSave={onSave} />);
    fillValid();
    fireEvent.click(submit());
    expect(submit().textContent).toContain('Testing Connection');
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => answer.resolve({ content: 'ok' }));
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
  });

  it('after 60 seconds reports the time-out and ignores the late answer until opened again', async () => {
    vi.useFakeTimers();
    const answer = deferred<{ content: string }>();
    host.on('ai_test_connection', () => answer.promise);
    const onSave = vi.fn();
    render(<Harness onSave={onSave} />);
    fillValid();
    fireEvent.click(submit());
    await act(async () => vi.advanceTimersByTime(59_999));
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByRole('alert').textContent).toBe('Connection timed out after 60 seconds.');
    expect(submit().disabled).toBe(false);
    await act(async () => answer.resolve({ content: 'late' }));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('Connection timed out after 60 seconds.');

    // Opening again clears the flag: the next test reports and saves.
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    expect(screen.queryByRole('alert')).toBeNull();
    host.on('ai_test_connection', () => ({ content: 'ok' }));
    fillValid();
    fireEvent.click(submit());
    await act(async () => {});
    await act(async () => vi.advanceTimersByTime(599));
    expect(onSave).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(onSave).toHaveBeenCalledTimes(1);
  });
});
