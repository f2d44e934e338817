import { describe, expect, it } from 'vitest';
import { isAuthError } from './authError';

describe('isAuthError', () => {
  it.each([
    // Back-end texts of a refused login.
    ['Authentication failed: invalid credentials', true],
    ['Password authentication failed: Access denied', true],
    ['Keyboard-interactive authentication failed: x', true],
    ['Key authentication failed: server rejected the key', true],
    ['Private key required for key authentication', true],
    ['Password or private key required', true],
    ['Key preparation failed: unsupported format', true],
    ['Failed to decode private key: bad passphrase', true],
    ['PERMISSION DENIED (publickey)', true],
    ['Incorrect something', true],
    // Network failures are retried.
    ['Host is unreachable: connection timed out', false],
    ['SSH connection failed: Connection refused', false],
    ['Host key for h:22 changed. Connection refused.', false],
    ['SSH connection failed: Connection reset by peer', false],
    ['Failed to send data: broken pipe', false],
    ['Socket error: EOF', false],
    ['Could not resolve hostname', false],
    ['No internet connection.', false],
    ['handshake failed while sending password', false],
    ['password prompt timed out', false],
    // Neither list.
    ['Local session not found: 1', false],
    ['Connection failed', false],
    ['', false],
  ])('%j → %s', (text, expected) => {
    expect(isAuthError(text)).toBe(expected);
  });

  it('an absent text is not an authentication error', () => {
    expect(isAuthError(null)).toBe(false);
    expect(isAuthError(undefined)).toBe(false);
  });
});
