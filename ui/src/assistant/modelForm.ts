// The model dialog's form: its defaults, its rules and the record it hands on.
import type { AIModel } from '../shell/records';

export type ApiFormat = 'openai' | 'anthropic';

export const API_FORMATS: { value: ApiFormat; label: string }[] = [
  { value: 'openai', label: 'OpenAI Chat Completions' },
  { value: 'anthropic', label: 'Anthropic Messages' },
];

export const DEFAULT_CONTEXT_INPUT = 184000;
export const DEFAULT_CONTEXT_OUTPUT = 16000;
export const TEST_TIMEOUT_SECONDS = 60;
/** How long "Connection successful." shows before the model goes to the owner. */
export const SAVE_DELAY_MS = 600;

export const URL_ERROR = 'Please enter a valid URL starting with http:// or https://';

const OPENAI_BASE = 'https://api.openai.com/v1';
const ANTHROPIC_BASE = 'https://api.anthropic.com';

export interface ModelForm {
  apiFormat: string;
  requestUrl: string;
  useFullUrl: boolean;
  modelId: string;
  apiKey: string;
  displayName: string;
  /** The number inputs keep a number: a cleared field holds 0. */
  contextWindowInput: number;
  contextWindowOutput: number;
}

export function formFrom(initial: AIModel | null): ModelForm {
  if (!initial) {
    return {
      apiFormat: 'openai',
      requestUrl: '',
      useFullUrl: false,
      modelId: '',
      apiKey: '',
      displayName: '',
      contextWindowInput: DEFAULT_CONTEXT_INPUT,
      contextWindowOutput: DEFAULT_CONTEXT_OUTPUT,
    };
  }
  return {
    apiFormat: initial.api_format,
    requestUrl: initial.request_url,
    useFullUrl: initial.use_full_url === true,
    modelId: initial.model_id,
    apiKey: initial.api_key ?? '',
    displayName: initial.display_name ?? '',
    contextWindowInput: initial.context_window_input ?? DEFAULT_CONTEXT_INPUT,
    contextWindowOutput: initial.context_window_output ?? DEFAULT_CONTEXT_OUTPUT,
  };
}

export function isHttpUrl(text: string): boolean {
  try {
    const url = new URL(text.trim());
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

/** The line under the URL field, shown only while something invalid is typed. */
export function urlError(form: ModelForm): string | undefined {
  return form.requestUrl.trim() !== '' && !isHttpUrl(form.requestUrl) ? URL_ERROR : undefined;
}

export function isFormValid(form: ModelForm): boolean {
  return isHttpUrl(form.requestUrl) && form.modelId.trim() !== '' && form.apiKey.trim() !== '';
}

export function urlPlaceholder(form: Pick<ModelForm, 'apiFormat' | 'useFullUrl'>): string {
  if (form.useFullUrl) return `${OPENAI_BASE}/chat/completions`;
  return form.apiFormat === 'anthropic' ? ANTHROPIC_BASE : OPENAI_BASE;
}

export function urlHint(form: Pick<ModelForm, 'apiFormat' | 'useFullUrl'>): string {
  if (form.useFullUrl) return 'This is the complete endpoint URL.';
  const base = urlPlaceholder(form);
  return form.apiFormat === 'anthropic'
    ? `Base URL — the app appends /v1/messages (e.g. ${base}).`
    : `Base URL — the app appends /chat/completions (e.g. ${base}).`;
}

/** A size of 0 (a cleared field) or not a number falls back to the default; anything else goes as typed. */
function sizeOr(value: number, fallback: number): number {
  return value === 0 || Number.isNaN(value) ? fallback : value;
}

export function buildModel(form: ModelForm, initial: AIModel | null, now: string = new Date().toISOString()): AIModel {
  const displayName = form.displayName.trim();
  const model: AIModel = {
    id: initial?.id ?? crypto.randomUUID(),
    api_format: form.apiFormat,
    request_url: form.requestUrl.trim(),
    use_full_url: form.useFullUrl,
    model_id: form.modelId.trim(),
    api_key: form.apiKey.trim(),
    context_window_input: sizeOr(form.contextWindowInput, DEFAULT_CONTEXT_INPUT),
    context_window_output: sizeOr(form.contextWindowOutput, DEFAULT_CONTEXT_OUTPUT),
    created_at: initial?.created_at ?? now,
    updated_at: now,
  };
  if (displayName) model.display_name = displayName;
  return model;
}

/** A failure is an Error, a bare text from the bridge, or anything else. */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return fallback;
}

/** The back end's HTTP status texts speak for themselves; other failures get a prefix. */
export function testFailureText(error: unknown): string {
  const text = errorText(error, 'Connection failed');
  return text.startsWith('AI request failed') ? text : 'Connection failed: ' + text;
}
