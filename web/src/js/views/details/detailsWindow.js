// The Details view as a window of its own: the numbered requests the meter sends it (a row, or a
// saved fight by id), the monitor badge after a placement, the close button, and the reopening
// of the live view while nothing shows.
// createDetailsWindow({parts, isOpen, openView, openHistoryFight}) -> {enter(), applyRequest(payload)}:
//   enter() starts the window mode once; applyRequest answers false until it has started
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isNumber, isObject, numberOr0 } = details.format;
  const { element, hostCall, nextFrame, pageText, REOPEN_CHECK_MS, requestStep } = details.controllerRules;

  /**
   * @param {{parts: object, isOpen: function(): boolean, openView: function(?object, object): void,
   *   openHistoryFight: function(object): void}} hooks the controller's steps
   * @returns {{enter: function(): Promise<void>, applyRequest: function(object): Promise<boolean>}}
   */
  function createDetailsWindow({ parts, isOpen, openView, openHistoryFight }) {
    let windowMode = null;

    function applyRequest(payload) {
      const step = requestStep(windowMode.lastSeq, payload);
      if (!step.apply) return Promise.resolve(false);
      windowMode.lastSeq = step.seq;
      windowMode.applying += 1;
      const finish = () => {
        windowMode.applying -= 1;
      };
      let work;
      if (payload.kind === 'fight') {
        work = Promise.resolve(hostCall('getFightDetails', payload.fightId)).then((text) => {
          let record = text;
          if (typeof record === 'string') {
            try {
              record = JSON.parse(record);
            } catch (error) {
              record = null;
            }
          }
          if (!isObject(record)) {
            openView(null, { force: true, pin: true, defaultTargetAll: true });
            return;
          }
          openHistoryFight(record);
        });
      } else {
        work = Promise.resolve().then(() =>
          openView(isObject(payload.row) ? payload.row : null, {
            force: true,
            pin: true,
            defaultTargetAll: payload.defaultTargetAll === true,
            defaultTargetId: payload.defaultTargetId,
          })
        );
      }
      return work.then(
        () => {
          finish();
          return true;
        },
        (error) => {
          finish();
          console.error('[Kyrdane] Details request failed:', error);
          return false;
        }
      );
    }

    function showPlacedBadge(payload) {
      if (!isObject(payload) || !parts.headerEnd) return;
      let badge = parts.headerEnd.querySelector('.detailsMonitorBadge');
      if (!badge) {
        badge = element('div', 'detailsMonitorBadge');
        badge.append(element('span', 'detailsMonitorNumber'), element('span', 'detailsMonitorText'));
        parts.headerEnd.prepend(badge);
      }
      const number = isNumber(payload.number) ? String(payload.number) : '';
      let line = pageText('settings.detailsMonitor.badge', 'Monitor') + ' ' + number + ' · ' + numberOr0(payload.width) + '×' + numberOr0(payload.height);
      if (payload.isPrimary === true) line += ' · ' + pageText('settings.detailsMonitor.primary', 'primary');
      badge.querySelector('.detailsMonitorNumber').textContent = number;
      badge.querySelector('.detailsMonitorText').textContent = line;
      // Each placement shows the badge again and restarts its fade.
      badge.classList.remove('isShown');
      void badge.offsetWidth;
      badge.classList.add('isShown');
    }

    /**
     * Starts the page as a details window (label "details", or "details-<fightId>" for a saved
     * fight's own window).
     * @returns {Promise<void>} settles once the parked request was taken
     */
    function enterDetailsWindowMode() {
      if (windowMode) return Promise.resolve();
      const label = String(hostCall('windowLabel') || 'details');
      windowMode = { label, fight: label.startsWith('details-'), lastSeq: 0, applying: 0 };
      if (document.documentElement) document.documentElement.classList.add('detailsWindow');
      if (parts.headerEnd) {
        const close = element('button', 'detailsWindowClose', '×');
        close.type = 'button';
        close.setAttribute('aria-label', pageText('details.closeWindow', 'Close Details window'));
        close.addEventListener('click', () => {
          if (windowMode.fight) hostCall('closeToolWindow');
          else {
            hostCall('setSetting', 'dpsMeter.detailsMonitor', 'off');
            hostCall('closeDetailsWindow');
          }
        });
        parts.headerEnd.append(close);
      }
      const placed = Promise.resolve(hostCall('listenEvent', 'details-placed', showPlacedBadge));
      const requests = Promise.resolve(hostCall('listenEvent', 'details-request', (payload) => applyRequest(payload)));
      if (!windowMode.fight) openView(null, { defaultTargetAll: true, pin: true, force: true });
      const ready = Promise.all([placed, requests])
        .then(() => Promise.resolve(hostCall('takePendingDetailsRequest')))
        .then((parked) => (parked ? applyRequest(parked) : false))
        .catch((error) => console.error('[Kyrdane] Details request failed:', error))
        .then(() => {
          nextFrame(() => nextFrame(() => Promise.resolve(hostCall('detailsWindowReady')).catch(() => {})));
        });
      if (!windowMode.fight) {
        window.setInterval(() => {
          if (windowMode.applying === 0 && !isOpen()) openView(null, { defaultTargetAll: true, pin: true, force: true });
        }, REOPEN_CHECK_MS);
      }
      return ready;
    }

    return {
      enter: enterDetailsWindowMode,
      applyRequest: (payload) => (windowMode ? applyRequest(payload) : Promise.resolve(false)),
    };
  }

  details.detailsWindow = Object.freeze({ createDetailsWindow });
})();
