// The release checker, window.ReleaseChecker: the only page code that asks the core whether a
// newer release exists. The meter starts a quiet check (the core never asks the player then)
// 800 ms after its start and every 6 hours; the title button's click and the Settings button ask
// again with the player's question allowed. Each page has a checker of its own.
(function () {
  'use strict';

  // The shell's page interface, read here and nowhere else.
  const shell = window.kyShell || null;

  const START_DELAY_MS = 800;
  const RECHECK_MS = 6 * 60 * 60 * 1000;
  const FAILED = 'failed';

  /**
   * What a check hands its callers, from the core's reply: its state ("failed" when it has none)
   * and the latest version with a "v" in front (undefined when the reply names none).
   * @param {*} reply the reply of check_for_update
   * @returns {{state: string, latest: (string|undefined)}}
   */
  function checkResult(reply) {
    const fields = reply !== null && typeof reply === 'object' ? reply : {};
    const state = typeof fields.state === 'string' && fields.state !== '' ? fields.state : FAILED;
    const latest = typeof fields.latest === 'string' && fields.latest !== '' ? 'v' + fields.latest : undefined;
    return { state, latest };
  }

  /**
   * @param {{invoke: ?function(string, object): Promise<*>, setTimeout: function, setInterval:
   *   function, console: object}} host the command channel (null when the page has none), the
   *   page's timers and console
   * @returns {{start: function(function(string)), checkNow: function(): Promise<object>, offer:
   *   function(): Promise<boolean>}}
   */
  function createReleaseChecker(host) {
    let once = false;
    let pending = null;

    function check(ask = true) {
      if (typeof host.invoke !== 'function') return Promise.resolve({ state: FAILED, latest: undefined });
      return Promise.resolve()
        .then(() => host.invoke('check_for_update', { ask }))
        .then(
          (reply) => {
            const result = checkResult(reply);
            if (result.state === 'offer') pending = true;
            return result;
          },
          (error) => {
            host.console.error('[Kyrdane] Update check failed:', error);
            return { state: FAILED, latest: undefined };
          }
        );
    }

    return {
      /**
       * Arms the quiet check: 800 ms from now (once per page), then every 6 hours.
       * @param {function(string)} onOffer called with the latest version ("v1.2.3") when the
       *   update can be offered
       */
      start(onOffer) {
        host.setTimeout(() => {
          if (once) return;
          once = true;
          const quietCheck = () =>
            check(false)
              .then((result) => {
                if (result.state === 'offer' && typeof onOffer === 'function') onOffer(result.latest);
              })
              .catch((error) => host.console.error('[Kyrdane] Update check error:', error));
          quietCheck();
          host.setInterval(quietCheck, RECHECK_MS);
        }, START_DELAY_MS);
      },

      /** @returns {Promise<{state: string, latest: (string|undefined)}>} never rejects */
      checkNow() {
        return check(true).catch((error) => {
          host.console.error('[Kyrdane] Update check error:', error);
          return { state: FAILED, latest: undefined };
        });
      },

      /** @returns {Promise<boolean>} true when the update is now installing */
      offer() {
        if (!pending) return Promise.resolve(false);
        return check(true).then((result) => {
          if (result.state !== 'installing') return false;
          pending = null;
          return true;
        });
      },
    };
  }

  const invoke = shell && typeof shell.invoke === 'function' ? (name, args) => shell.invoke(name, args) : null;
  window.ReleaseChecker = Object.freeze(
    Object.assign(
      createReleaseChecker({
        invoke,
        setTimeout: (fn, ms) => window.setTimeout(fn, ms),
        setInterval: (fn, ms) => window.setInterval(fn, ms),
        console: window.console,
      }),
      { checkResult }
    )
  );
})();
