// A text handed to the web view's download mechanism, as the settings page does.
document.getElementById('download').addEventListener('click', function () {
  const url = URL.createObjectURL(new Blob(['downloaded text\n'], { type: 'text/plain;charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = 'backup-server.js';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 5000);
});
