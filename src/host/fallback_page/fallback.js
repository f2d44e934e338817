// Shows that the bridge works even without the interface.
(function () {
  const out = document.getElementById('device-id');
  if (!window.__TARNVIK__) { out.textContent = 'no desktop host'; return; }
  window.__TARNVIK__.invoke('get_device_user_id').then(
    function (id) { out.textContent = id; },
    function (err) { out.textContent = String(err); });
})();
