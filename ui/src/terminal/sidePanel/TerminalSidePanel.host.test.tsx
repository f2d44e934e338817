import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { CommandCapture } from '../commandCapture';
import { connKeyOf } from '../connKey';
import { usePanelData, type PanelData } from './panelData';
import { menuPosition } from './SnippetsTab';
import { TerminalSidePanel } from './TerminalSidePanel';

const KEY = 'id:web';

interface HarnessProps {
  connKey: string | null;
  open?: boolean;
  runInTerminal?: (text: string) => boolean;
  onData?: (data: PanelData) => void;
}

function Harness({ connKey, open = true, runInTerminal = () => true, onData }: HarnessProps) {
  const data = usePanelData(connKey);
  onData?.(data);
  return (
    <TerminalSidePanel data={data} connKey={connKey} displayName="web" open={open} runInTerminal={runInTerminal} />
  );
}

function renderPanel(props: Partial<HarnessProps> = {}) {
  let data: PanelData | undefined;
  const utils = render(<Harness connKey={KEY} {...props} onData={(d) => (data = d)} />);
  return { ...utils, data: () => data as PanelData };
}

const stored = (key: string) => JSON.parse(window.localStorage.getItem(key) ?? 'null');
const tab = (name: string) => userEvent.click(screen.getByRole('tab', { name }));

