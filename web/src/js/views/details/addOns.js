// The saved fight's replay and comparison, attached to the Details view when their scripts are
// there, and the drawing of a replay's cut into the party list, the figures and the skill table.
// createAddOns({panel, parts, st, view, cb, callPart, requestDraw, isOpen, report}) -> {attach(),
//   repaint(), resetCompare()}: st is the controller's state; a cut is drawn with st's figures
//   and targets swapped for the cut's and put back after
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isObject } = details.format;
  const { messageOf } = details.controllerRules;

  /**
   * @param {object} hooks the controller's panel, parts, state, view, callbacks and steps
   * @returns {{attach: function(): void, repaint: function(): void, resetCompare: function(): void}}
   */
  function createAddOns({ panel, parts, st, view, cb, callPart, requestDraw, isOpen, report }) {
    let compare = null;
    let replayRepaint = null;

    function attach() {
      const replay = window.fightReplay;
      if (replay && typeof replay.attach === 'function') {
        try {
          const repaint = replay.attach({
            panel,
            state: view.state,
            figures: () => st.lastDetails,
            everyone: () => st.lastUnfilteredDetails,
            targets: () => st.detailsTargets,
            timeline: view.timeline,
            requestDraw,
            isOpen,
            record: () => st.historyRecord,
            getDetails: (row, options, fight) => cb.getDetails(row, options, fight),
            renderFigures: drawReplayCut,
            advancePartyBars: (stepMs) => callPart('party', 'advanceBars', stepMs),
            figureEls: () => [parts.party, parts.stats, parts.skills].filter(Boolean),
          });
          replayRepaint = typeof repaint === 'function' ? repaint : null;
        } catch (error) {
          report('Details replay could not attach: ' + messageOf(error));
        }
      }
      const fightCompare = window.fightCompare;
      if (fightCompare && typeof fightCompare.attach === 'function') {
        try {
          compare = fightCompare.attach({ panel, record: () => st.historyRecord, isOpen }) || null;
        } catch (error) {
          report('Details comparison could not attach: ' + messageOf(error));
        }
      }
    }

    // While playing the skill table shows its first rows, at most once a second.
    const REPLAY_SKILL_ROWS = 10;
    const REPLAY_SKILLS_EVERY_MS = 1000;
    let replaySkillsAt = -Infinity;

    /**
     * Draws the party list, the figures and the skill table from a replay's cut, leaving the
     * view's own figures and targets as they were; with none, the whole fight as the view holds it.
     * @param {?{details: object, unfiltered: object, target: object, playing: boolean}} cut
     */
    function drawReplayCut(cut) {
      if (!isOpen()) return;
      if (!isObject(cut)) {
        replaySkillsAt = -Infinity;
        callPart('party', 'drawParty', { firstShow: false });
        callPart('party', 'drawFigures', { firstShow: false });
        callPart('skillTable', 'draw', st.lastDetails, {});
        return;
      }
      const kept = { details: st.lastDetails, unfiltered: st.lastUnfilteredDetails, targets: st.detailsTargets };
      const target = isObject(cut.target) ? cut.target : null;
      st.lastDetails = isObject(cut.details) ? cut.details : null;
      st.lastUnfilteredDetails = isObject(cut.unfiltered) ? cut.unfiltered : st.lastDetails;
      if (target) {
        const replaced = st.detailsTargets.map((item) => (item.targetId === target.targetId ? target : item));
        st.detailsTargets = replaced.includes(target) ? replaced : [target];
      }
      try {
        const playing = cut.playing === true;
        callPart('party', 'drawParty', { stepping: playing });
        callPart('party', 'drawFigures', { replayCut: true });
        const at = typeof performance !== 'undefined' ? performance.now() : Date.now();
        if (!playing) {
          replaySkillsAt = -Infinity;
          callPart('skillTable', 'draw', st.lastDetails, {});
        } else if (at - replaySkillsAt >= REPLAY_SKILLS_EVERY_MS) {
          replaySkillsAt = at;
          callPart('skillTable', 'draw', st.lastDetails, { limit: REPLAY_SKILL_ROWS });
        }
      } finally {
        st.lastDetails = kept.details;
        st.lastUnfilteredDetails = kept.unfiltered;
        st.detailsTargets = kept.targets;
      }
    }

    function repaintReplay() {
      if (!replayRepaint) return;
      try {
        replayRepaint();
      } catch (error) {
        report('Details replay repaint failed: ' + messageOf(error));
      }
    }

    function resetCompare() {
      if (compare && typeof compare.reset === 'function') {
        try {
          compare.reset();
        } catch (error) {
          report('Details comparison reset failed: ' + messageOf(error));
        }
      }
    }

    return { attach, repaint: repaintReplay, resetCompare };
  }

  details.addOns = Object.freeze({ createAddOns });
})();
