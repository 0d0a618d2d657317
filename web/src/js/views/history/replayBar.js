// The replay's elements: its bar (play, clock, speed, position, end, notes) placed under the
// details header, and the marks over the timeline's lanes (the shade past the moment and the
// playhead). fightReplay.js places, labels and drives them.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { element, icon } = ky.lib;
  const { SPEEDS } = ky.replayCut;

  // The timeline past the moment shows at this opacity under the shade.
  const FUTURE_ALPHA = 0.16;

  /**
   * Builds the replay's elements, not yet in the page.
   * @returns {object} bar, playButton, playIcon, playText, clock, speedChoice, position, progress,
   *   progressFill, progressKnob, slider, exitButton, notes, wholeNote, healNote, othersNote,
   *   marks, shade and line
   */
  function buildReplayBar() {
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

    return {
      bar,
      playButton,
      playIcon,
      playText,
      clock,
      speedChoice,
      position,
      progress,
      progressFill,
      progressKnob,
      slider,
      exitButton,
      notes,
      wholeNote,
      healNote,
      othersNote,
      marks,
      shade,
      line,
    };
  }

  ky.replayBar = Object.freeze({ buildReplayBar });
})();