describe('TerminalSidePanel', () => {
  beforeEach(() => {
    host.reset();
    host.on('plugin:notification|is_permission_granted', () => true);
    host.on('plugin:notification|notify', () => null);
  });

  it('records history while closed and shows it, newest first and once per command, when opened', async () => {
    const { data, rerender } = renderPanel({ open: false });
    expect(screen.queryByRole('tablist')).toBeNull();
    act(() => ['ls', 'pwd', 'ls'].forEach((command) => data().addHistoryEntry(command)));
    rerender(<Harness connKey={KEY} open />);
    await tab('History');
    const items = screen.getAllByRole('listitem').map((item) => item.querySelector('pre')?.textContent);
    expect(items).toEqual(['pwd', 'ls']);
    expect(stored('conn:history:' + KEY)).toEqual([
      { id: expect.stringMatching(/^\d+$/), cmd: 'pwd', ts: expect.any(Number) },
      { id: expect.stringMatching(/^\d+$/), cmd: 'ls', ts: expect.any(Number) },
    ]);
  });

  it('the fourth tab holds the assistant, which exists only while its tab is shown', async () => {
    host.on('ai_load_models', () => []);
    renderPanel();
    expect(screen.getAllByRole('tab').map((button) => button.getAttribute('aria-label'))).toEqual([
      'Snippets',
      'History',
      'Notes',
      'AI Assistant',
    ]);
    await tab('AI Assistant');
    expect(await screen.findByText('No model added')).toBeTruthy();
    expect(host.callsOf('ai_load_models')).toHaveLength(1);
    await tab('Notes');
    expect(screen.queryByText('No model added')).toBeNull();
    await tab('AI Assistant');
    await waitFor(() => expect(host.callsOf('ai_load_models')).toHaveLength(2));
  });

  it('keeps the chosen tab while the panel is closed and opened again', async () => {
    const { rerender } = renderPanel();
    await tab('Notes');
    rerender(<Harness connKey={KEY} open={false} />);
    rerender(<Harness connKey={KEY} open />);
    expect(screen.getByRole('tab', { name: 'Notes' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('Notes for web')).toBeTruthy();
  });

  it('creates a snippet through the dialog, trimming only the label', async () => {
    renderPanel();
    expect(screen.getByText('No snippets yet. Click "Add" to create one.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('New Snippet')).toBeTruthy();
    const label = within(dialog).getByPlaceholderText('e.g. Restart nginx');
    expect(document.activeElement).toBe(label);
    const save = within(dialog).getByRole('button', { name: 'Save' });
    expect((save as HTMLButtonElement).disabled).toBe(true);
    await userEvent.type(label, '  Restart nginx ');
    expect((save as HTMLButtonElement).disabled).toBe(true);
    await userEvent.type(within(dialog).getByPlaceholderText('Enter the command(s)...'), '  sudo systemctl restart nginx ');
    await userEvent.click(save);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(stored('conn:snippets:' + KEY)).toEqual([
      {
        id: expect.stringMatching(/^[0-9a-f-]{36}$/),
        label: 'Restart nginx',
        script: '  sudo systemctl restart nginx ',
        created_at: expect.any(String),
      },
    ]);
    expect(screen.getByText('Restart nginx')).toBeTruthy();
  });

  it('edits a snippet in place from its actions menu', async () => {
    const old = '2024-01-01T00:00:00.000Z';
    window.localStorage.setItem(
      'conn:snippets:' + KEY,
      JSON.stringify([
        { id: 'a', label: 'First', script: 'echo 1', created_at: old },
        { id: 'b', label: 'Second', script: 'echo 2', created_at: old },
      ]),
    );
    renderPanel();
    await userEvent.click(screen.getByRole('button', { name: 'Open actions for First' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Edit' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Edit Snippet')).toBeTruthy();
    const script = within(dialog).getByPlaceholderText('Enter the command(s)...');
    expect((script as HTMLInputElement).value).toBe('echo 1');
    await userEvent.clear(script);
    await userEvent.type(script, 'echo one');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Update' }));
    const [first, second] = stored('conn:snippets:' + KEY);
    expect(first).toMatchObject({ id: 'a', label: 'First', script: 'echo one' });
    expect(first.created_at).not.toBe(old);
    expect(second).toEqual({ id: 'b', label: 'Second', script: 'echo 2', created_at: old });
  });

  it.each<[string, string]>([
    ['x'.repeat(100), 'x'.repeat(100)],
    ['y'.repeat(101), 'y'.repeat(100) + '...'],
  ])('previews script %# up to 100 characters', (script, shown) => {
    window.localStorage.setItem(
      'conn:snippets:' + KEY,
      JSON.stringify([{ id: 'a', label: 'Long', script, created_at: '2024-01-01T00:00:00.000Z' }]),
    );
    renderPanel();
    expect(screen.getByText('Long').closest('li')?.querySelector('pre')?.textContent).toBe(shown);
    expect(screen.getByText('1')).toBeTruthy();
  });

  it('deletes a snippet from the menu and closes the menu', async () => {
    window.localStorage.setItem(
      'conn:snippets:' + KEY,
      JSON.stringify([{ id: 'a', label: 'Only', script: 'ls', created_at: '2024-01-01T00:00:00.000Z' }]),
    );
    renderPanel();
    await userEvent.click(screen.getByRole('button', { name: 'Open actions for Only' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(stored('conn:snippets:' + KEY)).toEqual([]);
  });

  it('copies a snippet and tells the user', async () => {
    const user = userEvent.setup();
    window.localStorage.setItem(
      'conn:snippets:' + KEY,
      JSON.stringify([{ id: 'a', label: 'Disk', script: 'df -h', created_at: '2024-01-01T00:00:00.000Z' }]),
    );
    renderPanel();
    await user.click(screen.getByRole('button', { name: 'Open actions for Disk' }));
    await user.click(screen.getByRole('menuitem', { name: 'Copy' }));
    expect(await navigator.clipboard.readText()).toBe('df -h');
    await waitFor(() =>
      expect(host.callsOf('plugin:notification|notify')).toEqual([{ title: 'Snippet', body: 'Copied to clipboard' }]),
    );
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('offers a history command saved as a snippet again to the next "Add"', async () => {
    window.localStorage.setItem('conn:history:' + KEY, JSON.stringify([{ id: '1', cmd: 'tail -f app.log', ts: 1000 }]));
    renderPanel();
    await tab('History');
    await userEvent.click(screen.getByRole('button', { name: 'Save to snippet' }));
    expect((screen.getByPlaceholderText('Enter the command(s)...') as HTMLInputElement).value).toBe('tail -f app.log');
    await userEvent.type(screen.getByPlaceholderText('e.g. Restart nginx'), 'Logs');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await tab('Snippets');
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect((screen.getByPlaceholderText('Enter the command(s)...') as HTMLInputElement).value).toBe('tail -f app.log');
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect((screen.getByPlaceholderText('Enter the command(s)...') as HTMLInputElement).value).toBe('');
  });

  it('filters the history without regard to case and clears all of it, not only the matches', async () => {
    window.localStorage.setItem(
      'conn:history:' + KEY,
      JSON.stringify([
        { id: '3', cmd: 'git status', ts: 3000 },
        { id: '2', cmd: 'ls', ts: 2000 },
        { id: '1', cmd: 'GIT log', ts: 1000 },
      ]),
    );
    renderPanel();
    await tab('History');
    await userEvent.type(screen.getByPlaceholderText('Search history...'), 'Git');
    expect(screen.getAllByRole('listitem').map((item) => item.querySelector('pre')?.textContent)).toEqual([
      'git status',
      'GIT log',
    ]);
    expect(screen.getByText('3')).toBeTruthy();
    expect(screen.getByText(new Date(3000).toLocaleString())).toBeTruthy();
    await userEvent.type(screen.getByPlaceholderText('Search history...'), 'x');
    expect(screen.getByText('No commands match your search.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(window.localStorage.getItem('conn:history:' + KEY)).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(screen.getByText('Run a few commands and they will appear here.')).toBeTruthy();
  });

  it('deletes one history entry and writes older stored forms back as {id, cmd, ts}', async () => {
    window.localStorage.setItem(
      'conn:history:' + KEY,
      JSON.stringify(['whoami', { id: 'old', command: 'uptime', timestamp: '2024-05-06T07:08:09.000Z' }]),
    );
    renderPanel();
    await tab('History');
    const whoami = screen.getByText('whoami').closest('li') as HTMLElement;
    await userEvent.click(within(whoami).getByRole('button', { name: 'Delete' }));
    expect(stored('conn:history:' + KEY)).toEqual([{ id: 'old', cmd: 'uptime', ts: Date.parse('2024-05-06T07:08:09.000Z') }]);
  });

  it('keeps notes per connection, as plain text', async () => {
    const { rerender } = renderPanel();
    await tab('Notes');
    await userEvent.type(screen.getByPlaceholderText('Add your notes here...'), 'db on 5432');
    expect(window.localStorage.getItem('conn:notes:' + KEY)).toBe('db on 5432');
    rerender(<Harness connKey="id:other" />);
    expect((screen.getByPlaceholderText('Add your notes here...') as HTMLInputElement).value).toBe('');
    await userEvent.type(screen.getByPlaceholderText('Add your notes here...'), 'x');
    rerender(<Harness connKey={KEY} />);
    expect((screen.getByPlaceholderText('Add your notes here...') as HTMLInputElement).value).toBe('db on 5432');
    await userEvent.clear(screen.getByPlaceholderText('Add your notes here...'));
    expect(window.localStorage.getItem('conn:notes:' + KEY)).toBe('');
    expect(window.localStorage.getItem('conn:notes:id:other')).toBe('x');
  });

  it('rereads its data after a restore and on another window changing history or notes', async () => {
    renderPanel();
    await tab('History');
    window.localStorage.setItem('conn:history:' + KEY, JSON.stringify([{ id: '1', cmd: 'restored', ts: 1 }]));
    act(() => void window.dispatchEvent(new Event('localStorageUpdated')));
    expect(screen.getByText('restored')).toBeTruthy();
    window.localStorage.setItem('conn:history:' + KEY, JSON.stringify([{ id: '2', cmd: 'elsewhere', ts: 2 }]));
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: 'conn:history:' + KEY })));
    expect(screen.getByText('elsewhere')).toBeTruthy();
    window.localStorage.setItem('conn:history:' + KEY, JSON.stringify([{ id: '3', cmd: 'ignored', ts: 3 }]));
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: 'conn:os:web' })));
    expect(screen.queryByText('ignored')).toBeNull();
  });

  it('shows all three tabs empty when the stored history is not valid JSON', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    window.localStorage.setItem('conn:history:' + KEY, '[{broken');
    window.localStorage.setItem('conn:notes:' + KEY, 'kept');
    window.localStorage.setItem('conn:snippets:' + KEY, JSON.stringify([{ id: 'a', label: 'L', script: 's' }]));
    renderPanel();
    expect(screen.getByText('No snippets yet. Click "Add" to create one.')).toBeTruthy();
    await tab('Notes');
    expect((screen.getByPlaceholderText('Add your notes here...') as HTMLInputElement).value).toBe('');
    expect(warn).toHaveBeenCalledWith('Error loading sidebar data:', expect.any(SyntaxError));
    expect(window.localStorage.getItem('conn:notes:' + KEY)).toBe('kept');
  });
});

describe('running stored commands', () => {
  function wired(connected: boolean) {
    const sent: string[] = [];
    const notices: string[][] = [];
    let data: PanelData | undefined;
    const capture = new CommandCapture({
      isConnected: () => connected,
      connectionStatus: () => (connected ? 'connected' : 'disconnected'),
      queueInput: (text) => void sent.push(text),
      addHistoryEntry: (command) => data?.addHistoryEntry(command),
      notifyUser: (title, body) => void notices.push([title, body]),
    });
    render(
      <Harness
        connKey={KEY}
        runInTerminal={(text) => capture.runInTerminal(text)}
        onData={(d) => (data = d)}
      />,
    );
    return { sent, notices, capture };
  }

  beforeEach(() => {
    window.localStorage.setItem('conn:history:' + KEY, JSON.stringify([{ id: '1', cmd: 'uptime', ts: 1 }]));
    window.localStorage.setItem(
      'conn:snippets:' + KEY,
      JSON.stringify([{ id: 'a', label: 'Deploy', script: 'cd /srv && ./deploy.sh\n', created_at: '2024-01-01T00:00:00.000Z' }]),
    );
  });

  it('sends a snippet and a history entry to the session without recording them again', async () => {
    const { sent, capture } = wired(true);
    await userEvent.click(screen.getByRole('button', { name: 'Paste and run in terminal' }));
    await tab('History');
    await userEvent.click(screen.getByRole('button', { name: 'Run in terminal' }));
    expect(sent).toEqual(['cd /srv && ./deploy.sh\n', 'uptime\r']);
    act(() => capture.feedOutput('me@web:~$ uptime\r\n 10:00 up\r\n'));
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    expect(stored('conn:history:' + KEY)).toEqual([{ id: '1', cmd: 'uptime', ts: 1 }]);
  });

  it('tells the user to connect first and sends nothing while disconnected', async () => {
    const { sent, notices } = wired(false);
    await userEvent.click(screen.getByRole('button', { name: 'Paste and run in terminal' }));
    expect(sent).toEqual([]);
    expect(notices).toEqual([['Terminal', 'Connect to the terminal first']]);
  });

  it('files typed commands under the connection, apart from other connections and local tabs', () => {
    const web = connKeyOf({ id: 'db' });
    const localA = connKeyOf({ id: 'local-1', host: 'localhost', port: 0 });
    const localB = connKeyOf({ id: 'local-2', host: 'localhost', port: 0 });
    const sent: string[] = [];
    const make = (key: string | null) => {
      let data: PanelData | undefined;
      render(<Harness connKey={key} open={false} onData={(d) => (data = d)} />);
      return new CommandCapture({
        isConnected: () => true,
        connectionStatus: () => 'connected',
        queueInput: (text) => void sent.push(text),
        addHistoryEntry: (command) => data?.addHistoryEntry(command),
        notifyUser: () => {},
      });
    };
    make(web).feedInput('make\r');
    make(localA).feedInput('dir\r');
    make(localB).feedInput('cls\r');
    expect(stored('conn:history:' + web)).toEqual([{ id: expect.any(String), cmd: 'make', ts: expect.any(Number) }]);
    expect(stored('conn:history:' + localA).map((e: { cmd: string }) => e.cmd)).toEqual(['dir']);
    expect(stored('conn:history:' + localB).map((e: { cmd: string }) => e.cmd)).toEqual(['cls']);
  });
});

describe('snippet actions menu position', () => {
  it.each<[number, number, number, number, { left: number; top: number }]>([
    [600, 300, 1200, 800, { left: 440, top: 308 }],
    [1190, 790, 1200, 800, { left: 1012, top: 644 }],
    [20, 0, 1200, 800, { left: 12, top: 12 }],
    [100, 100, 150, 120, { left: 12, top: 12 }],
  ])('a click at %i,%i in a %ix%i window', (x, y, width, height, expected) => {
    expect(menuPosition(x, y, width, height)).toEqual(expected);
  });
});
