// Tries what the content policy must refuse: an inline script added at run
// time and a script from the loopback test server (port in ?port=).
window.__violations = [];
document.addEventListener('securitypolicyviolation', function (e) {
  window.__violations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
});
window.__tryBlocked = function () {
  const inline = document.createElement('script');
  inline.textContent = 'window.__dynamicInlineRan = true;';
  document.head.appendChild(inline);
  const port = new URLSearchParams(location.search).get('port');
  if (port) {
    const remote = document.createElement('script');
    remote.src = 'http://127.0.0.1:' + port + '/evil.js';
    document.head.appendChild(remote);
  }
};
