// The layout bar: the small window the core opens while the layout is being edited. It says what
// editing does, turns snapping on or off, steps the grid, locks or unlocks every piece at once and
// ends editing with Cancel (Esc) or Done (Enter). The rules and the bar's behaviour are plain
// functions over an injected shell and timer, published as window.ky.layoutBar; the last lines
// bind them to layout-bar.html when the page has its bar.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject } = ky.lib;

  /** The grid steps the bar offers, in the order a click walks them. */
  const GRID_STEPS = Object.freeze([0, 8, 16, 32]);
  /** How often the lock state is read again: a double-click on a plugin's piece may change it. */
  const LOCK_POLL_MS = 1500;

  /** The built-in English words, used until the language's file is read and where it lacks one. */
  const ENGLISH = Object.freeze({
    title: 'Edit layout',
    hint: "Drag any piece into place. Dropped near an edge, it snaps to it. Double-click a plugin's piece to lock or unlock it.",
    snap: 'Snap',
    gridOff: 'Grid: off',
    gridOn: 'Grid: {px} px',
    lockAll: 'Lock all',
    unlockAll: 'Unlock all',
    lockAllTip: "Lock the meter and every plugin's widgets: clicks go through them to the game",
    unlockAllTip: "Unlock the meter and every plugin's widgets",
    cancel: 'Cancel',
    done: 'Done',
  });

  /**
   * @param {*} grid the grid the core keeps
   * @returns {number} that grid when the bar offers it, else 0 (off)
   */
  function barGrid(grid) {
    return GRID_STEPS.includes(grid) ? grid : 0;
  }

  /**
   * @param {*} grid the grid shown now
   * @returns {number} the step after it: 0, 8, 16, 32, then 0 again; after a grid the bar does
   *   not offer, 8
   */
  function nextGrid(grid) {
    const at = GRID_STEPS.indexOf(barGrid(grid));
    return GRID_STEPS[(at + 1) % GRID_STEPS.length];
  }

  /**
   * @param {*} options the core's layout_options answer
   * @returns {{snap: boolean, grid: number, language: string}} the bar's start state: snap on
   *   unless it is false, a grid the bar offers, the language ("en" when missing)
   */
  function startState(options) {
    const given = isPlainObject(options) ? options : {};
    return {
      snap: given.snap !== false,
      grid: barGrid(given.grid),
      language: typeof given.language === 'string' && given.language ? given.language : 'en',
    };
  }

  /**
   * @param {string} language a language code
   * @returns {string} the path of its ui texts; "en" for a code that is no plain name
   */
  function wordsPath(language) {
    const code = /^[A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*$/.test(language) ? language : 'en';
    return 'i18n/ui/' + code + '.json';
  }

  /**
   * @param {*} file a parsed ui texts file
   * @returns {object} its "layout" words over the English ones; a word that is no text of the
   *   group's own stays English
   */
  function wordsOf(file) {
    const group = isPlainObject(file) && isPlainObject(file.layout) ? file.layout : {};
    const words = {};
    for (const key of Object.keys(ENGLISH)) {
      const own = Object.prototype.hasOwnProperty.call(group, key) ? group[key] : undefined;
      words[key] = typeof own === 'string' ? own : ENGLISH[key];
    }
    return words;
  }

  /**
   * @param {object} words the bar's words
   * @param {number} grid the grid shown
   * @returns {string} "Grid: off", or "Grid: {px} px" with the step
   */
  function gridText(words, grid) {
    return grid > 0 ? words.gridOn.split('{px}').join(String(grid)) : words.gridOff;
  }

  /**
   * @param {object} words the bar's words
   * @param {boolean} allLocked whether every piece is locked
   * @returns {{text: string, tip: string}} the lock button's text and tip
   */
  function lockButton(words, allLocked) {
    return allLocked ? { text: words.unlockAll, tip: words.unlockAllTip } : { text: words.lockAll, tip: words.lockAllTip };
  }

  /**
   * @param {string} key a KeyboardEvent key
   * @returns {?boolean} keep for layout_edit_stop: false for Escape, true for Enter, else null
   */
  function keyKeep(key) {
    if (key === 'Escape') return false;
    if (key === 'Enter') return true;
    return null;
  }

  /**
   * The bar's behaviour over the shell's invoke, a drawing step and an interval timer.
   * @param {{invoke: function(string, object): Promise, draw: function(object): void,
   *   fetchWords: function(string): Promise<*>, every: function(function, number): void}} host
   * @returns {{state: object, start: function(): Promise, toggleSnap: function(): void,
   *   stepGrid: function(): void, toggleLock: function(): Promise, key: function(string): boolean,
   *   press: function(number, boolean): boolean}}
   */
  function createBar(host) {
    const state = { snap: true, grid: 0, allLocked: false, words: Object.assign({}, ENGLISH) };
    const send = (name, args) => Promise.resolve(host.invoke(name, args)).catch(() => null);
    const draw = () => host.draw(state);
    const storeOptions = () => send('layout_set_options', { snap: state.snap, grid: state.grid });

    async function readLock() {
      const locked = await send('layout_all_locked', {});
      if (typeof locked === 'boolean' && locked !== state.allLocked) {
        state.allLocked = locked;
        draw();
      }
    }

    return {
      state,
      async start() {
        draw();
        host.every(readLock, LOCK_POLL_MS);
        await readLock();
        const options = startState(await send('layout_options', {}));
        state.snap = options.snap;
        state.grid = options.grid;
        draw();
        state.words = wordsOf(await Promise.resolve(host.fetchWords(wordsPath(options.language))).catch(() => null));
        draw();
      },
      toggleSnap() {
        state.snap = !state.snap;
        draw();
        storeOptions();
      },
      stepGrid() {
        state.grid = nextGrid(state.grid);
        draw();
        storeOptions();
      },
      async toggleLock() {
        await send('layout_lock_all', { locked: !state.allLocked });
        await readLock();
      },
      /** @returns {boolean} whether the key ended editing */
      key(key) {
        const keep = keyKeep(key);
        if (keep === null) return false;
        send('layout_edit_stop', { keep });
        return true;
      },
      /** @returns {boolean} whether the press started a drag of the bar */
      press(button, onButton) {
        if (button !== 0 || onButton) return false;
        send('layout_bar_drag', {});
        return true;
      },
    };
  }

  ky.layoutBar = Object.freeze({ GRID_STEPS, LOCK_POLL_MS, ENGLISH, barGrid, nextGrid, startState, wordsPath, wordsOf, gridText, lockButton, keyKeep, createBar });

  // ---- the page ----

  const doc = window.document;
  const root = doc && doc.querySelector ? doc.querySelector('.layoutBar') : null;
  const shell = window.kyShell || null;
  if (!root || !shell) return;

  const part = (name) => root.querySelector('[data-part="' + name + '"]');

  function drawBar(state) {
    const words = state.words;
    part('title').textContent = words.title;
    part('hint').textContent = words.hint;
    const snap = part('snap');
    snap.textContent = words.snap;
    snap.classList.toggle('on', state.snap);
    snap.setAttribute('aria-pressed', String(state.snap));
    const grid = part('grid');
    grid.textContent = gridText(words, state.grid);
    grid.classList.toggle('on', state.grid > 0);
    grid.setAttribute('aria-pressed', String(state.grid > 0));
    const lock = part('lock');
    const view = lockButton(words, state.allLocked);
    lock.textContent = view.text;
    lock.title = view.tip;
    part('cancel').textContent = words.cancel;
    part('done').textContent = words.done;
  }

  const bar = createBar({
    invoke: (name, args) => shell.invoke(name, args),
    draw: drawBar,
    fetchWords: (path) => window.fetch(path, { cache: 'no-store' }).then((response) => (response.ok ? response.json() : null)),
    every: (step, ms) => window.setInterval(step, ms),
  });

  part('snap').addEventListener('click', () => bar.toggleSnap());
  part('grid').addEventListener('click', () => bar.stepGrid());
  part('lock').addEventListener('click', () => bar.toggleLock());
  part('cancel').addEventListener('click', () => bar.key('Escape'));
  part('done').addEventListener('click', () => bar.key('Enter'));
  doc.addEventListener('keydown', (event) => {
    if (bar.key(event.key)) event.preventDefault();
  });
  root.addEventListener('mousedown', (event) => {
    const onButton = !!(event.target && event.target.closest && event.target.closest('button'));
    if (bar.press(event.button, onButton)) event.preventDefault();
  });
  bar.start();
})();
