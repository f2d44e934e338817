import { describe, expect, it } from 'vitest';
import { buildDefines } from './buildDefines';

const env = {
  TARNVIK_WEB_SERVICE_HOST: '  tarnvik.example ',
  AUTO_TERMINAL_HOST: '127.0.0.1',
  AUTO_TERMINAL_USER: 'dev',
  AUTO_TERMINAL_PASSWORD: 'hunter2',
};

describe('buildDefines', () => {
  it('a release build never carries the auto-connect settings', () => {
    const defines = buildDefines('production', env, '0.1.7');
    expect(JSON.stringify(defines)).not.toContain('hunter2');
    expect(defines.__AUTO_TERMINAL_PASSWORD__).toBe('""');
    expect(defines.__AUTO_TERMINAL_HOST__).toBe('""');
  });

  it('a development build carries them; the about page comes from the trimmed web-service host in both', () => {
    const dev = buildDefines('development', env, '0.1.7');
    expect(dev.__AUTO_TERMINAL_PASSWORD__).toBe('"hunter2"');
    expect(dev.__ABOUT_PAGE__).toBe('"https://tarnvik.example/wp-json/tarnvik/v1/about"');
    expect(buildDefines('production', env, '0.1.7').__ABOUT_PAGE__).toBe(dev.__ABOUT_PAGE__);
    expect(buildDefines('production', {}, '0.1.7')).toMatchObject({ __ABOUT_PAGE__: '""', __APP_VERSION__: '"0.1.7"' });
    expect(buildDefines('production', { TARNVIK_WEB_SERVICE_HOST: ' ' }, '0.1.7').__ABOUT_PAGE__).toBe('""');
  });
});
