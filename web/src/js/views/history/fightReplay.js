// A saved fight played back from its start or scrubbed to any moment, at a chosen speed. Every
// figure the details window shows is then what had happened by that moment; the timeline stays
// drawn whole, shaded past the moment.
//
// The cut (buildReplayModel, cutReplayAt, replayHitsUpTo, in replayCut.js) needs no page; the
// elements (replayBar.js), their painting (replayPaint.js) and the figures at the moment
// (replayFigures.js) sit beside this file. The controls here reach the details window only
// through the hooks it hands to attach():
//   panel                 the details panel
//   state()               the view's state (historyRecord, detailsMode, selectedAttackerIds,
//                         selectedTargetId); read only
//   targets()             the window's targets (the first is the fight's)
//   timeline()            the timeline section: currentView(), metrics(), durationMs(),
//                         follow(ms), lanesElement()
//   isOpen()              whether the panel is open
//   record()              the saved fight shown, or nothing
//   getDetails(row, o, fight)  the details query over a saved fight's details (here the
//                         cut's)
//   renderFigures(cut)    draws party, stats and skills from a cut ({details, unfiltered,
//                         target, playing}); with none, the whole fight's
//   advancePartyBars(ms)  moves the party bars a step while playing
//   figureEls()           the party list, the stats and the skills list
// attach() answers the repaint the window calls after every change of the timeline's view.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, finite, numberOr, icon, text: pageText, errorText: messageOf } = ky.lib;
  const { SPEEDS, DEFAULT_SPEED, SPEED_KEY, replayHitsUpTo, buildReplayModel, cutReplayAt, readSpeed, clockPart, keyAction, figureWait, nextCost, shareOfView } = ky.replayCut;
  const { buildReplayBar } = ky.replayBar;
  const { createReplayPainter } = ky.replayPaint;
  const { createReplayFigures } = ky.replayFigures;

  // The playhead and progress step this often.
  const MOVER_STEP_MS = 50;
  // A drag held still this long draws the figures exactly.
  const SETTLE_MS = 400;

  // ==== The controls ====

  function logLine(line) {
    const bridge = window.hostBridge;
    try {
      if (bridge && typeof bridge.logToDebug === 'function') bridge.logToDebug(line);
    } catch (error) {
      // The debug log is best effort.
    }
  }

  function now() {
    return typeof performance !== 'undefined' ? performance.now() : Date.now();
  }

  function nextFrame(fn) {
    if (typeof window.requestAnimationFrame === 'function') return window.requestAnimationFrame(fn);
    return window.setTimeout(fn, 16);
  }

  function cancelFrame(id) {
    if (id === null) return;
    if (typeof window.cancelAnimationFrame === 'function') window.cancelAnimationFrame(id);
    else window.clearTimeout(id);
  }

  function readStoredSpeed() {
    try {
      return readSpeed(window.localStorage ? window.localStorage.getItem(SPEED_KEY) : null);
    } catch (error) {
      return DEFAULT_SPEED;
    }
  }

  function storeSpeed(speed) {
    try {
      if (window.localStorage) window.localStorage.setItem(SPEED_KEY, String(speed));
    } catch (error) {
      // A full or refused store keeps the speed for this page only.
    }
  }

  /**
   * Attaches the replay to the details window.
   * @param {object} hooks see the head of this file
   * @returns {function(): void} the repaint after a change of the timeline's view
   */
  function attach(hooks) {
    const h = isPlainObject(hooks) ? hooks : {};
    const panel = h.panel && h.panel.nodeType === 1 ? h.panel : null;
    const hook = (name, ...args) => {
      if (typeof h[name] !== 'function') return undefined;
      return h[name](...args);
    };
    const state = () => {
      const s = hook('state');
      return isPlainObject(s) ? s : {};
    };
    const timeline = () => {
      const section = hook('timeline');
      return section && typeof section === 'object' ? section : null;
    };
    const timelineCall = (name, ...args) => {
      const section = timeline();
      return section && typeof section[name] === 'function' ? section[name](...args) : undefined;
    };
    if (!panel) return () => {};

    let model = null;
    let modelRecord = null;
    let active = false;
    let playing = false;
    let moment = 0;
    let origin = null;
    let speed = readStoredSpeed();
    let mover = null;
    let stepMs = MOVER_STEP_MS;
    let drag = null;
    let paintFrame = null;

    // ---- elements ----

    const els = buildReplayBar();
    const { bar, playButton, playIcon, playText, speedChoice, slider, exitButton, notes, wholeNote, healNote, othersNote } = els;

    function placeBar() {
      if (bar.isConnected) return;
      const header = panel.querySelector('.detailsHeader');
      if (header) {
        header.after(bar);
        return;
      }
      const timelineRoot = panel.querySelector('.detailsTimeline');
      const after = timelineRoot ? timelineRoot.querySelector('.ftlBar') || timelineRoot.querySelector('.ftlAxis') : null;
      if (after) after.after(bar);
    }

    // ---- texts ----

    function writeLabels() {
      bar.setAttribute('aria-label', pageText('details.replay.label', 'Replay'));
      speedChoice.title = pageText('details.replay.speed', 'Playback speed');
      speedChoice.setAttribute('aria-label', speedChoice.title);
      slider.setAttribute('aria-label', pageText('details.replay.position', 'Replay position'));
      exitButton.title = pageText('details.replay.exit', 'End replay (show the whole fight)');
      exitButton.setAttribute('aria-label', exitButton.title);
      wholeNote.textContent = pageText('details.replay.wholeFightNote', 'Damage Taken, Min / Max and buff uptimes show the whole fight.');
      healNote.textContent = pageText('details.replay.noHealTiming', 'Healing in this fight has no times (an older version saved it): it shows the whole fight.');
      othersNote.textContent = pageText('details.replay.noOthersTiming', 'Replay excludes Others because their hit times were not recorded. End replay to see the observed total.');
      writePlayButton();
      paintControls(true);
    }

    function writePlayButton() {
      const text = playing ? pageText('details.replay.pause', 'Pause') : pageText('details.replay.play', 'Play replay');
      if (playText.textContent !== text) playText.textContent = text;
      const wanted = playing ? 'pause' : 'play';
      if (playIcon.dataset.icon !== wanted) {
        playIcon.dataset.icon = wanted;
        playIcon.replaceChildren(icon(wanted));
      }
      const available = !!(model && model.damageTimed);
      playButton.disabled = !available;
      slider.disabled = !available;
      const title = available ? text : pageText('details.replay.unavailable', 'This fight was saved without hit times, so it cannot be replayed');
      if (playButton.title !== title) playButton.title = title;
      playButton.setAttribute('aria-pressed', playing ? 'true' : 'false');
    }

    // ---- staying in step with the window ----

    function length() {
      if (model && model.durationMs > 0) return model.durationMs;
      return numberOr(timelineCall('durationMs'), 0);
    }

    function showsHealing() {
      return state().detailsMode === 'heal' || panel.classList.contains('isHealMode');
    }

    function sync() {
      const record = hook('record');
      const open = hook('isOpen') === true;
      const shown = open && isPlainObject(record) ? record : null;
      if (shown !== modelRecord) {
        // A closed panel or another fight ends the replay; the window draws what it opens.
        modelRecord = shown;
        if (active) exit({ drawWhole: false });
        model = shown ? buildReplayModel(shown) : null;
        speed = readStoredSpeed();
        speedChoice.value = String(speed);
        paintControls(true);
      }
      placeBar();
      bar.hidden = !shown;
      writePlayButton();
      healNote.hidden = !(active && model && !model.healTimed && model.heals.length > 0 && showsHealing());
      othersNote.hidden = !(active && model && model.observedDamage > 0 && !showsHealing());
      wholeNote.hidden = !active;
      notes.hidden = !active;
      bar.classList.toggle('isUnavailable', !!shown && !(model && model.damageTimed));
    }

    // ---- the moment ----

    function currentMoment() {
      if (!playing || !origin) return moment;
      return Math.min(length(), origin.moment + (now() - origin.at) * speed);
    }

    function enter() {
      if (active) return true;
      sync();
      if (!model || !model.damageTimed || !(model.durationMs > 0)) return false;
      active = true;
      moment = 0;
      panel.classList.add('isReplaying');
      bar.classList.add('isActive');
      sync();
      paintAll();
      return true;
    }

    function startMover() {
      stopMover();
      const asked = window.__KY_REPLAY_STEP_MS;
      stepMs = finite(asked) && asked > 0 ? asked : MOVER_STEP_MS;
      mover = window.setInterval(step, stepMs);
    }

    function stopMover() {
      if (mover !== null) window.clearInterval(mover);
      mover = null;
    }

    function play() {
      if (!enter()) return;
      if (moment >= length()) moment = 0;
      playing = true;
      origin = { moment, at: now() };
      panel.classList.add('isReplayPlaying');
      bar.classList.add('isPlaying');
      painter.forgetTrack();
      writePlayButton();
      paintAll();
      requestFigures(true);
      startMover();
    }

    function pause() {
      if (!playing) return;
      moment = currentMoment();
      playing = false;
      origin = null;
      stopMover();
      panel.classList.remove('isReplayPlaying');
      bar.classList.remove('isPlaying');
      writePlayButton();
      paintAll();
      requestFigures(true);
    }

    function step() {
      if (!active || !playing) return;
      const at = currentMoment();
      if (at >= length()) {
        exit();
        return;
      }
      moment = at;
      timelineCall('follow', moment);
      paintTimeline(false);
      paintProgress();
      hook('advancePartyBars', stepMs);
      requestFigures(false);
      paintClock();
    }

    function seek(ms) {
      if (!enter()) return;
      moment = Math.min(length(), Math.max(0, numberOr(ms, 0)));
      timelineCall('follow', moment);
      if (playing) {
        origin = { moment, at: now() };
        paintAll();
        requestFigures(true);
        return;
      }
      paintAll();
      figuresNextFrame();
    }

    /** @param {{drawWhole?: boolean}} [options] drawWhole false: the whole fight is not drawn */
    function exit(options) {
      const drawWhole = !(isPlainObject(options) && options.drawWhole === false);
      const was = active;
      active = false;
      playing = false;
      origin = null;
      stopMover();
      dropFigures();
      endDrag();
      panel.classList.remove('isReplaying', 'isReplayPlaying');
      bar.classList.remove('isActive', 'isPlaying');
      writePlayButton();
      sync();
      paintAll();
      if (was && drawWhole && hook('isOpen') === true) {
        try {
          hook('renderFigures', null);
        } catch (error) {
          logLine('Replay figures failed: ' + messageOf(error));
        }
        takeOwnRedraws();
      }
    }

    // ---- the figures at the moment and the painting ----

    const run = () => ({ active, playing, moment, model, unsettled: !!drag && !drag.settled });
    const figures = createReplayFigures({
      run,
      hook,
      state,
      showsHealing,
      takeOwnRedraws: () => takeOwnRedraws(),
      now,
      nextFrame,
      cancelFrame,
      failed: (error) => logLine('Replay figures failed: ' + messageOf(error)),
    });
    const requestFigures = figures.request;
    const drawFigures = figures.draw;
    const figuresNextFrame = figures.drawNextFrame;
    const dropFigures = figures.drop;

    const painter = createReplayPainter({
      els,
      run,
      length,
      timelineCall,
      now,
      onResize() {
        if (playing) origin = { moment: currentMoment(), at: now() };
      },
    });
    const { paintTimeline, paintProgress, paintClock, paintControls, paintAll } = painter;

    // ---- dragging the slider ----

    function startDrag() {
      if (drag || slider.disabled) return;
      drag = { wasPlaying: playing, settled: false, settle: null };
      if (playing) {
        moment = currentMoment();
        playing = false;
        origin = null;
        stopMover();
      }
      window.addEventListener('pointerup', finishDrag, true);
      window.addEventListener('pointercancel', finishDrag, true);
    }

    function moveDrag() {
      // Entering paints the slider at the start: its value is read first.
      const asked = Number(slider.value) || 0;
      if (!enter()) return;
      moment = Math.min(length(), Math.max(0, asked));
      timelineCall('follow', moment);
      if (paintFrame === null) {
        paintFrame = nextFrame(() => {
          paintFrame = null;
          paintTimeline(true);
          paintClock();
          if (!bar.classList.contains('isPlaying')) return;
          paintProgress();
        });
      }
      window.clearTimeout(drag.settle);
      drag.settled = false;
      drag.settle = window.setTimeout(() => {
        if (!drag) return;
        drag.settled = true;
        drawFigures();
      }, SETTLE_MS);
    }

    function endDrag() {
      if (!drag) return null;
      const ended = drag;
      window.clearTimeout(ended.settle);
      drag = null;
      window.removeEventListener('pointerup', finishDrag, true);
      window.removeEventListener('pointercancel', finishDrag, true);
      return ended;
    }

    function finishDrag() {
      const ended = endDrag();
      if (!ended || !active) return;
      if (ended.wasPlaying) {
        playing = false;
        play();
        return;
      }
      paintAll();
      requestFigures(true);
    }

    // ---- wiring ----

    playButton.addEventListener('click', () => {
      if (playing) pause();
      else play();
    });
    exitButton.addEventListener('click', () => {
      exit();
      playButton.focus();
    });
    speedChoice.addEventListener('change', () => {
      const chosen = readSpeed(speedChoice.value);
      if (playing) origin = { moment: currentMoment(), at: now() };
      speed = chosen;
      speedChoice.value = String(chosen);
      storeSpeed(chosen);
    });
    slider.addEventListener('pointerdown', startDrag);
    slider.addEventListener('input', () => {
      if (drag) moveDrag();
    });
    // A change without a drag seeks (the end of a drag has drawn its moment already).
    slider.addEventListener('change', () => {
      const value = Number(slider.value);
      if (drag || (active && value === Math.round(moment))) return;
      seek(value);
    });
    slider.addEventListener('keydown', (event) => {
      const from = active ? currentMoment() : length();
      const action = keyAction(event.key, event.shiftKey === true, from, length());
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      if (action.toggle) {
        if (playing) pause();
        else play();
      } else if (action.exit) {
        if (active) exit();
      } else seek(action.seek);
    });
    bar.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || !active) return;
      event.preventDefault();
      exit();
      playButton.focus();
    });

    // A redraw of the figures the replay did not cause is drawn over from the cut.
    const figureWatch = typeof MutationObserver === 'function'
      ? new MutationObserver(() => {
        sync();
        if (!active) return;
        if (drag && !drag.settled) figures.markPending();
        else requestFigures(true);
      })
      : null;
    const figureEls = hook('figureEls');
    if (figureWatch) for (const element of Array.isArray(figureEls) ? figureEls : []) if (element && element.nodeType === 1) figureWatch.observe(element, { childList: true, subtree: true, characterData: true });

    function takeOwnRedraws() {
      if (figureWatch) figureWatch.takeRecords();
    }

    // The panel's marks: opening, closing, the mode.
    if (typeof MutationObserver === 'function') new MutationObserver(() => sync()).observe(panel, { attributes: true, attributeFilter: ['class'] });

    const i18n = window.i18n;
    if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => writeLabels());

    speedChoice.value = String(speed);
    writeLabels();
    sync();

    // The view moved or the chart was drawn again (a resize, a divider): the lanes are read anew.
    return function repaint() {
      painter.forgetLanes();
      sync();
      paintTimeline(true);
    };
  }

  window.fightReplay = Object.freeze({
    attach,
    buildReplayModel,
    cutReplayAt,
    replayHitsUpTo,
    // The controls' rules without page elements, for the pages that share them and the tests.
    rules: Object.freeze({ SPEEDS, SPEED_KEY, readSpeed, clockPart, keyAction, figureWait, nextCost, shareOfView }),
  });
})();
