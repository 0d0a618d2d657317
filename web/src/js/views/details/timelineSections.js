// The fight timeline's sections and folds: the switches that show or hide the chart, buffs,
// stagger and casts (the choice kept in page storage), the folds of the chart and the casts, and
// the sections the view cannot show for this fight hidden with their switches (the Stagger
// section while the stagger panel shows nothing in its body).
// createTimelineSections(elements, deps) -> {apply(), drawn(name), allow(name, on)}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { FOLDS, SECTIONS } = details.timelineZoom;
  const { readFolds, readSections } = details.timelineChart;

  const SECTIONS_KEY = 'dpsMeter.timelineSections';
  const FOLDS_KEY = 'dpsMeter.timelineFolded';

  /**
   * The sections of one timeline; listens on its switches and fold heads. UI thread only.
   * @param {object} elements the elements of buildTimelineElements (switches, groups, folding,
   *   toolbar, staggerBody)
   * @param {{win: Window, storageRead: function(string): ?string,
   *   storageWrite: function(string, string): void, redrawPart: function(string): void}} deps the
   *   page's window, the page storage, and the redraw of a section shown or unfolded again
   * @returns {{apply: function(): void, drawn: function(string): boolean,
   *   allow: function(string, boolean): boolean}} apply() shows the choices as they stand;
   *   drawn(name) whether a section is shown, available and unfolded; allow(name, on) lets the
   *   view show a section or not and answers whether it is available now (false for no section)
   */
  function createTimelineSections(elements, { win, storageRead, storageWrite, redrawPart }) {
    const { switches, groups, folding, toolbar, staggerBody } = elements;
    let sections = readSections(storageRead(SECTIONS_KEY));
    let folds = readFolds(storageRead(FOLDS_KEY));
    const allowed = { dps: true, buffs: true, stagger: true, casts: true };
    const available = { dps: true, buffs: true, stagger: false, casts: true };

    function apply() {
      for (const name of SECTIONS) {
        groups[name].hidden = !sections[name] || !available[name];
        switches[name].hidden = !available[name];
        switches[name].setAttribute('aria-pressed', sections[name] ? 'true' : 'false');
        switches[name].classList.toggle('isOn', sections[name]);
      }
      toolbar.hidden = !sections.buffs || !available.buffs;
      for (const name of FOLDS) {
        const part = folding[name];
        part.body.hidden = folds[name];
        part.head.setAttribute('aria-expanded', folds[name] ? 'false' : 'true');
        part.group.classList.toggle('isFolded', folds[name]);
      }
    }

    function staggerShown() {
      return [...staggerBody.children].some((child) => !child.hidden && child.style.display !== 'none');
    }

    function updateAvailable() {
      const before = SECTIONS.map((name) => available[name]).join();
      for (const name of SECTIONS) available[name] = allowed[name] && (name !== 'stagger' || staggerShown());
      if (SECTIONS.map((name) => available[name]).join() !== before) apply();
    }

    function toggleSection(name) {
      sections = Object.assign({}, sections, { [name]: !sections[name] });
      storageWrite(SECTIONS_KEY, JSON.stringify(sections));
      apply();
      if (sections[name]) redrawPart(name);
    }

    function toggleFold(name) {
      folds = Object.assign({}, folds, { [name]: !folds[name] });
      storageWrite(FOLDS_KEY, JSON.stringify(folds));
      apply();
      if (!folds[name]) redrawPart(name);
    }

    for (const name of SECTIONS) switches[name].addEventListener('click', () => toggleSection(name));
    for (const name of FOLDS) {
      const head = folding[name].head;
      head.addEventListener('click', () => toggleFold(name));
      head.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        toggleFold(name);
      });
    }

    if (typeof win.MutationObserver === 'function') {
      new win.MutationObserver(updateAvailable).observe(staggerBody, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden', 'style'] });
    }

    return {
      apply,
      drawn: (name) => sections[name] && available[name] && !folds[name],
      allow(name, on) {
        if (!Object.prototype.hasOwnProperty.call(allowed, name)) return false;
        allowed[name] = on !== false;
        updateAvailable();
        return available[name];
      },
    };
  }

  details.timelineSections = Object.freeze({ createTimelineSections });
})();
