// Native open/save dialogs and text-file access through the host plugins.
import { invokeBackend } from './bridge';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface OpenDialogOptions extends SaveDialogOptions {
  multiple?: boolean;
  directory?: boolean;
}

export type SaveDialogResult = { canceled: false; filePath: string } | { canceled: true };
export type OpenDialogResult = { canceled: boolean; filePaths: string[] };

const TEXT_FILTERS: FileFilter[] = [
  { name: 'Text Files', extensions: ['txt'] },
  { name: 'All Files', extensions: ['*'] },
];

async function showSaveDialog(options: SaveDialogOptions = {}): Promise<SaveDialogResult> {
  try {
    const path = await invokeBackend<string | null>('plugin:dialog|save', {
      title: options.title,
      defaultPath: options.defaultPath,
      filters: options.filters,
    });
    return typeof path === 'string' && path !== '' ? { canceled: false, filePath: path } : { canceled: true };
  } catch (error) {
    console.error('Save dialog error:', error);
    return { canceled: true };
  }
}

async function showOpenDialog(options: OpenDialogOptions = {}): Promise<OpenDialogResult> {
  try {
    const picked = await invokeBackend<string | string[] | null>('plugin:dialog|open', {
      title: options.title,
      defaultPath: options.defaultPath,
      multiple: options.multiple ?? false,
      directory: options.directory ?? false,
      filters: options.filters,
    });
    const paths = Array.isArray(picked) ? picked : typeof picked === 'string' ? [picked] : [];
    return paths.length > 0 ? { canceled: false, filePaths: paths } : { canceled: true, filePaths: [] };
  } catch (error) {
    console.error('Open dialog error:', error);
    return { canceled: true, filePaths: [] };
  }
}

async function writeFile(path: string, contents: string): Promise<void> {
  try {
    await invokeBackend('plugin:fs|write_text_file', { path, contents });
  } catch (error) {
    console.error('Write file error:', error);
    throw error;
  }
}

async function readFile(path: string): Promise<string> {
  try {
    return (await invokeBackend<string | null>('plugin:fs|read_text_file', { path })) ?? '';
  } catch (error) {
    console.error('Read file error:', error);
    throw error;
  }
}

async function saveTextFile(text: string, options: SaveDialogOptions = {}): Promise<boolean> {
  const result = await showSaveDialog({ ...options, filters: options.filters ?? TEXT_FILTERS });
  if (result.canceled) return false;
  await writeFile(result.filePath, text);
  return true;
}

export const fileDialogs = { showSaveDialog, showOpenDialog, writeFile, readFile, saveTextFile };
