// Runs in the head, before the first layout: in the settings view the window
// must never build or show the meter's own markup, so everything of the meter
// but its settings panel goes before the texts are translated and the icons drawn.
(function () {
  'use strict';

  /**
   * The view the page was opened as, before the bridge settles it: the injected
   * view, else the "view" query parameter.
   * @param {unknown} injected window.__KY_VIEW__
   * @param {string} search the page address's query ("?view=settings")
   * @returns {string} the raw view text ("" when neither names one)
   */
  function earlyView(injected, search) {
    if (typeof injected === 'string' && injected) return injected;
    try {
      return new URLSearchParams(typeof search === 'string' ? search : '').get('view') || '';
    } catch (error) {
      return '';
    }
  }

  function stripMeterMarkup() {
    const meter = document.querySelector('.meter');
    if (meter) {
      for (const child of Array.from(meter.children)) {
        if (!child.classList.contains('settingsPanel')) child.remove();
      }
    }
    for (const selector of ['.updateModal', '.discordPromo']) {
      for (const element of Array.from(document.querySelectorAll(selector))) element.remove();
    }
  }

  if (earlyView(window.__KY_VIEW__, window.location && window.location.search) !== 'settings') return;
  // Listeners added now run before those of the scripts that follow in the page.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', stripMeterMarkup);
  else stripMeterMarkup();
})();
