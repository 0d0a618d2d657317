// The flight-power pin's page: keeps the core's last "flight-power" reading, counts its time on
// between readings and draws it ten times a second, compact or detailed; tells the core when it
// starts or stops showing something (an empty pin lets clicks through) and asks it to drag the
// window on a left press. Needs the page library, fpTime.js, the meter's footer rules and
// fpPinRules.js.
(function () {
  'use strict';

  const shell = window.kyShell || null;
  const ky = window.ky;
  const rules = ky.fpPinRules;
  const { readLocal, isPlainObject } = ky.lib;
  const { readFlightPower } = ky.meterRules;
  const REDRAW_MS = 100;
  const DETAILED_KEY = 'dpsMeter.fpDetailed';
  const LANGUAGE_KEY = 'dpsMeter.language';
  const MAX_LAST_KEY = 'dpsMeter.fpMaxLast';

  const doc = window.document;
  const find = (selector) => (doc && typeof doc.querySelector === 'function' ? doc.querySelector(selector) : null);
  const parts = {
    root: find('.fpPin'),
    compact: find('.fpPinCompact'),
    arrow: find('.fpPinArrow'),
    time: find('.fpPinTime'),
    detail: find('.fpPinDetail'),
    before: find('.fpPinBigBefore'),
    number: find('.fpPinBigNumber'),
    after: find('.fpPinBigAfter'),
    way: find('.fpPinWay'),
    of: find('.fpPinOf'),
    fill: find('.fpPinGaugeFill'),
    others: find('.fpPinOthers'),
  };

  const state = {
    reading: null,
    smoother: window.fpTime.fpSmoother(),
    words: rules.pinWords(null),
    language: rules.pinLanguage(readLocal(LANGUAGE_KEY)),
    detailed: readLocal(DETAILED_KEY) === 'true',
    editing: false,
    told: null, // the shown state the core last heard of; null before the first redraw
    wordsRequest: 0,
  };

  function invoke(name, args) {
    if (!shell) return;
    try {
      Promise.resolve(shell.invoke(name, args)).catch(() => {});
    } catch (error) {
      // A refused call leaves the pin as it is; the next change tells the core again.
    }
  }

  function setText(element, text) {
    if (element && element.textContent !== text) element.textContent = text;
  }

  function setClass(element, name, on) {
    if (element && element.classList.contains(name) !== on) element.classList.toggle(name, on);
  }

  function setWidth(element, percent) {
    const width = percent + '%';
    if (element && element.style.width !== width) element.style.width = width;
  }

  function now() {
    return window.performance && typeof window.performance.now === 'function' ? window.performance.now() : Date.now();
  }

  function draw(view) {
    setClass(parts.root, 'editing', state.editing);
    setClass(parts.root, 'draining', view.draining);
    setClass(parts.compact, 'hidden', view.compact === null);
    setClass(parts.detail, 'hidden', view.detail === null);
    if (view.compact !== null) {
      setText(parts.arrow, view.arrow);
      setText(parts.time, view.compact);
    }
    if (view.detail !== null) {
      setText(parts.before, view.detail.time.before);
      setText(parts.number, view.detail.time.number);
      setText(parts.after, view.detail.time.after);
      setText(parts.way, view.detail.way);
      setText(parts.of, view.detail.of);
      setWidth(parts.fill, view.detail.share);
      setText(parts.others, view.detail.others);
    }
  }

  /** Draws the pin from the last reading now and tells the core when what it shows changed. */
  function render() {
    const left = rules.pinLeft(state.reading, readLocal(MAX_LAST_KEY), Date.now());
    const smoothed = state.smoother.next(left, now());
    const view = rules.pinView(smoothed, {
      editing: state.editing,
      detailed: state.detailed,
      refillPerS: state.reading ? state.reading.ratePerS : 0,
      words: state.words,
    });
    draw(view);
    if (view.shown !== state.told) {
      state.told = view.shown;
      invoke('fp_pin_shown', { shown: view.shown });
    }
  }

  async function loadWords(language) {
    const request = ++state.wordsRequest;
    state.language = language;
    if (doc && doc.documentElement) doc.documentElement.lang = language;
    let group = null;
    try {
      const response = await window.fetch('i18n/ui/' + language + '.json', { cache: 'no-store' });
      if (response && response.ok) {
        const texts = await response.json();
        group = isPlainObject(texts) && isPlainObject(texts.fpPin) ? texts.fpPin : null;
      }
    } catch (error) {
      group = null; // an unreadable file leaves the English words
    }
    if (request !== state.wordsRequest) return;
    state.words = rules.pinWords(group);
    render();
  }

  function listen(event, step) {
    if (!shell || typeof shell.listen !== 'function') return;
    try {
      Promise.resolve(
        shell.listen(event, (message) => {
          try {
            step(message && typeof message === 'object' ? message.payload : undefined);
          } catch (error) {
            if (window.console) window.console.error('[Kyrdane] ' + event + ' handler failed:', error);
          }
        })
      ).catch(() => {});
    } catch (error) {
      if (window.console) window.console.error('[Kyrdane] could not listen to ' + event + ':', error);
    }
  }

  listen('flight-power', (payload) => {
    state.reading = readFlightPower(payload);
    render();
  });
  listen('layout-editing', (payload) => {
    state.editing = payload === true;
    render();
  });
  listen('setting-changed', (payload) => {
    if (!isPlainObject(payload)) return;
    if (payload.key === DETAILED_KEY) {
      state.detailed = payload.value === 'true';
      render();
    } else if (payload.key === LANGUAGE_KEY) {
      loadWords(rules.pinLanguage(payload.value));
    }
  });

  if (typeof window.addEventListener === 'function') {
    window.addEventListener('mousedown', (event) => {
      if (event && event.button === 0) invoke('fp_pin_drag', {});
    });
  }

  window.setInterval(render, REDRAW_MS);
  render();
  loadWords(state.language);

  window.fpPin = Object.freeze({ render });
})();
