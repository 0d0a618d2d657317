// The meter's notice that it may not capture: what it says for what start-up found missing, the
// step it offers, and the line each outcome of that step gives. The notice sits in the meter
// under its header, so the meter (and with it the window) grows to show it and shrinks back when
// it closes; the header stays usable meanwhile.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});

  const TEXTS = Object.freeze({
    captureRight: {
      key: 'npcapPrompt.captureRight',
      english: 'Capture is off: the meter may not read network traffic, so it shows no fights. It needs the capture right (cap_net_raw) for its program.\n\nOK allows the meter to capture: the system asks for your password, then the meter restarts.',
    },
    library: {
      key: 'npcapPrompt.library',
      english: 'Capture is off: libpcap, the packet capture library, is not installed, so the meter shows no fights.\n\nInstall it (the package libpcap0.8), then start the meter again.',
    },
  });

  const LINES = Object.freeze({
    asking: { key: 'npcapPrompt.asking', english: 'The system asks for your password…', failed: false },
    restarting: { key: 'npcapPrompt.restarting', english: 'Capture allowed. The meter restarts…', failed: false },
    refused: { key: 'npcapPrompt.refused', english: 'The password prompt was cancelled or refused. Capture stays off.', failed: true },
    failed: { key: 'npcapPrompt.failed', english: 'Capture could not be allowed: {error}', failed: true },
  });

  /**
   * What the notice says and offers for the capture status.
   * @param {*} status the reply of get_capture_status; its pcapMissing names what start-up found
   *   missing ("library" or "captureRight"); anything else reads as the capture right, the one a
   *   Linux desktop usually lacks
   * @returns {{lack: string, key: string, english: string, offersFix: boolean}} offersFix: OK runs
   *   the step that allows capture; without it OK only closes the notice
   */
  function noticeFor(status) {
    const lack = status && typeof status === 'object' && status.pcapMissing === 'library' ? 'library' : 'captureRight';
    return Object.assign({ lack, offersFix: lack === 'captureRight' }, TEXTS[lack]);
  }

  /**
   * The line the notice shows for the step's outcome.
   * @param {{state: string, reply?: *, error?: *}} outcome state "asking" while the password
   *   prompt is open; "answered" with the reply of set_run_as_admin (true: restarting; false:
   *   refused or cancelled); "failed" with the error
   * @returns {{key: string, english: string, failed: boolean, vars: object}}
   */
  function outcomeLine(outcome) {
    const o = outcome && typeof outcome === 'object' ? outcome : {};
    if (o.state === 'asking') return Object.assign({ vars: {} }, LINES.asking);
    if (o.state === 'answered' && o.reply === true) return Object.assign({ vars: {} }, LINES.restarting);
    if (o.state === 'answered') return Object.assign({ vars: {} }, LINES.refused);
    const reason = typeof o.error === 'string' ? o.error : o.error && typeof o.error.message === 'string' ? o.error.message : '';
    const error = reason.trim() !== '' ? reason : 'unknown error';
    return Object.assign({ vars: { error } }, LINES.failed);
  }

  /**
   * Shows the notice in the meter, once at a time.
   * @param {{notice: object, text: function(string, string, object=): string,
   *   allowCapture: function(): Promise<*>}} options the notice of noticeFor, the localisation, and
   *   the step that allows capture (set_run_as_admin {enabled: true})
   * @returns {HTMLElement|null} the notice, null when one shows already or there is no page yet
   */
  function show(options) {
    const { notice, text, allowCapture } = options;
    if (!document.body || document.querySelector('.kyConfirm')) return null;
    const box = document.createElement('div');
    box.className = 'kyConfirm captureNotice';
    box.setAttribute('role', 'alertdialog');
    box.setAttribute('data-no-drag', '');
    box.setAttribute('data-lack', notice.lack);
    Object.assign(box.style, {
      margin: '4px 6px 6px', padding: '8px 10px', background: '#1d2030', color: '#e8e8ee', border: '1px solid #5a6080', borderRadius: '6px',
      font: '12px/1.4 system-ui, sans-serif', whiteSpace: 'pre-wrap', overflowWrap: 'anywhere', boxSizing: 'border-box', flex: '0 0 auto',
    });
    const message = document.createElement('div');
    message.className = 'kyConfirmText';
    message.textContent = text(notice.key, notice.english);
    const line = document.createElement('div');
    line.className = 'kyConfirmLine';
    line.hidden = true;
    Object.assign(line.style, { marginTop: '6px' });
    const buttons = document.createElement('div');
    Object.assign(buttons.style, { display: 'flex', justifyContent: 'flex-end', gap: '8px', marginTop: '8px' });

    function close() {
      document.removeEventListener('keydown', onKey, true);
      box.remove();
    }
    function onKey(event) {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      close();
    }
    function say(outcome) {
      const shown = outcomeLine(outcome);
      line.textContent = text(shown.key, shown.english, shown.vars);
      line.style.color = shown.failed ? '#ff9aa8' : '#a8d8ff';
      line.hidden = false;
    }

    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'kyConfirmCancel';
    cancel.textContent = text('npcapPrompt.cancel', 'Cancel');
    cancel.addEventListener('click', close);
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'kyConfirmOk';
    ok.textContent = text('npcapPrompt.ok', 'OK');
    ok.addEventListener('click', () => {
      if (!notice.offersFix) {
        close();
        return;
      }
      ok.disabled = true;
      say({ state: 'asking' });
      Promise.resolve()
        .then(() => allowCapture())
        .then(
          (reply) => say({ state: 'answered', reply }),
          (error) => say({ state: 'failed', error })
        )
        .then(() => {
          ok.disabled = false;
        });
    });
    if (notice.offersFix) buttons.append(cancel, ok);
    else buttons.append(ok);
    box.append(message, line, buttons);

    const meter = document.querySelector('.meter');
    const header = meter ? meter.querySelector('.header') : null;
    if (header && header.parentElement === meter) header.after(box);
    else if (meter) meter.prepend(box);
    else document.body.appendChild(box);
    document.addEventListener('keydown', onKey, true);
    return box;
  }

  ky.captureNotice = Object.freeze({ noticeFor, outcomeLine, show });
})();
