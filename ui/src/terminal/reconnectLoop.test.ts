import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ReconnectLoop, type ConnectResult } from './reconnectLoop';

type Outcome = ConnectResult | { slowMs: number; result: ConnectResult };

function harness(outcomes: Outcome[], fallback: ConnectResult = { ok: false, error: 'Host is unreachable: connection timed out' }) {
  const start = Date.now();
  const events: string[] = [];
  const at = () => ((Date.now() - start) / 1000).toFixed(1);
  const host = {
    allowed: true,
    offline: false,
    mayAttempt: () => host.allowed,
    isOffline: () => host.offline,
    attempt: vi.fn(async (): Promise<ConnectResult> => {
      events.push(`attempt ${at()}`);
      const next = outcomes.shift() ?? fallback;
      if ('slowMs' in next) {
        await new Promise((resolve) => setTimeout(resolve, next.slowMs));
        return next.result;
      }
      return next;
    }),
    waiting: vi.fn(),
    giveUp: vi.fn((message: string) => events.push(`give up ${at()}: ${message}`)),
  };
  return { host, events, loop: new ReconnectLoop(host) };
}

describe('ReconnectLoop', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, Outcome[], string[]]>([
    [
      'a server that stays away',
      [],
      ['attempt 0.5', 'attempt 2.5', 'attempt 4.5', 'attempt 6.5', 'give up 6.5: This session is disconnected.'],
    ],
    ['a server that comes back', [{ ok: false, error: 'SSH connection failed: Connection refused' }, { ok: true }], ['attempt 0.5', 'attempt 2.5']],
    [
      'a refused login stops at once, the prefix standing twice',
      [{ ok: false, error: 'Authentication failed: invalid credentials' }],
      ['attempt 0.5', 'give up 0.5: Authentication failed: Authentication failed: invalid credentials.'],
    ],
    [
      'an auth failure without text',
      [{ ok: false, error: 'Password or private key required' }],
      ['attempt 0.5', 'give up 0.5: Authentication failed: Password or private key required.'],
    ],
    [
      'a changed host key is retried until the deadline',
      Array.from({ length: 4 }, () => ({ ok: false as const, error: 'The host key of h:22 has changed. Connection refused.' })),
      ['attempt 0.5', 'attempt 2.5', 'attempt 4.5', 'attempt 6.5', 'give up 6.5: This session is disconnected.'],
    ],
    [
      'an attempt begun before the deadline runs to its end',
      [{ ok: false }, { slowMs: 30000, result: { ok: false, error: 'Host is unreachable: connection timed out' } }],
      ['attempt 0.5', 'attempt 2.5', 'give up 32.5: This session is disconnected.'],
    ],
    ['a slow attempt that succeeds keeps the session', [{ slowMs: 9000, result: { ok: true } }], ['attempt 0.5']],
  ])('%s', async (_name, outcomes, expected) => {
    const { loop, events, host } = harness(outcomes);
    loop.start();
    await vi.advanceTimersByTimeAsync(60000);
    expect(events).toEqual(expected);
    expect(loop.isActive).toBe(false);
    expect(host.attempt).toHaveBeenCalledTimes(events.filter((e) => e.startsWith('attempt')).length);
  });

  it('a failure without any text is retried', async () => {
    const { loop, events } = harness([{ ok: false }, { ok: true }]);
    loop.start();
    await vi.advanceTimersByTimeAsync(60000);
    expect(events).toEqual(['attempt 0.5', 'attempt 2.5']);
  });

  it('offline attempts count as network failures without calling connect', async () => {
    const { loop, events, host } = harness([]);
    host.offline = true;
    loop.start();
    await vi.advanceTimersByTimeAsync(60000);
    expect(host.attempt).not.toHaveBeenCalled();
    expect(events).toEqual(['give up 6.5: This session is disconnected.']);
  });

  it('runs one loop at a time', async () => {
    const { loop, events } = harness([]);
    loop.start();
    await vi.advanceTimersByTimeAsync(1000);
    loop.start();
    await vi.advanceTimersByTimeAsync(60000);
    expect(events.filter((e) => e.startsWith('attempt'))).toHaveLength(4);
  });

  it('stop during a pending wait or a running attempt ends the loop quietly', async () => {
    const { loop, events, host } = harness([{ slowMs: 1000, result: { ok: false, error: 'timed out' } }]);
    loop.start();
    await vi.advanceTimersByTimeAsync(1000); // attempt 1 is running
    loop.stop();
    await vi.advanceTimersByTimeAsync(60000);
    expect(events).toEqual(['attempt 0.5']);
    expect(host.waiting).toHaveBeenCalledTimes(1);
  });

  it('an attempt finds the view closed and stops', async () => {
    const { loop, host } = harness([]);
    loop.start();
    host.allowed = false;
    await vi.advanceTimersByTimeAsync(60000);
    expect(host.attempt).not.toHaveBeenCalled();
    expect(host.giveUp).not.toHaveBeenCalled();
    expect(loop.isActive).toBe(false);
  });

  it('a loss after a success gets a fresh time limit', async () => {
    const { loop, events } = harness([{ ok: true }]);
    loop.start();
    await vi.advanceTimersByTimeAsync(20000);
    loop.start();
    await vi.advanceTimersByTimeAsync(60000);
    expect(events.slice(1)).toEqual(['attempt 20.5', 'attempt 22.5', 'attempt 24.5', 'attempt 26.5', 'give up 26.5: This session is disconnected.']);
  });
});
