/*
 * Holds the page script and the short function body that hands it events. Calls go out through
 * `invoke`, which posts the arguments as JSON text and settles its promise from the answer's first
 * character: `1[2]` resolves with [2], `0"no"` rejects with "no". Events come in through
 * `deliver`, which parses each payload and passes it to the handlers that `listen` stored under
 * the event name, going on past a bad payload or a throwing handler. Both directions rest on the
 * message channel: without it neither global is defined.
 */
#include "host_core/bridge_script.hpp"

namespace tarnvik::host {

namespace {

// Answers come back as text: "1" + result JSON, or "0" + error JSON. The
// page's promise resolves with the parsed result or rejects with the parsed
// error value (a plain string for our commands).
constexpr std::string_view kBridgeScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TARNVIK__')) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.tarnvik;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  function invoke(cmd, args) {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    if (text === undefined) text = 'null';
    return post({ k: 'invoke', c: String(cmd), a: text }).then(function (answer) {
      const value = JSON.parse(answer.slice(1));
      if (answer.charAt(0) === '1') return value;
      throw value;
    });
  }

  function listen(event, handler) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = { handler: handler };
    set.add(entry);
    return function unlisten() {
      const current = listeners.get(name);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) listeners.delete(name);
    };
  }

  function ackData(sessionId, bytes) {
    const n = Number(bytes);
    if (!(n > 0)) return;
    post({ k: 'ack', s: String(sessionId), b: Math.floor(n) }).catch(function () {});
  }

  function deliver(names, payloads, count) {
    for (let i = 0; i < count; i++) {
      const set = listeners.get(names[i]);
      if (!set) continue;
      let payload;
      try {
        payload = JSON.parse(payloads[i]);
      } catch (e) {
        console.error('tarnvik: bad event payload for ' + names[i], e);
        continue;
      }
      for (const entry of Array.from(set)) {
        try {
          entry.handler(payload);
        } catch (e) {
          console.error(e);
        }
      }
    }
  }

  const hidden = { configurable: false, enumerable: false, writable: false };
  Object.defineProperty(window, '__TARNVIK_IPC__',
      Object.assign({ value: Object.freeze({ deliver: deliver }) }, hidden));
  Object.defineProperty(window, '__TARNVIK__',
      Object.assign({ value: Object.freeze({ invoke: invoke, listen: listen, ackData: ackData }) }, hidden));

  if (window === window.top) {
    const ready = function () { post({ k: 'ready' }).catch(function () {}); };
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', ready, { once: true });
    } else {
      ready();
    }
  }
})();
)JS";

// The check for `ipc` matters because the script returns early, leaving that global undefined,
// when the message channel is missing. `count` is returned either way, so the result does not tell
// whether a handler ran. With a count of 2, `deliver` reads keys 0 and 1 of both objects.
constexpr std::string_view kDeliveryBody =
    "const ipc = window.__TARNVIK_IPC__; if (ipc) ipc.deliver(names, payloads, count); return count;";

}  // namespace

// The view refers to a literal with static storage, so it stays valid for the whole run.
std::string_view bridge_script() { return kBridgeScript; }

std::string_view event_delivery_body() { return kDeliveryBody; }

}  // namespace tarnvik::host
