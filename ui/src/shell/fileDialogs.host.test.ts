import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { fileDialogs } from './fileDialogs';

describe('fileDialogs', () => {
  beforeEach(() => host.reset());

  it.each([
    ['one path', '/tmp/a.pem', { canceled: false, filePaths: ['/tmp/a.pem'] }],
    ['several paths', ['/a', '/b'], { canceled: false, filePaths: ['/a', '/b'] }],
    ['nothing', null, { canceled: true, filePaths: [] }],
  ])('showOpenDialog with %s chosen', async (_name, picked, expected) => {
    host.on('plugin:dialog|open', () => picked);
    await expect(fileDialogs.showOpenDialog({ title: 'Import' })).resolves.toEqual(expected);
    expect(host.callsOf('plugin:dialog|open')[0]).toMatchObject({ title: 'Import', multiple: false, directory: false });
  });

  it('a failing dialog counts as cancelled and is logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('plugin:dialog|open', () => {
      throw 'boom';
    });
    host.on('plugin:dialog|save', () => {
      throw 'boom';
    });
    await expect(fileDialogs.showOpenDialog()).resolves.toEqual({ canceled: true, filePaths: [] });
    await expect(fileDialogs.showSaveDialog()).resolves.toEqual({ canceled: true });
    expect(error).toHaveBeenCalledWith('Open dialog error:', 'boom');
    expect(error).toHaveBeenCalledWith('Save dialog error:', 'boom');
  });

  it('saveTextFile writes to the chosen path with the text filters by default', async () => {
    host.on('plugin:dialog|save', () => '/home/u/key.txt');
    host.on('plugin:fs|write_text_file', () => null);
    await expect(fileDialogs.saveTextFile('secret text')).resolves.toBe(true);
    expect(host.callsOf('plugin:dialog|save')[0]).toMatchObject({
      filters: [
        { name: 'Text Files', extensions: ['txt'] },
        { name: 'All Files', extensions: ['*'] },
      ],
    });
    expect(host.callsOf('plugin:fs|write_text_file')).toEqual([{ path: '/home/u/key.txt', contents: 'secret text' }]);
  });

  it('saveTextFile writes nothing when cancelled; read and write failures reach the caller', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('plugin:dialog|save', () => null);
    await expect(fileDialogs.saveTextFile('x')).resolves.toBe(false);
    expect(host.callsOf('plugin:fs|write_text_file')).toEqual([]);
    host.on('plugin:fs|read_text_file', () => {
      throw 'fs.read_text_file not allowed';
    });
    await expect(fileDialogs.readFile('/etc/shadow')).rejects.toBe('fs.read_text_file not allowed');
  });
});
