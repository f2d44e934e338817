// A title-bar drag region: a press starts moving the window.
document.getElementById('drag').addEventListener('mousedown', function (e) {
  if (e.button !== 0) return;
  window.__TARNVIK__.invoke('plugin:window|start_dragging').catch(function () {});
});
