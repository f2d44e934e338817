// Tells a login refusal from a network failure in a connect error text, so
// the reconnect loop gives up at once on the first and keeps trying on the
// second. Network words win: "password prompt timed out" is a network error.

const NETWORK_WORDS = [
  'timed out',
  'timeout',
  'connection refused',
  'connection reset',
  'broken pipe',
  'network',
  'unreachable',
  'no route',
  'temporarily',
  'transport',
  'read error',
  'write error',
  'handshake',
  'eof',
  'dns',
  'resolve',
  'getaddrinfo',
];

const AUTH_WORDS = [
  'authentication',
  'auth failed',
  'authenticate',
  'password',
  'permission denied',
  'access denied',
  'key preparation',
  'key authentication',
  'private key',
  'passphrase',
  'publickey',
  'unable to authenticate',
  'invalid key',
  'incorrect',
];

export function isAuthError(text: string | null | undefined): boolean {
  if (!text) return false;
  const lower = text.toLowerCase();
  if (NETWORK_WORDS.some((word) => lower.includes(word))) return false;
  return AUTH_WORDS.some((word) => lower.includes(word));
}
