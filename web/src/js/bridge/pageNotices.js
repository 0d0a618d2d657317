// What the page bridge shows by itself, without the page application: the error bar of a tool
// window, which shows a page error even when the application failed to start.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});

  let errorBar = null;

  function errorBarElement() {
    if (errorBar && errorBar.isConnected) return errorBar;
    const bar = document.createElement('div');
    bar.className = 'kyErrorBar';
    Object.assign(bar.style, {
      position: 'fixed', left: '0', right: '0', bottom: '0', zIndex: '99999', padding: '8px 12px',
      background: '#4a1220', color: '#ffd9df', borderTop: '1px solid #ff5f7a',
      font: '12px/1.4 monospace', whiteSpace: 'pre-wrap', overflowWrap: 'anywhere',
      maxHeight: '40vh', overflowY: 'auto', boxSizing: 'border-box',
    });
    (document.body || document.documentElement).appendChild(bar);
    errorBar = bar;
    return bar;
  }

  function showPageError(event) {
    const message = event && event.message !== undefined ? String(event.message) : 'Unknown error';
    const where = [event && event.filename, event && event.lineno, event && event.colno].map((part) => (part === undefined || part === null ? '' : String(part))).join(':');
    const entry = document.createElement('div');
    entry.textContent = message + '\n    at ' + where + '\n';
    errorBarElement().appendChild(entry);
  }

  ky.pageNotices = Object.freeze({ showPageError });
})();
