(function () {
  'use strict';
  const app = { events: [], startup: window.__TEST_STARTUP__ || null, global: window.__TEST_GLOBAL__ === true };
  window.__app = app;
  if (!window.kyShell) return;
  window.kyShell.listen('test-event', function (event) { app.events.push(event.payload); });
  window.addEventListener('click', function (event) {
    window.kyShell.invoke('clicked', { x: event.clientX, y: event.clientY });
  });
})();
