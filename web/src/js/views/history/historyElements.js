// The page pieces the Battle History's panels share: the look over the page's localisation and
// game tables, and the makers of the panels' own elements.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const lib = ky.lib;
  const { isPlainObject, element } = lib;
  const { textOf, hasText } = ky.historyRules;

  /**
   * The game tables and texts of the page's localisation, each answer checked.
   * @returns {object} the `look` the history's rules take, with classTooltip(element, job)
   */
  function pageLook() {
    const i18n = () => (isPlainObject(window.i18n) ? window.i18n : null);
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
      text: (key, english, vars) => lib.text(key, english, vars),
      language() {
        const language = ask('getLanguage');
        return hasText(language) ? language : 'en';
      },
      npcLevel: (mobCode) => textOf(ask('getNpcLevel', mobCode)),
      dungeonDifficulty: (id) => {
        const difficulty = ask('getDungeonDifficulty', id);
        return isPlainObject(difficulty) ? difficulty : null;
      },
      dungeonLabel: (id) => textOf(ask('getDungeonLabel', id)),
      dungeonName: (id) => textOf(ask('getDungeonName', id)),
      npcCategory: (mobCode) => textOf(ask('getNpcCategory', mobCode)),
      className: (job) => textOf(ask('getClassName', job)) || textOf(job),
      classTooltip(node, job) {
        if (ask('setClassTooltip', node, job) === undefined) node.title = textOf(job);
      },
    };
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

  /**
   * A section of the list whose rows are built the first time it opens; its header (a chevron,
   * the name, then `extra`) opens and closes it.
   * @param {{className: string, name: string, extra: Element[], open: Set<string>,
   *   fill: function(HTMLElement): void, onToggle?: function(): void}} options `open` holds the
   *   names of the open sections and changes with the header; `fill` builds the rows into the
   *   section's content; `onToggle` follows every click of the header
   * @returns {HTMLElement}
   */
  function foldingSection(options) {
    const box = element('div', options.className);
    const header = button('historySectionHeader');
    header.append(element('span', 'historyChevron'), element('span', 'historySectionName', options.name), ...options.extra);
    const content = element('div', 'historySectionRows');
    box.append(header, content);
    let built = false;
    const show = () => {
      const open = options.open.has(options.name);
      box.classList.toggle('open', open);
      content.hidden = !open;
      if (open && !built) {
        built = true;
        options.fill(content);
      }
    };
    header.addEventListener('click', () => {
      if (options.open.has(options.name)) options.open.delete(options.name);
      else options.open.add(options.name);
      show();
      if (options.onToggle) options.onToggle();
    });
    show();
    return box;
  }

  ky.historyElements = Object.freeze({ pageLook, button, classIcon, fillSelect, foldingSection });
})();
