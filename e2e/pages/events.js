// Listens from the first moment of the page: every "e2e-event" payload is
// kept in window.__received.
window.__received = [];
window.__TARNVIK__.listen('e2e-event', function (payload) { window.__received.push(payload); });
