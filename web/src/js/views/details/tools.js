// The Details window's tools.
// createDetailsTools(headerTools, view) -> {chatResult(), copyToChat(), takeScreenshot(),
//   closeMenus(), applyLooks(), updateLabels(), clear()}: appends the copy, screenshot and
//   gear buttons to the header's tools; applyLooks() applies the stored opacity, font and icon
//   sizes (also the meter's hover-card icons)
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const {
    chatResult,
    FLASH_MS,
    FONT_MAX,
    FONT_MIN,
    ICON_MAX,
    ICON_MIN,
    isObject,
    KEYS,
    NOTE_MS,
    panelBackground,
    PEAK_KEY,
    screenshotArea,
    screenshotFileName,
    screenshotOutcome,
    storedLooks,
    textOf,
  } = details.partyRules;
  const { call, listFor, localIdOf, lucideIcon, make, say, stateOf } = details.party;

  /**
   * @param {object} view the controller's view
   * @returns {?object} the local player's result for the chat line (by damage, whatever the
   *   mode); null while the view is closed
   */
  function chatResultOf(view) {
    if (call(view, 'isOpen') === false) return null;
    const state = stateOf(view);
    const source = listFor(view, 'dmg');
    const localId = localIdOf(state);
    const record = isObject(state.historyRecord) ? state.historyRecord : null;
    const boss = textOf(state.fightBossName) || (record ? textOf(record.bossName) : '');
    return chatResult(source ? source.entries : null, {
      localId,
      name: localId === null ? '' : textOf(call(view, 'actorName', localId)),
      target: boss,
      battleTimeMs: source ? source.battleTimeMs : 0,
    });
  }

  /**
   * The header's tools: copy to chat, the screenshot and the gear menu.
   * @param {Element} headerTools the header's tool container
   * @param {object} view the controller's view
   * @returns {{chatResult: function, copyToChat: function, closeMenus: function,
   *   applyLooks: function, clear: function}}
   */
  function createDetailsTools(headerTools, view) {
    // A page without the header's container has no buttons; the chat result still answers.
    if (!headerTools || typeof headerTools.append !== 'function') {
      const nothing = () => Promise.resolve(null);
      return { chatResult: () => chatResultOf(view), copyToChat: nothing, takeScreenshot: nothing, closeMenus() {}, applyLooks() {}, updateLabels() {}, clear() {} };
    }
    const panel = headerTools && headerTools.closest ? headerTools.closest('.detailsPanel') : null;
    const copyTitle = () => say(view, 'chatCopy.title', "Copy your result for the game's chat");

    const copyButton = make('button', 'detailsChatCopyBtn chatCopyBtn');
    copyButton.type = 'button';
    copyButton.title = copyTitle();
    copyButton.setAttribute('aria-label', copyTitle());
    copyButton.append(lucideIcon('message-square'));
    copyButton.addEventListener('click', () => {
      copyToChat();
    });

    const shotWrapper = make('div', 'detailsScreenshotWrapper');
    const shotButton = make('button', 'detailsScreenshotBtn');
    shotButton.type = 'button';
    const shotLabel = () => say(view, 'details.screenshot.ariaLabel', 'Save screenshot to clipboard');
    shotButton.title = shotLabel();
    shotButton.setAttribute('aria-label', shotLabel());
    shotButton.append(lucideIcon('camera'));
    const shotNote = make('span', 'detailsScreenshotNote');
    shotNote.setAttribute('role', 'status');
    shotNote.hidden = true;
    shotWrapper.append(shotButton, shotNote);
    let noteTimer = null;
    let flashTimer = null;
    shotButton.addEventListener('click', () => {
      takeScreenshot();
    });

    const menuWrapper = make('div', 'detailsSettingsMenuWrapper');
    const gear = make('button', 'detailsSettingsBtn');
    gear.type = 'button';
    gear.setAttribute('aria-haspopup', 'true');
    gear.setAttribute('aria-expanded', 'false');
    gear.append(lucideIcon('settings'));
    const menu = make('div', 'detailsSettingsMenu');
    menu.hidden = true;
    menuWrapper.append(gear, menu);
    gear.addEventListener('click', () => {
      if (menu.hidden) openMenu();
      else closeMenus();
    });
    document.addEventListener('click', (event) => {
      if (!menu.hidden && !menuWrapper.contains(event.target)) closeMenus();
    });

    if (headerTools) headerTools.append(copyButton, shotWrapper, menuWrapper);

    function setting(key) {
      const value = call(view, 'setting', key);
      return typeof value === 'string' ? value : null;
    }

    function rootFontSize() {
      try {
        return parseFloat(window.getComputedStyle(document.documentElement).fontSize);
      } catch (error) {
        return NaN;
      }
    }

    /** Applies the stored opacity, font size and icon size to the panel (and the meter's card). */
    function applyLooks() {
      const looks = storedLooks(setting, rootFontSize());
      if (panel) {
        let base = '';
        try {
          base = window.getComputedStyle(panel).getPropertyValue('--panel-bg');
        } catch (error) {
          base = '';
        }
        panel.style.backgroundColor = panelBackground(base, looks.opacity);
        panel.style.setProperty('--details-font-size', looks.fontSize + 'px');
        panel.style.setProperty('--details-icon-size', looks.iconSize + 'px');
      }
      if (document.documentElement && document.documentElement.style) document.documentElement.style.setProperty('--hover-skill-icon-size', looks.hoverIconSize + 'px');
      return looks;
    }

    function folderShown() {
      const stored = setting(KEYS.folder);
      if (stored) return stored;
      const bridge = window.hostBridge;
      const fallback = bridge && typeof bridge.getDefaultScreenshotFolder === 'function' ? textOf(bridge.getDefaultScreenshotFolder()) : '';
      return fallback;
    }

    function slider(parent, key, { min, max, step, value, unit, store, after }) {
      const row = make('label', 'detailsSettingsRange');
      const input = make('input');
      input.type = 'range';
      input.min = String(min);
      input.max = String(max);
      input.step = String(step);
      input.value = String(value);
      const shown = make('span', 'detailsSettingsValue', value + unit);
      input.addEventListener('input', () => {
        shown.textContent = input.value + unit;
        call(view, 'writeSetting', key, store(Number(input.value)));
        applyLooks();
        if (after) after();
      });
      row.append(input, shown);
      parent.append(row);
    }

    function checkbox(parent, label, checked, onChange) {
      const row = make('label', 'detailsSettingsCheck');
      const input = make('input');
      input.type = 'checkbox';
      input.checked = checked;
      input.addEventListener('change', () => onChange(input.checked));
      row.append(input, make('span', '', label));
      parent.append(row);
      return input;
    }

    function group(titleKey, english) {
      const section = make('div', 'detailsSettingsGroup');
      section.append(make('div', 'detailsSettingsHeading', say(view, titleKey, english)));
      menu.append(section);
      return section;
    }

    function buildMenu() {
      menu.replaceChildren();
      const looks = storedLooks(setting, rootFontSize());
      slider(group('details.settings.panelBackground', 'Panel background'), KEYS.opacity, {
        min: 0,
        max: 100,
        step: 5,
        value: Math.round(looks.opacity * 100),
        unit: '%',
        store: (value) => String(value / 100),
      });
      slider(group('details.settings.fontSize', 'Font size'), KEYS.fontSize, {
        min: FONT_MIN,
        max: FONT_MAX,
        step: 1,
        value: looks.fontSize,
        unit: 'px',
        store: String,
        after: () => ['skills', 'chart', 'casts'].forEach((section) => call(view, 'requestDraw', section)),
      });
      slider(group('details.settings.iconSize', 'Skill icon size'), KEYS.iconSize, {
        min: ICON_MIN,
        max: ICON_MAX,
        step: 1,
        value: looks.iconSize,
        unit: 'px',
        store: String,
        after: () => call(view, 'requestDraw', 'skills'),
      });
      checkbox(group('details.settings.partyList', 'Party list'), say(view, 'details.settings.showPeak', 'Show peak DPS (best 5 s) beside the average'), call(view, 'storage', PEAK_KEY) === '1', (on) => {
        call(view, 'writeStorage', PEAK_KEY, on ? '1' : '0');
        call(view, 'requestDraw', 'party');
      });
      const shots = group('details.settings.screenshots', 'Screenshots');
      checkbox(shots, say(view, 'details.settings.includeMeter', 'Include main DPS meter'), setting(KEYS.includeMeter) === 'true', (on) => call(view, 'writeSetting', KEYS.includeMeter, on ? 'true' : 'false'));
      const folderRow = make('div', 'detailsSettingsFolder');
      const folderText = make('span', 'detailsSettingsFolderPath');
      const pick = make('button', 'detailsSettingsFolderPick', say(view, 'details.settings.selectFolder', 'Select folder'));
      pick.type = 'button';
      folderRow.append(folderText, pick);
      const showFolder = () => {
        folderRow.hidden = setting(KEYS.saveToFolder) !== 'true';
        folderText.textContent = folderShown() || '-';
        folderText.title = folderText.textContent;
      };
      checkbox(shots, say(view, 'details.settings.saveToFolder', 'Save screenshots to folder'), setting(KEYS.saveToFolder) === 'true', (on) => {
        call(view, 'writeSetting', KEYS.saveToFolder, on ? 'true' : 'false');
        showFolder();
      });
      // The core keeps the chosen folder in the settings and tells every window; the menu shows
      // what the settings hold.
      pick.addEventListener('click', () => {
        const bridge = window.hostBridge;
        if (!bridge || typeof bridge.chooseScreenshotFolder !== 'function') return;
        Promise.resolve(bridge.chooseScreenshotFolder(folderShown() || null)).then(
          () => showFolder(),
          () => showFolder()
        );
      });
      shots.append(folderRow);
      showFolder();
      const columns = group('details.settings.skillColumns', 'Skill columns');
      const table = call(view, 'skillTable');
      const switches = table && typeof table.columnSwitches === 'function' ? table.columnSwitches() : null;
      // The skill table's switches: [{key, label, shown, set(shown)}].
      for (const item of Array.isArray(switches) ? switches.filter(isObject) : []) {
        checkbox(columns, textOf(item.label) || textOf(item.key), item.shown === true, (shown) => {
          if (typeof item.set === 'function') item.set(shown);
        });
      }
      columns.hidden = columns.children.length <= 1;
    }

    function openMenu() {
      buildMenu();
      menu.hidden = false;
      gear.setAttribute('aria-expanded', 'true');
    }

    function closeMenus() {
      menu.hidden = true;
      gear.setAttribute('aria-expanded', 'false');
    }

    function labels() {
      const gearLabel = say(view, 'details.settings.ariaLabel', 'Open details settings');
      gear.title = gearLabel;
      gear.setAttribute('aria-label', gearLabel);
      copyButton.setAttribute('aria-label', copyTitle());
      if (!copyButton.classList.contains('copied') && !copyButton.classList.contains('copyFailed')) copyButton.title = copyTitle();
    }

    const chatResultNow = () => chatResultOf(view);

    /** Copies the chat line and flashes the button as the meter's copy button does. */
    function copyToChat() {
      const app = window._dpsApp;
      const core = window.core;
      const result = chatResultNow();
      const line = result && core && typeof core.chatLineFor === 'function' ? core.chatLineFor(result, (key, english, vars) => say(view, key, english, vars)) : '';
      const copied = line && app && typeof app.copyText === 'function' ? Promise.resolve(app.copyText(line)) : Promise.resolve(false);
      return copied.then(
        (done) => {
          if (app && typeof app.flashCopied === 'function') app.flashCopied(copyButton, done === true);
          return done === true;
        },
        () => false
      );
    }

    function showNote(text) {
      shotNote.textContent = text;
      shotNote.hidden = false;
      window.clearTimeout(noteTimer);
      noteTimer = window.setTimeout(() => {
        shotNote.hidden = true;
      }, NOTE_MS);
    }

    function flash(includeMeter) {
      if (panel) {
        panel.classList.remove('screenshotFlash');
        void panel.offsetWidth;
        panel.classList.add('screenshotFlash');
        window.clearTimeout(flashTimer);
        flashTimer = window.setTimeout(() => panel.classList.remove('screenshotFlash'), FLASH_MS);
      }
      const app = window._dpsApp;
      if (includeMeter && app && typeof app.flashMeter === 'function') app.flashMeter();
    }

    function boxOf(element) {
      if (!element || typeof element.getBoundingClientRect !== 'function') return null;
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 ? { left: box.left, top: box.top, right: box.right, bottom: box.bottom } : null;
    }

    /** Captures the panel (and the meter when asked) to the clipboard and, when set, a file. */
    async function takeScreenshot() {
      const bridge = window.hostBridge;
      const inDetailsWindow = window.KY_VIEW === 'details';
      const includeMeter = setting(KEYS.includeMeter) === 'true';
      const saveFile = setting(KEYS.saveToFolder) === 'true';
      const meterInPage = includeMeter && !inDetailsWindow ? document.querySelector('.meter') : null;
      const area = screenshotArea(panel && panel.classList.contains('open') ? boxOf(panel) : null, boxOf(meterInPage), { width: window.innerWidth, height: window.innerHeight });
      let reply = null;
      if (area && bridge && typeof bridge.captureScreenshot === 'function') {
        try {
          reply = await bridge.captureScreenshot({
            x: area.x,
            y: area.y,
            width: area.width,
            height: area.height,
            scale: Number(window.devicePixelRatio) || 1,
            includeMeter: includeMeter && inDetailsWindow,
            saveFile,
            folder: saveFile ? folderShown() || null : null,
            filename: saveFile ? screenshotFileName(new Date()) : null,
          });
        } catch (error) {
          reply = null;
        }
      }
      const outcome = screenshotOutcome(reply, saveFile);
      showNote(say(view, outcome.key, outcome.text));
      if (outcome.ok) {
        const captured = say(view, 'details.screenshot.captured', 'Captured Screenshot');
        shotButton.title = outcome.file ? captured + ': ' + outcome.file : captured;
        flash(meterInPage !== null);
      }
      return outcome;
    }

    function clear() {
      closeMenus();
    }

    labels();
    applyLooks();
    return { chatResult: chatResultNow, copyToChat, closeMenus, applyLooks, updateLabels: labels, takeScreenshot, clear };
  }

  details.tools = Object.freeze({ createDetailsTools });
})();
