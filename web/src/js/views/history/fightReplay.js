// A saved fight played back from its start or scrubbed to any moment, at a chosen speed. Every
// figure the details window shows is then what had happened by that moment; the timeline stays
// drawn whole, shaded past the moment.
//
// The cut (buildReplayModel, cutReplayAt, replayHitsUpTo, in replayCut.js) needs no page; the
// controls here reach the details window only through the hooks it hands to attach():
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
  const { isPlainObject, finite, numberOr, safeCopy, element, icon, text: pageText } = ky.lib;
  const { SPEEDS, DEFAULT_SPEED, SPEED_KEY, idOf, replayHitsUpTo, buildReplayModel, cutReplayAt, readSpeed, clockPart, keyAction, figureWait, nextCost, shareOfView } = ky.replayCut;

  // The playhead and progress step this often; the shade every SHADE_STEP_MS.
  const MOVER_STEP_MS = 50;
  const SHADE_STEP_MS = 100;
  const FUTURE_ALPHA = 0.16;
  // A drag held still this long draws the figures exactly.
  const SETTLE_MS = 400;
  const KNOB_WIDTH = 9;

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

  function messageOf(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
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
    let lastShadeAt = -Infinity;

    const figures = { cost: null, lastAt: -Infinity, timer: null, frame: null, generation: 0, pending: false };
    let drag = null;
    let paintFrame = null;
    let lanes = null;
    let trackWidth = null;

    // ---- elements ----

    const bar = element('div', 'replayBar');
    bar.setAttribute('role', 'group');
    bar.hidden = true;
    const playButton = element('button', 'replayPlay');
    playButton.type = 'button';
    const playIcon = element('span', 'replayPlayIcon');
    const playText = element('span', 'replayPlayText');
    playButton.append(playIcon, playText);
    const clock = element('span', 'replayClock');
    clock.setAttribute('aria-hidden', 'true');
    const speedChoice = element('select', 'replaySpeed');
    for (const value of SPEEDS) {
      const option = element('option', '', value + '×');
      option.value = String(value);
      speedChoice.append(option);
    }
    const position = element('div', 'replayPosition');
    const progress = element('div', 'replayProgress');
    const progressFill = element('div', 'replayProgressFill');
    const progressKnob = element('div', 'replayProgressKnob');
    progress.append(progressFill, progressKnob);
    progress.setAttribute('aria-hidden', 'true');
    const slider = element('input', 'replaySlider');
    slider.type = 'range';
    slider.min = '0';
    slider.step = '1';
    position.append(progress, slider);
    const exitButton = element('button', 'replayExit');
    exitButton.type = 'button';
    exitButton.append(icon('square'));
    const notes = element('div', 'replayNotes');
    const wholeNote = element('div', 'replayNote');
    wholeNote.dataset.note = 'wholeFight';
    const healNote = element('div', 'replayNote');
    healNote.dataset.note = 'noHealTiming';
    const othersNote = element('div', 'replayNote');
    othersNote.dataset.note = 'noOthersTiming';
    notes.append(wholeNote, healNote, othersNote);
    bar.append(playButton, clock, speedChoice, position, exitButton, notes);

    const marks = element('div', 'replayMarks');
    marks.hidden = true;
    const shade = element('div', 'replayShade');
    shade.style.opacity = String(1 - FUTURE_ALPHA);
    const line = element('div', 'replayLine');
    marks.append(shade, line);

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

    function placeMarks() {
      const scroll = timelineCall('lanesElement');
      if (!scroll || typeof scroll.querySelector !== 'function') return null;
      const host = scroll.querySelector('.ftlLanes') || scroll;
      if (marks.parentNode !== host) {
        host.append(marks);
        lanes = null;
        watchResize(scroll);
      }
      return scroll;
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
      trackWidth = null;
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

    // ---- the figures at the moment ----

    function dropFigures() {
      figures.generation += 1;
      figures.pending = false;
      if (figures.timer !== null) window.clearTimeout(figures.timer);
      figures.timer = null;
      cancelFrame(figures.frame);
      figures.frame = null;
    }

    function figuresNextFrame() {
      if (figures.frame !== null) return;
      figures.frame = nextFrame(() => {
        figures.frame = null;
        requestFigures(true);
      });
    }

    function requestFigures(force) {
      if (!active) return;
      if (drag && !drag.settled) {
        figures.pending = true;
        return;
      }
      if (force) {
        if (figures.timer !== null) window.clearTimeout(figures.timer);
        figures.timer = null;
        drawFigures();
        return;
      }
      if (figures.timer !== null) return;
      const wait = figureWait({ playing, cost: figures.cost, lastAt: figures.lastAt, now: now() });
      if (wait <= 0) {
        drawFigures();
        return;
      }
      figures.timer = window.setTimeout(() => {
        figures.timer = null;
        drawFigures();
      }, wait);
    }

    function targetOf(cut, record) {
      const list = hook('targets');
      const first = Array.isArray(list) && isPlainObject(list[0]) ? list[0] : { targetId: idOf(record.targetId) || 0 };
      const target = safeCopy(first);
      target.actorDamage = cut.actorDamage;
      target.totalDamage = Math.max(cut.totalDamage, cut.worldBossObservedDamage);
      target.battleTime = cut.battleTime;
      target.worldBossObservedDamage = cut.worldBossObservedDamage;
      return target;
    }

    function drawFigures() {
      if (!active || !model) return;
      figures.pending = false;
      const started = now();
      figures.lastAt = started;
      const mine = ++figures.generation;
      if (showsHealing() && !model.healTimed) {
        render(null, mine, started, 0);
        return;
      }
      const record = model.record;
      const cut = cutReplayAt(model, moment);
      const s = state();
      const ids = Array.isArray(s.selectedAttackerIds) && s.selectedAttackerIds.length > 0 ? s.selectedAttackerIds.slice() : null;
      const row = { id: null, job: '', name: typeof record.bossName === 'string' ? record.bossName : '' };
      const options = { targetId: idOf(record.targetId), attackerIds: ids, totalTargetDamage: cut.totalDamage, showSkillIcons: ids === null };
      let asked;
      try {
        const shown = Promise.resolve(hook('getDetails', row, options, cut.details));
        const everyone = ids ? Promise.resolve(hook('getDetails', row, Object.assign({}, options, { attackerIds: null, showSkillIcons: false }), cut.details)) : shown;
        asked = Promise.all([shown, everyone]);
      } catch (error) {
        asked = Promise.reject(error);
      }
      const queried = now() - started;
      asked
        .then(([details, everyone]) => {
          if (mine !== figures.generation || !active) return;
          render({ details, unfiltered: everyone, target: targetOf(cut, record), playing }, mine, now(), queried);
        })
        .catch((error) => logLine('Replay figures failed: ' + messageOf(error)));
    }

    function render(cutFigures, mine, started, queried) {
      try {
        hook('renderFigures', cutFigures);
      } catch (error) {
        logLine('Replay figures failed: ' + messageOf(error));
      }
      takeOwnRedraws();
      figures.cost = nextCost(figures.cost, queried + (now() - started));
    }

    // ---- painting ----

    function readLanes(scroll) {
      if (lanes) return lanes;
      const metrics = timelineCall('metrics');
      const gutter = isPlainObject(metrics) ? numberOr(metrics.gutter, 0) : 0;
      const right = isPlainObject(metrics) ? numberOr(metrics.right, 0) : 0;
      lanes = { left: gutter, width: Math.max(0, scroll.clientWidth - gutter - right) };
      marks.style.left = lanes.left + 'px';
      marks.style.width = lanes.width + 'px';
      return lanes;
    }

    function paintTimeline(withShade) {
      const scroll = placeMarks();
      if (!scroll) return;
      if (!active) {
        marks.hidden = true;
        return;
      }
      marks.hidden = false;
      const box = readLanes(scroll);
      const viewed = timelineCall('currentView');
      const view = isPlainObject(viewed) && finite(viewed.from) && finite(viewed.to) ? viewed : { from: 0, to: length() };
      const share = shareOfView(moment, view);
      line.hidden = share < 0 || share > 1;
      line.style.transform = 'translateX(' + (share * box.width).toFixed(1) + 'px)';
      const at = now();
      if (withShade || !playing || at - lastShadeAt >= SHADE_STEP_MS) {
        lastShadeAt = at;
        shade.style.transform = 'translateX(' + (Math.min(1, Math.max(0, share)) * box.width).toFixed(1) + 'px)';
      }
    }

    function paintProgress() {
      const total = length();
      const share = total > 0 ? Math.min(1, Math.max(0, moment / total)) : 0;
      if (trackWidth === null) trackWidth = progress.clientWidth;
      progressFill.style.transform = 'scaleX(' + share.toFixed(4) + ')';
      progressKnob.style.transform = 'translateX(' + (share * Math.max(0, trackWidth - KNOB_WIDTH)).toFixed(1) + 'px)';
    }

    function paintClock() {
      const total = length();
      const at = active ? moment : total;
      const text = clockPart(at) + ' / ' + clockPart(total);
      if (clock.textContent !== text) {
        clock.textContent = text;
        slider.setAttribute('aria-valuetext', pageText('details.replay.positionText', '{at} of {total}', { at: clockPart(at), total: clockPart(total) }));
      }
    }

    // The slider is not written while playing.
    function paintControls(force) {
      paintClock();
      if (playing && !force) return;
      const total = Math.max(0, Math.round(length()));
      if (slider.max !== String(total)) slider.max = String(total);
      const value = String(Math.round(active ? moment : total));
      if (slider.value !== value) slider.value = value;
    }

    function paintAll() {
      paintTimeline(true);
      paintControls(false);
      paintProgress();
    }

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
        if (drag && !drag.settled) figures.pending = true;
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

    let resizeWatch = null;
    function watchResize(scroll) {
      if (typeof ResizeObserver !== 'function') return;
      if (resizeWatch) resizeWatch.disconnect();
      resizeWatch = new ResizeObserver(() => {
        lanes = null;
        trackWidth = null;
        if (playing) origin = { moment: currentMoment(), at: now() };
        if (active) paintTimeline(true);
      });
      resizeWatch.observe(scroll);
    }

    const i18n = window.i18n;
    if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => writeLabels());

    speedChoice.value = String(speed);
    writeLabels();
    sync();

    // The view moved or the chart was drawn again (a resize, a divider): the lanes are read anew.
    return function repaint() {
      lanes = null;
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
