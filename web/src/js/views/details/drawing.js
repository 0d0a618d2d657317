// The Details view's drawing: one section redrawn on the next frame, every section at once, and
// the staged first show of a load (party and figures at once, then one section per frame, each
// fading in).
// createDrawing({parts, sections, st, callPart, isOpen, repaint}) -> {requestDraw(section),
//   drawAll(), startStagedShow(), stopStagedShow(), isFirstShow()}: sections are the controller's
//   built sections, reached through callPart(name, method, ...args); repaint() repaints the
//   replay over the chart
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { CHART_WAIT_MS, FADE_CLASS, nextFrame, prefersReducedMotion } = details.controllerRules;

  /**
   * @param {object} hooks the controller's parts, sections, state and steps
   * @returns {{requestDraw: function(string): void, drawAll: function(): void,
   *   startStagedShow: function(): void, stopStagedShow: function(): void,
   *   isFirstShow: function(): boolean}} the drawing's operations
   */
  function createDrawing({ parts, sections, st, callPart, isOpen, repaint }) {
    let staged = null;
    let stagedNumber = 0;
    let drawFrame = null;
    const pendingDraws = new Set();

    // The elements that fade in when a staged show reaches their section.
    function sectionElements(name) {
      if (name === 'skills') return [parts.skills];
      const timeline = sections.timeline;
      if (!timeline) return name === 'chart' ? [parts.timeline] : [];
      if (name === 'chart') return [parts.timeline];
      if (name === 'casts') return [callPart('timeline', 'lanesElement')];
      if (name === 'buffs') return [callPart('timeline', 'sectionElement', 'buffs'), callPart('timeline', 'sectionElement', 'stagger')];
      return [];
    }

    function drawSection(name) {
      if (name === 'party') callPart('party', 'drawParty', { firstShow: false });
      else if (name === 'figures') callPart('party', 'drawFigures', { firstShow: false });
      else if (name === 'skills') callPart('skillTable', 'draw', st.lastDetails, {});
      else if (name === 'chart') callPart('timeline', 'drawChart');
      else if (name === 'casts') callPart('timeline', 'drawCasts');
      else if (name === 'timeline') callPart('timeline', 'draw');
      else if (name === 'buffs' || name === 'stagger') callPart('buffFeed', 'draw');
      if (name === 'chart' || name === 'timeline') repaint();
    }

    function drawAll() {
      for (const name of ['party', 'figures', 'skills', 'timeline', 'buffs']) drawSection(name);
    }

    /**
     * Redraws one section on the next frame; while a staged show has not reached a section,
     * the show draws it.
     * @param {string} section 'party', 'figures', 'skills', 'chart', 'casts', 'buffs', 'stagger' or 'all'
     */
    function requestDraw(section) {
      if (!isOpen()) return;
      pendingDraws.add(typeof section === 'string' ? section : 'all');
      if (drawFrame !== null) return;
      drawFrame = nextFrame(() => {
        drawFrame = null;
        const asked = Array.from(pendingDraws);
        pendingDraws.clear();
        for (const name of asked.includes('all') ? ['party', 'figures', 'skills', 'timeline', 'buffs'] : asked) {
          if (staged && staged.waiting.has(name === 'stagger' ? 'buffs' : name)) continue;
          drawSection(name);
        }
      });
    }

    function stagedSteps() {
      return ['skills', 'chart', 'casts', 'buffs'];
    }

    // The first draw of a load generation: party and figures at once, then one section per
    // frame, the chart not before 760 ms after the party started.
    function startStagedShow() {
      stagedNumber += 1;
      const mine = stagedNumber;
      const reduced = prefersReducedMotion();
      const startedAt = typeof performance !== 'undefined' ? performance.now() : Date.now();
      staged = { number: mine, waiting: new Set(stagedSteps()) };
      callPart('party', 'drawParty', { firstShow: true });
      callPart('party', 'drawFigures', { firstShow: true });
      const steps = stagedSteps();
      const step = () => {
        if (!staged || staged.number !== mine) return;
        if (steps.length === 0) {
          nextFrame(() => nextFrame(() => {
            if (!staged || staged.number !== mine) return;
            staged = null;
            callPart('timeline', 'startReveal');
          }));
          return;
        }
        const now = typeof performance !== 'undefined' ? performance.now() : Date.now();
        if (steps[0] === 'chart' && !reduced && now - startedAt < CHART_WAIT_MS) {
          nextFrame(step);
          return;
        }
        const name = steps.shift();
        staged.waiting.delete(name);
        if (name === 'chart') callPart('timeline', 'drawChart', { reveal: true });
        else drawSection(name);
        for (const node of sectionElements(name)) fadeIn(node, reduced);
        nextFrame(step);
      };
      nextFrame(step);
    }

    function fadeIn(node, reduced) {
      if (!node || reduced) return;
      node.classList.remove(FADE_CLASS);
      // Reading the width restarts the animation on the same element.
      void node.offsetWidth;
      node.classList.add(FADE_CLASS);
    }

    function stopStagedShow() {
      stagedNumber += 1;
      staged = null;
    }

    return { requestDraw, drawAll, startStagedShow, stopStagedShow, isFirstShow: () => staged !== null };
  }

  details.drawing = Object.freeze({ createDrawing });
})();
