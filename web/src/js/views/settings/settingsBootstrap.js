// Runs in the head, before the first layout: a tool window (Settings, History, a fight's
// Details) must never build or show the meter's own markup, so everything of the meter but the
// panels that view uses goes before the texts are translated and the icons drawn. Without it the
// History and Details windows drew the meter's header and footer, whose buttons do nothing there.
(function () {
  'use strict';

  // The panels each tool window keeps. Every window holds the settings markup, so that a change
  // made in another window replays through the same controls; History and Details each fall
  // back to showing the other in place when its own window cannot be asked for.
  const KEPT_PANELS = Object.freeze({
    settings: Object.freeze(['settingsPanel']),
    details: Object.freeze(['detailsPanel', 'historyPanel', 'settingsPanel']),
    history: Object.freeze(['historyPanel', 'detailsPanel', 'settingsPanel']),
  });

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

  function stripMeterMarkup(kept) {
    const meter = document.querySelector('.meter');
    if (meter) {
      for (const child of Array.from(meter.children)) {
        if (!kept.some((name) => child.classList.contains(name))) child.remove();
      }
    }
    for (const selector of ['.updateModal', '.discordPromo']) {
      for (const element of Array.from(document.querySelectorAll(selector))) element.remove();
    }
  }

  const view = earlyView(window.__KY_VIEW__, window.location && window.location.search);
  if (!Object.prototype.hasOwnProperty.call(KEPT_PANELS, view)) return;
  const kept = KEPT_PANELS[view];
  // Listeners added now run before those of the scripts that follow in the page.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => stripMeterMarkup(kept));
  else stripMeterMarkup(kept);
})();
