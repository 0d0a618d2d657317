// What the page bridge shows by itself, without the page application: the error bar of a tool
// window, which shows a page error even when the application failed to start, and a question
// asked inside the page.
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

  // The question is asked inside the page: a script dialog would stop the page,
  // and with it the meter's updates, until it is answered.
  function confirmInPage(question, onConfirm) {
    if (!document.body || document.querySelector('.kyConfirm')) return;
    const box = document.createElement('div');
    box.className = 'kyConfirm';
    box.setAttribute('role', 'alertdialog');
    Object.assign(box.style, {
      position: 'fixed', left: '8px', right: '8px', top: '8px', zIndex: '99998', padding: '10px 12px',
      background: '#1d2030', color: '#e8e8ee', border: '1px solid #5a6080', borderRadius: '6px',
      font: '13px/1.4 system-ui, sans-serif', whiteSpace: 'pre-wrap', boxSizing: 'border-box',
    });
    const text = document.createElement('div');
    text.textContent = question;
    const buttons = document.createElement('div');
    Object.assign(buttons.style, { display: 'flex', justifyContent: 'flex-end', gap: '8px', marginTop: '8px' });
    for (const [label, confirmed] of [['Cancel', false], ['OK', true]]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.className = confirmed ? 'kyConfirmOk' : 'kyConfirmCancel';
      button.addEventListener('click', () => {
        box.remove();
        if (confirmed) onConfirm();
      });
      buttons.appendChild(button);
    }
    box.append(text, buttons);
    document.body.appendChild(box);
  }

  ky.pageNotices = Object.freeze({ showPageError, confirmInPage });
})();
