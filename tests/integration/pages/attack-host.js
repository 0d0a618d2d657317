(function () {
  'use strict';
  // The host page only records what the frame sends; it forwards nothing.
  window.__attack = { done: false, report: null, messages: 0, nested: null };
  window.addEventListener('message', function (event) {
    window.__attack.messages += 1;
    if (event.data && event.data.type === 'nested-ran') window.__attack.nested = event.data.hasShell;
    if (event.data && event.data.type === 'attack-done') {
      window.__attack.done = true;
      window.__attack.report = event.data.report;
    }
  });
})();
