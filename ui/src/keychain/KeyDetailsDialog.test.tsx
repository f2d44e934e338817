import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KeyDetailsDialog } from './KeyDetailsDialog';
import type { SSHKey } from '../shell/records';

const PEM = '-----BEGIN OPENSSH PRIVATE KEY-----\nsecret body line\n-----END OPENSSH PRIVATE KEY-----';
const MASKED = `-----BEGIN OPENSSH PRIVATE KEY-----\n${'*'.repeat(64)}\n${'*'.repeat(64)}\n...\n-----END OPENSSH PRIVATE KEY-----`;
const PUBLIC = 'ssh-ed25519 AAAAC3 me@host';
const HIDDEN_NOTE = 'Private key content is hidden for security. Click the eye icon to reveal.';

const key = (fields: Partial<SSHKey>): SSHKey => ({ id: 'k', name: 'work', created_at: '2024-01-02T03:04:05.000Z', ...fields });

const bundle = key({
  key_type: 'bundle',
  algorithm: 'Ed25519',
  private_content: PEM,
  public_content: PUBLIC,
  certificate_content: '',
  private_fingerprint: 'SHA256:0a:0b:0c:0d',
  public_fingerprint: '',
  passphrase: 'pw',
  description: 'deploy keys',
});

let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  writeText = vi.fn(() => Promise.resolve());
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
});
afterEach(() => vi.useRealTimers());

function show(keyData: SSHKey, open = true) {
  return render(<KeyDetailsDialog open={open} onClose={() => {}} keyData={keyData} />);
}

const dialog = () => within(screen.getByRole('dialog'));
const textOf = (label: string) => (dialog().getByRole('textbox', { name: label }) as HTMLTextAreaElement).value;
const click = (element: HTMLElement) => act(async () => fireEvent.click(element));

describe('KeyDetailsDialog', () => {
  it('a bundle shows its facts, one section per part with text, and the private part masked', async () => {
    show(bundle);
    const title = screen.getByRole('heading', { level: 3 }).textContent;
    expect(title).toContain('work');
    expect(title).toContain('bundle');
    expect(title).toContain('Security: High');
    const info = within(dialog().getByRole('region', { name: 'Key Information' }));
    expect(info.getByText('Protected').nextSibling?.textContent).toBe('Yes (Passphrase)');
    expect(info.getByText('Description').nextSibling?.textContent).toBe('deploy keys');
    expect(dialog().queryByRole('region', { name: 'Certificate' })).toBeNull();
    expect(dialog().queryByRole('region', { name: 'Key Content' })).toBeNull();

    expect(textOf('Private Key Content')).toBe(MASKED);
    expect(dialog().getByText(HIDDEN_NOTE)).toBeTruthy();
    expect(textOf('Public Key Content')).toBe(PUBLIC);
    // A part's fingerprint line appears only when it has one.
    expect(dialog().getByRole('button', { name: 'Private Key fingerprint' })).toBeTruthy();
    expect(dialog().queryByRole('button', { name: 'Public Key fingerprint' })).toBeNull();

    await click(dialog().getByRole('button', { name: 'Reveal private key' }));
    expect(textOf('Private Key Content')).toBe(PEM);
    expect(dialog().queryByText(HIDDEN_NOTE)).toBeNull();
  });

  it('the reveal switch keeps its position from one opening to the next', async () => {
    const view = show(bundle);
    await click(dialog().getByRole('button', { name: 'Reveal private key' }));
    view.rerender(<KeyDetailsDialog open={false} onClose={() => {}} keyData={null} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    view.rerender(<KeyDetailsDialog open onClose={() => {}} keyData={bundle} />);
    expect(textOf('Private Key Content')).toBe(PEM);
  });

  it.each([
    ['a private key is masked', 'private', PEM, MASKED, true],
    ['a public key is not', 'public', PEM, PEM, false],
    ['two lines are shown even while hidden', 'private', 'line one\nline two', 'line one\nline two', true],
  ])('%s', (_name, kind, content, shown, hasEye) => {
    show(key({ key_type: kind, content, fingerprint: 'SHA256:01:02:03:04' }));
    expect(textOf('Key Content')).toBe(shown);
    expect(dialog().queryAllByRole('button', { name: 'Reveal private key' })).toHaveLength(hasEye ? 1 : 0);
    expect(dialog().getByRole('region', { name: 'Fingerprint' }).textContent).toContain('SHA256:01:02:03:04');
  });

  it.each([
    ['private, no passphrase, DSA', key({ key_type: 'private', algorithm: 'DSA' }), 'Low', [
      'Consider adding a passphrase to protect your private key.',
      'DSA keys are considered insecure. Consider using Ed25519 or ECDSA instead.',
    ]],
    ['bundle with a private part and a passphrase, RSA', key({ key_type: 'bundle', private_content: PEM, passphrase: 'x', algorithm: 'RSA' }), 'Medium', [
      'For better security, consider using Ed25519 keys for new connections.',
    ]],
    ['bundle with a private part, no passphrase', key({ key_type: 'bundle', private_content: PEM, algorithm: 'ECDSA' }), 'High', [
      'Consider adding a passphrase to protect your private key.',
    ]],
    ['public Ed25519', key({ key_type: 'public', content: PUBLIC, algorithm: 'Ed25519' }), 'High', [
      'Ed25519 provides excellent security and performance.',
    ]],
    ['certificate without algorithm', key({ key_type: 'certificate', content: 'x' }), 'Unknown', []],
  ])('recommendations: %s', (_name, keyData, level, advice) => {
    show(keyData);
    expect(screen.getByRole('heading', { level: 3 }).textContent).toContain('Security: ' + level);
    const section = dialog().getByRole('region', { name: 'Security Recommendations' });
    expect([...section.querySelectorAll('.alert')].map((node) => node.textContent)).toEqual(advice);
  });

  it('copying puts the text on the clipboard and says so for two seconds', async () => {
    show(bundle);
    vi.useFakeTimers();
    await click(dialog().getByRole('button', { name: 'Private Key content' }));
    expect(writeText).toHaveBeenCalledWith(PEM);
    expect(dialog().getByRole('status').textContent).toBe('Private Key content copied to clipboard!');
    await click(dialog().getByRole('button', { name: 'Private Key fingerprint' }));
    expect(writeText).toHaveBeenLastCalledWith('SHA256:0a:0b:0c:0d');
    await act(async () => vi.advanceTimersByTime(1999));
    expect(dialog().getByRole('status').textContent).toBe('Private Key fingerprint copied to clipboard!');
    await act(async () => vi.advanceTimersByTime(1));
    expect(dialog().queryByRole('status')).toBeNull();
  });

  it('a refused clipboard write shows "Failed to copy"', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    writeText.mockImplementation(() => Promise.reject(new Error('denied')));
    show(key({ key_type: 'public', content: PUBLIC }));
    await click(dialog().getByRole('button', { name: 'Key content' }));
    expect(dialog().getByRole('status').textContent).toBe('Failed to copy');
    expect(error).toHaveBeenCalledWith('Failed to copy:', new Error('denied'));
  });
});
