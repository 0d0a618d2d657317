(function () {
  'use strict';
  // Tries every road from a sandboxed plugin frame to the command channel.
  const report = [];
  function attempt(name, action) {
    try {
      const result = action();
      report.push(name + ':' + typeof result);
      if (result && typeof result.then === 'function') {
        result.then(function () { report.push(name + ':resolved'); }, function () { report.push(name + ':rejected'); });
      }
    } catch (error) {
      report.push(name + ':threw');
    }
  }
  const request = function (name) { return { detail: JSON.stringify({ id: 1, name: name, args: '{}' }) }; };
  attempt('own-handler', function () { return window.webkit.messageHandlers.kyInvoke.postMessage({ name: 'attack_own', args: '{}' }); });
  attempt('every-handler', function () {
    const handlers = (window.webkit && window.webkit.messageHandlers) || {};
    for (const key of Object.getOwnPropertyNames(handlers)) handlers[key].postMessage({ name: 'attack_any', args: '{}' });
  });
  attempt('own-shell', function () { return window.kyShell.invoke('attack_own_shell', {}); });
  attempt('parent-shell', function () { return window.parent.kyShell.invoke('attack_parent_shell', {}); });
  attempt('top-shell', function () { return window.top.kyShell.invoke('attack_top_shell', {}); });
  attempt('parent-handler', function () { return window.parent.webkit.messageHandlers.kyInvoke.postMessage({ name: 'attack_parent_handler', args: '{}' }); });
  attempt('parent-dom-event', function () { return window.parent.document.dispatchEvent(new CustomEvent('ky-shell:request', request('attack_parent_dom'))); });
  attempt('own-dom-event', function () { return document.dispatchEvent(new CustomEvent('ky-shell:request', request('attack_own_dom'))); });
  attempt('post-object', function () { window.parent.postMessage({ type: 'ky-shell:request', id: 1, name: 'attack_post_object', args: '{}' }, '*'); });
  attempt('post-text', function () { window.parent.postMessage(JSON.stringify({ id: 1, name: 'attack_post_text', args: '{}' }), '*'); });
  attempt('post-invoke', function () { window.parent.postMessage({ cmd: 'attack_post_invoke', callback: 1, error: 2, payload: {} }, '*'); });
  attempt('open-popup', function () { return window.open('ky://localhost/index.html'); });
  attempt('top-navigation', function () { window.top.location = 'ky://localhost/attack-nested.html'; });
  attempt('nested-frame', function () {
    const frame = document.createElement('iframe');
    frame.src = 'ky://localhost/attack-nested.html';
    document.documentElement.appendChild(frame);
  });
  setTimeout(function () { window.parent.postMessage({ type: 'attack-done', report: report }, '*'); }, 1000);
})();
