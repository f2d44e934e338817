// Buttons that call real commands; each writes its outcome into #out as
// "ok:<json>" or "err:<json>".
(function () {
  const out = document.getElementById('out');
  function show(promise) {
    out.textContent = 'pending';
    promise.then(
      function (v) { out.textContent = 'ok:' + JSON.stringify(v); },
      function (e) { out.textContent = 'err:' + JSON.stringify(e); });
  }
  const t = window.__TARNVIK__;
  document.getElementById('device-id').addEventListener('click', function () {
    show(t.invoke('get_device_user_id'));
  });
  document.getElementById('unknown').addEventListener('click', function () {
    show(t.invoke('nope', {}));
  });
  document.getElementById('version').addEventListener('click', function () {
    show(t.invoke('plugin:app|version'));
  });
})();
