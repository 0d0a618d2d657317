// The Details view's header: the back button to the history, the fight's title (boss, place,
// tier, fight time and date), the damage or healing switch and the close button.
// createHeader({parts, state, goBack, setMode, close}) -> {build(), showMode(), drawTitle(),
//   clearTitle(), updateLabels()}: build() fills the header's parts (headerStart, headerTools,
//   headerEnd) once; state() is the controller's state, read only
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isObject, numberOr0 } = details.format;
  const { element, fightDateText, fightTitleHtml, i18nLookup, localDateParts, pageText } = details.controllerRules;

  /**
   * @param {{parts: object, state: function(): object, goBack: function(): void,
   *   setMode: function(string): void, close: function(): void}} hooks
   * @returns {object} the header's operations
   */
  function createHeader({ parts, state, goBack, setMode, close }) {
    let titleEl = null;
    let modeButtons = null;

    function build() {
      if (parts.headerStart) {
        const back = element('button', 'detailsBackBtn', pageText('details.historyBtn', 'History'));
        back.type = 'button';
        back.setAttribute('aria-label', pageText('details.backToHistory', 'Back to History'));
        back.addEventListener('click', () => goBack());
        titleEl = element('div', 'detailsTitle');
        parts.headerStart.replaceChildren(back, titleEl);
      }
      if (parts.headerTools) {
        const group = element('div', 'detailsModeToggle');
        group.setAttribute('role', 'group');
        group.setAttribute('aria-label', pageText('details.mode.group', 'Damage or healing'));
        modeButtons = {};
        for (const [mode, key, fallback] of [['dmg', 'details.mode.dmg', 'DMG'], ['heal', 'details.mode.heal', 'HEAL']]) {
          const button = element('button', 'detailsModeBtn', pageText(key, fallback));
          button.type = 'button';
          button.dataset.mode = mode;
          button.addEventListener('click', () => setMode(mode));
          group.append(button);
          modeButtons[mode] = button;
        }
        parts.headerTools.prepend(group);
        showMode();
      }
      if (parts.headerEnd) {
        const closeButton = element('button', 'closeX detailsCloseX', '×');
        closeButton.type = 'button';
        closeButton.setAttribute('aria-label', pageText('details.close', 'Close'));
        closeButton.addEventListener('click', () => close());
        parts.headerEnd.prepend(closeButton);
      }
    }

    function showMode() {
      if (!modeButtons) return;
      const st = state();
      for (const mode of Object.keys(modeButtons)) {
        const on = st.detailsMode === mode;
        modeButtons[mode].classList.toggle('active', on);
        modeButtons[mode].setAttribute('aria-pressed', on ? 'true' : 'false');
      }
    }

    function drawTitle() {
      if (!titleEl) return;
      const st = state();
      const figures = st.lastUnfilteredDetails || st.lastDetails;
      const dungeonId = numberOr0(st.fightDungeonId);
      const mobCode = numberOr0(st.fightMobCode);
      let place = '';
      let tier = null;
      if (dungeonId > 0) {
        place = String(i18nLookup('getDungeonName', dungeonId) || '');
        const difficulty = i18nLookup('getDungeonDifficulty', dungeonId);
        if (isObject(difficulty)) tier = { key: String(difficulty.key || ''), label: String(difficulty.label || '') };
      }
      if (mobCode > 0) {
        if (place === '') place = String(i18nLookup('getNpcCategory', mobCode) || '');
        const level = String(i18nLookup('getNpcLevel', mobCode) || '');
        if (level !== '') tier = { key: 'level', label: level };
      }
      const dateParts = localDateParts(st.fightStartMs);
      const language = String(i18nLookup('getLanguage') || 'en');
      titleEl.innerHTML = fightTitleHtml({
        fightVs: pageText('details.fightVs', 'Fight vs'),
        bossName: st.fightBossName,
        place,
        tier,
        fightTime: figures && typeof figures.combatTime === 'string' ? figures.combatTime : '',
        fightTimeTip: pageText('details.stats.combatTime', 'Combat Time'),
        date: dateParts ? fightDateText(dateParts, language) : '',
      });
    }

    // The texts of the back and mode buttons in the page's language, and the title again.
    function updateLabels() {
      if (parts.headerStart) {
        const back = parts.headerStart.querySelector('.detailsBackBtn');
        if (back) {
          back.textContent = pageText('details.historyBtn', 'History');
          back.setAttribute('aria-label', pageText('details.backToHistory', 'Back to History'));
        }
      }
      if (modeButtons) {
        modeButtons.dmg.textContent = pageText('details.mode.dmg', 'DMG');
        modeButtons.heal.textContent = pageText('details.mode.heal', 'HEAL');
      }
      drawTitle();
    }

    return {
      build,
      showMode,
      drawTitle,
      clearTitle() {
        if (titleEl) titleEl.replaceChildren();
      },
      updateLabels,
    };
  }

  details.header = Object.freeze({ createHeader });
})();
