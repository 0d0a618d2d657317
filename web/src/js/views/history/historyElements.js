// The page pieces the Battle History's panels share: the look over the page's localisation and
// game tables, and the element makers.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isObject, textOf, hasText } = ky.historyRules;

  function fillText(english, vars) {
    return String(english).replace(/\{(\w+)\}/g, (match, name) => (vars && Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : match));
  }

  /**
   * The game tables and texts of the page's localisation, each answer checked.
   * @returns {object} the `look` the history's rules take, with classTooltip(element, job)
   */
  function pageLook() {
    const i18n = () => (isObject(window.i18n) ? window.i18n : null);
    const ask = (name, ...args) => {
      const source = i18n();
      if (!source || typeof source[name] !== 'function') return undefined;
      try {
        return source[name](...args);
      } catch (error) {
        return undefined;
      }
    };
    return {
      text(key, english, vars) {
        const found = ask('format', key, vars || {}, english);
        return typeof found === 'string' && found !== '' ? found : fillText(english, vars);
      },
      language() {
        const language = ask('getLanguage');
        return hasText(language) ? language : 'en';
      },
      npcLevel: (mobCode) => textOf(ask('getNpcLevel', mobCode)),
      dungeonDifficulty: (id) => {
        const difficulty = ask('getDungeonDifficulty', id);
        return isObject(difficulty) ? difficulty : null;
      },
      dungeonLabel: (id) => textOf(ask('getDungeonLabel', id)),
      dungeonName: (id) => textOf(ask('getDungeonName', id)),
      npcCategory: (mobCode) => textOf(ask('getNpcCategory', mobCode)),
      className: (job) => textOf(ask('getClassName', job)) || textOf(job),
      classTooltip(element, job) {
        if (ask('setClassTooltip', element, job) === undefined) element.title = textOf(job);
      },
    };
  }

  /**
   * @param {string} tag
   * @param {string} [className]
   * @param {string} [textValue] set as text, never as markup
   * @returns {HTMLElement}
   */
  function element(tag, className, textValue) {
    const node = window.document.createElement(tag);
    if (className) node.className = className;
    if (textValue !== undefined) node.textContent = textValue;
    return node;
  }

  /** @returns {HTMLButtonElement} a button that submits nothing */
  function button(className, textValue) {
    const node = element('button', className, textValue);
    node.type = 'button';
    return node;
  }

  /** @returns {HTMLImageElement} the class's icon with its tooltip; hidden when the image fails */
  function classIcon(job, look) {
    const image = element('img', 'historyClassIcon');
    image.alt = '';
    image.addEventListener('error', () => {
      image.hidden = true;
    });
    image.src = './assets/' + encodeURIComponent(job) + '.png';
    look.classTooltip(image, job);
    return image;
  }

  /**
   * Fills a drop-down and sets its choice; nothing without one.
   * @param {?HTMLSelectElement} select
   * @param {{value: *, label: string}[]} entries
   * @param {*} chosen
   */
  function fillSelect(select, entries, chosen) {
    if (!select) return;
    select.replaceChildren(
      ...entries.map((entry) => {
        const option = element('option', '', entry.label);
        option.value = String(entry.value);
        return option;
      })
    );
    select.value = String(chosen);
  }

  /** @returns {HTMLButtonElement} a section's header: a chevron, the name, then `extra` */
  function sectionHeader(className, name, extra) {
    const header = button(className);
    header.append(element('span', 'historyChevron'), element('span', 'historySectionName', name), ...extra);
    return header;
  }

  ky.historyElements = Object.freeze({ pageLook, element, button, classIcon, fillSelect, sectionHeader });
})();
