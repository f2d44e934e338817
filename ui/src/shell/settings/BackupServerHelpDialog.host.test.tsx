import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import { BackupServerHelpDialog, downloadReferenceScript } from './BackupServerHelpDialog';

describe('BackupServerHelpDialog', () => {
  beforeEach(() => host.reset());

  it('copies the secret and regenerates only after confirmation', async () => {
    host.on('plugin:clipboard|write_text', () => null);
    const onRegenerate = vi.fn();
    render(<BackupServerHelpDialog open onClose={() => {}} apiSecret="s3cr3t" regenerating={false} onRegenerate={onRegenerate} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy' })));
    expect(host.callsOf('plugin:clipboard|write_text')).toEqual([{ text: 's3cr3t' }]);
    expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Regenerate' }));
    expect(onRegenerate).not.toHaveBeenCalled();
    expect(screen.getByText(/invalidates the current one/)).toBeTruthy();
    const buttons = screen.getAllByRole('button', { name: 'Regenerate' });
    fireEvent.click(buttons[buttons.length - 1]!);
    expect(onRegenerate).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/invalidates the current one/)).toBeNull();
  });

  it('shows "Generating..." and cannot copy before there is a secret', () => {
    render(<BackupServerHelpDialog open onClose={() => {}} apiSecret="" regenerating onRegenerate={() => {}} />);
    expect((screen.getByLabelText('Your API secret') as HTMLInputElement).value).toBe('Generating...');
    expect((screen.getByRole('button', { name: 'Copy' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Regenerate' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['node', 'server.js', 'CUSTOM_BACKUP_API_SECRET'],
    ['php', 'custom-backup-endpoint.php', '<?php'],
  ] as const)('the %s script downloads as %s', async (kind, fileName, marker) => {
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => (blobs.push(blob), 'blob:x'));
    URL.revokeObjectURL = vi.fn();
    const clicks: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    await downloadReferenceScript(kind);
    expect(clicks).toEqual([fileName]);
    expect(blobs[0]!.type).toBe('text/plain;charset=utf-8');
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs[0]!);
    });
    expect(text).toContain(marker);
  });
});
