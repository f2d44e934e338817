// The host the built interface sees in headless Chromium (bench/memory): it
// answers the page's commands as a fresh data folder would and gives each
// local shell tab the output the app's tabs get (`seq 1 LINES` and a prompt).
// It then opens the tabs itself, as the benchmark does in the app, and
// reports through GET /__bench/... on the server that serves the page (and
// waits there for the benchmark to let it open them).
(function () {
  'use strict';
  const q = new URLSearchParams(location.search);
  const tabs = Number(q.get('tabs') || 0);
  const lines = Number(q.get('lines') || 10000);
  const listeners = new Map();
  let sessions = 0;
  let filled = 0;

  const output = (() => {
    const parts = [];
    for (let i = 1; i <= lines; i++) parts.push(i + '\r\n');
    return parts.join('') + 'bench$ ';
  })();

  function emit(event, payload) {
    for (const handler of Array.from(listeners.get(event) || [])) handler(payload);
  }

  function fill(sessionId) {
    // In 64 KiB events, as the host batches them.
    for (let at = 0; at < output.length; at += 65536) {
      emit('terminal-data', { session_id: sessionId, data: output.slice(at, at + 65536) });
    }
    filled++;
  }

  const LISTS = new Set(['storage_load_connections', 'storage_load_keychain', 'storage_load_port_forwards',
    'port_forward_list_running', 'ssh_list_sessions']);

  function invoke(cmd) {
    if (LISTS.has(cmd)) return Promise.resolve([]);
    if (cmd === 'local_connect') {
      const id = 'bench-' + ++sessions;
      setTimeout(() => fill(id), 0);
      return Promise.resolve(id);
    }
    return Promise.resolve(null);
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  Object.defineProperty(window, '__TARNVIK__', {
    value: Object.freeze({ invoke, listen, ackData() {} }),
  });

  const report = (what) => fetch('/__bench/' + what).catch(() => {});
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const shownRows = () => {
    const shown = (t) => t.getClientRects().length > 0 && getComputedStyle(t).visibility !== 'hidden';
    const term = [...document.querySelectorAll('.xterm')].find(shown);
    return term ? [...term.querySelectorAll('.xterm-rows > div')].map((r) => r.textContent.trim()) : [];
  };

  async function openTabs() {
    while (!button('Local Terminal')) await sleep(50);
    report('ready');
    // The benchmark measures the idle interface first, then answers 200 here.
    while ((await fetch('/__bench/start').catch(() => null))?.status !== 200) await sleep(200);
    for (let tab = 1; tab <= tabs; tab++) {
      button('Local Terminal').click();
      while (filled < tab || !shownRows().includes(String(lines))) await sleep(50);
    }
    report('filled');
  }

  window.addEventListener('load', () => void openTabs());
})();
