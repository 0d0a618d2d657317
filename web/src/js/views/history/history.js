// The Battle History view: the saved fights grouped by dungeon or boss with filters, orders and
// row actions, and the personal bests per character and boss.
//
// This is the view's controller over the panel .historyPanel: the state, the header and filter
// controls, opening and closing, and the core's replies. The fights tab and the bests tab draw
// themselves (fightList.js, bestsPanel.js); the rules they all use are values in and out
// (historyRules.js, bestsRules.js).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, element } = ky.lib;
  const rules = ky.historyRules;
  const bestsRules = ky.historyBestsRules;
  const { VIEW_MODES, STORAGE, hasText, readFights, readBests, readRecord, yourNames, characterChoices, difficultyChoices, classChoices, hasClassIcon, storedChoices } = rules;
  const { bestFightIds } = bestsRules;
  const { pageLook, button, classIcon, fillSelect } = ky.historyElements;

  const SEARCH_DELAY_MS = 150;
  const FIGHT_ORDERS = Object.freeze(['newest', 'fastest', 'partyDps', 'myDps']);
  const PERIODS = Object.freeze([0, 1, 7, 30]);

  // The rules as one object, for the pages that share them and the tests.
  const model = Object.freeze({
    readFights: rules.readFights,
    readBests: rules.readBests,
    totalDamage: rules.totalDamage,
    partyDps: rules.partyDps,
    yourDps: rules.yourDps,
    yourShare: rules.yourShare,
    isKilled: rules.isKilled,
    characterKey: rules.characterKey,
    yourNames: rules.yourNames,
    ownPlayer: rules.ownPlayer,
    difficultyOf: rules.difficultyOf,
    dungeonTitle: rules.dungeonTitle,
    belongsTo: rules.belongsTo,
    formatDuration: rules.formatDuration,
    formatDate: rules.formatDate,
    formatDamage: rules.formatDamage,
    formatRelative: rules.formatRelative,
    formatShortDate: rules.formatShortDate,
    characterChoices: rules.characterChoices,
    difficultyChoices: rules.difficultyChoices,
    classChoices: rules.classChoices,
    hasClassIcon: rules.hasClassIcon,
    applyFilters: rules.applyFilters,
    orderFights: rules.orderFights,
    sectionsOf: rules.sectionsOf,
    groupSummary: rules.groupSummary,
    dungeonBosses: rules.dungeonBosses,
    isLiveNow: rules.isLiveNow,
    liveBadgeLeft: rules.liveBadgeLeft,
    rowFacts: rules.rowFacts,
    bestFightIds: bestsRules.bestFightIds,
    betterSlot: bestsRules.betterSlot,
    bestRows: bestsRules.bestRows,
    levelNumber: bestsRules.levelNumber,
    bestSections: bestsRules.bestSections,
    bestLayout: bestsRules.bestLayout,
    countsLine: bestsRules.countsLine,
    killText: bestsRules.killText,
    bestSectionSummary: bestsRules.bestSectionSummary,
    previewFigures: rules.previewFigures,
    errorText: rules.errorText,
    storedChoices: rules.storedChoices,
  });

  /**
   * The Battle History view over the page's .historyPanel.
   * @param {{onOpenFight?: function(object): void}} options onOpenFight gets a loaded FightRecord
   * @returns {{open: function(): void, close: function(): void, isOpen: function(): boolean}|undefined}
   *   nothing when the page has no history panel
   */
  function createHistoryUI(options) {
    const doc = window.document;
    if (!doc || typeof doc.querySelector !== 'function') return undefined;
    const panel = doc.querySelector('.historyPanel');
    if (!panel) return undefined;
    const onOpenFight = isPlainObject(options) && typeof options.onOpenFight === 'function' ? options.onOpenFight : () => {};
    const inHistoryWindow = window.KY_VIEW === 'history';
    const look = pageLook();
    const find = (selector) => panel.querySelector(selector);
    const els = {
      tabs: Array.from(panel.querySelectorAll('.historyTab')),
      viewButtons: Array.from(panel.querySelectorAll('.historyViewBtn')),
      training: find('.historyTrainingToggle'),
      deleteToggle: find('.historyDeleteToggle'),
      close: find('.historyClose'),
      firstFilters: find('.historyFiltersMain'),
      search: find('.historySearch'),
      character: find('.historyCharacter'),
      classBox: find('.historyClassDropdown'),
      classButton: find('.historyClassButton'),
      classMenu: find('.historyClassMenu'),
      difficulty: find('.historyDifficulty'),
      bestsSort: find('.historyBestsSort'),
      period: find('.historyPeriod'),
      order: find('.historyOrder'),
      killsOnly: find('.historyKillsOnly'),
      empty: find('.historyEmpty'),
      list: find('.historyList'),
    };
    if (!els.list) {
      els.list = element('div', 'historyList');
      panel.append(els.list);
    }

    const storage = () => {
      const store = window.localStorage;
      if (!store) throw new Error('no page storage');
      return store;
    };
    const remember = (key, value) => {
      try {
        storage().setItem(key, value);
      } catch (error) {
        // The choice holds for this page only.
      }
    };
    const stored = storedChoices((key) => storage().getItem(key));

    const st = {
      tab: stored.tab,
      viewMode: stored.viewMode,
      showTraining: stored.showTraining,
      bestsSort: stored.bestsSort,
      search: '',
      character: null,
      difficulty: '',
      period: 0,
      order: 'newest',
      killsOnly: false,
      job: '',
      deleteMode: false,
      openSections: new Set(),
      openBestSections: new Set(),
      allFights: [],
      bests: [],
      pbIds: new Set(),
      shareStatus: {},
      names: new Set(),
      shown: [],
      drawn: 0,
      note: null,
      searchTimer: null,
      sectionToggle: null,
    };

    // ---- the core ----

    // The core's command of a name, called; a page without its bridge throws, and so does a name
    // the bridge does not offer: that is a fault of this page.
    function bridgeCall(name, ...args) {
      const host = window.hostBridge;
      if (!host) throw new Error('the page bridge has no ' + name);
      return host.commandOf(name)(...args);
    }

    function ask(name, ...args) {
      try {
        return Promise.resolve(bridgeCall(name, ...args));
      } catch (error) {
        return Promise.reject(error);
      }
    }

    // Loads a saved fight and hands it on; answers whether one came.
    function openFight(id) {
      return ask('getFightDetails', id).then(
        (text) => {
          const record = readRecord(text);
          if (!record) return false;
          onOpenFight(record);
          return true;
        },
        () => false
      );
    }

    // ---- the status note ----

    function showNote(message, isError) {
      if (!st.note) {
        st.note = element('div', 'historyNote');
        if (els.firstFilters) els.firstFilters.after(st.note);
        else els.list.before(st.note);
      }
      st.note.textContent = message;
      st.note.hidden = message === '';
      st.note.classList.toggle('isError', isError === true);
    }

    // ---- header and filters ----

    function syncTraining() {
      if (!els.training) return;
      els.training.classList.toggle('active', st.showTraining);
      const title = st.showTraining ? look.text('history.hideTrainingBattles', 'Hide Training Battles') : look.text('history.showTrainingBattles', 'Show Training Battles');
      els.training.title = title;
      els.training.setAttribute('aria-label', title);
      els.training.setAttribute('aria-pressed', String(st.showTraining));
    }

    const VIEW_TEXTS = { dungeon: ['history.viewDungeon', 'Group by dungeon'], grouped: ['history.viewGrouped', 'Group by boss'], list: ['history.viewList', 'List view'] };

    function syncViewButtons() {
      for (const view of els.viewButtons) {
        const mode = view.dataset.view;
        const words = VIEW_TEXTS[mode];
        if (words) {
          view.title = look.text(words[0], words[1]);
          view.setAttribute('aria-label', view.title);
        }
        view.classList.toggle('active', mode === st.viewMode);
      }
      panel.classList.toggle('grouped', st.viewMode !== 'list');
    }

    function syncTabs() {
      for (const tab of els.tabs) tab.classList.toggle('active', tab.dataset.tab === st.tab);
      panel.classList.toggle('bestsTab', st.tab === 'bests');
    }

    function populateDropdowns() {
      st.names = yourNames(st.allFights, st.bests);
      const characters = characterChoices(st.allFights, st.bests, st.names);
      // Not chosen yet: the latest character, once the list names one. A first filling from the
      // bridge's empty cache must not settle the choice on all characters for good.
      if (st.character === null && characters.length > 0) st.character = characters[0].key;
      if (hasText(st.character) && !characters.some((entry) => entry.key === st.character)) {
        // A character first listed without a server keeps its place once its server is known.
        const name = st.character.slice(0, st.character.lastIndexOf('|'));
        const same = characters.find((entry) => entry.name === name);
        if (same) st.character = same.key;
      }
      fillSelect(els.character, [{ value: '', label: look.text('history.allCharacters', 'All characters') }].concat(characters.map((entry) => ({ value: entry.key, label: entry.label }))), st.character || '');

      const difficulties = difficultyChoices(st.allFights, look);
      if (st.difficulty !== '' && !difficulties.includes(st.difficulty)) st.difficulty = '';
      fillSelect(els.difficulty, [{ value: '', label: look.text('history.allDifficulties', 'All difficulties') }].concat(difficulties.map((label) => ({ value: label, label }))), st.difficulty);

      fillSelect(
        els.period,
        [
          { value: 0, label: look.text('history.periodAll', 'All time') },
          { value: 1, label: look.text('history.periodToday', 'Last 24 hours') },
          { value: 7, label: look.text('history.period7', 'Last 7 days') },
          { value: 30, label: look.text('history.period30', 'Last 30 days') },
        ],
        st.period
      );
      fillSelect(
        els.bestsSort,
        [
          { value: 'recent', label: look.text('history.sortRecent', 'Most recent') },
          { value: 'tier', label: look.text('history.sortTier', 'Dungeon tier') },
        ],
        st.bestsSort
      );
      fillSelect(
        els.order,
        [
          { value: 'newest', label: look.text('history.sortNewest', 'Newest') },
          { value: 'fastest', label: look.text('history.sortFastest', 'Fastest kill') },
          { value: 'partyDps', label: look.text('history.sortTotalDps', 'Total DPS') },
          { value: 'myDps', label: look.text('history.sortMyDps', 'Your DPS') },
        ],
        st.order
      );
      fillClassMenu();
    }

    // ---- the class drop-down ----

    function classLabel(job) {
      const parts = [];
      if (job !== '' && hasClassIcon(job)) parts.push(classIcon(job, look));
      parts.push(element('span', 'historyClassName', job === '' ? look.text('history.filterPlayer', 'Player class...') : look.className(job)));
      return parts;
    }

    function fillClassMenu() {
      if (!els.classMenu) return;
      // The classes of the fights the other filters leave: a class offered always finds a fight.
      const classes = classChoices(fightList.classFights(), look);
      const entries = [''].concat(classes);
      els.classMenu.replaceChildren(
        ...entries.map((job) => {
          const entry = button('historyClassEntry');
          entry.dataset.job = job;
          entry.append(...classLabel(job));
          if (job !== '') look.classTooltip(entry, job);
          entry.addEventListener('click', (event) => {
            event.stopPropagation();
            chooseClass(job);
          });
          return entry;
        })
      );
      syncClassButton();
    }

    function syncClassButton() {
      if (els.classButton) els.classButton.replaceChildren(...classLabel(st.job));
    }

    function setClassMenuOpen(open) {
      if (els.classBox) els.classBox.classList.toggle('isOpen', open);
    }

    function chooseClass(job) {
      st.job = job;
      syncClassButton();
      setClassMenuOpen(false);
      renderList();
    }

    // ---- drawing ----

    function showEmpty(shown, message) {
      if (!els.empty) return;
      if (message !== undefined) els.empty.textContent = message;
      els.empty.hidden = !shown;
    }

    const panelView = { els, st, look, ask, bridgeCall, openFight, showNote, showEmpty, renderList };
    const fightList = ky.historyFightList.create(panelView);
    const bestsPanel = ky.historyBestsPanel.create(panelView);

    function renderList() {
      els.list.replaceChildren();
      st.drawn = 0;
      st.sectionToggle = null;
      showEmpty(false, look.text('history.empty', 'No boss fights recorded yet.'));
      if (st.tab === 'bests') {
        bestsPanel.render();
        return;
      }
      fightList.render();
      // The other filters decide which classes the drop-down offers.
      fillClassMenu();
    }

    // ---- opening and closing ----

    function isOpen() {
      return panel.classList.contains('isOpen');
    }

    function open() {
      panel.classList.add('isOpen');
      syncTraining();
      syncViewButtons();
      let text = '[]';
      try {
        text = bridgeCall('getFightHistory');
      } catch (error) {
        text = '[]';
      }
      st.allFights = readFights(text);
      syncTabs();
      populateDropdowns();
      renderList();
      ask('getPersonalBests').then(
        (reply) => {
          st.bests = readBests(reply);
          st.pbIds = bestFightIds(st.bests);
          populateDropdowns();
          renderList();
        },
        () => {}
      );
      ask('shareStatus').then(
        (reply) => {
          if (!isPlainObject(reply)) return;
          st.shareStatus = reply;
          if (Object.values(reply).some((entry) => isPlainObject(entry) && hasText(entry.url))) renderList();
        },
        () => {}
      );
    }

    function close() {
      panel.classList.remove('isOpen', 'open');
      st.deleteMode = false;
      panel.classList.remove('deleteMode');
      st.job = '';
      syncClassButton();
      st.search = '';
      if (els.search) els.search.value = '';
      window.clearTimeout(st.searchTimer);
      st.openSections.clear();
      setClassMenuOpen(false);
    }

    // ---- controls ----

    for (const tab of els.tabs) {
      tab.addEventListener('click', () => {
        const chosen = tab.dataset.tab === 'bests' ? 'bests' : 'fights';
        if (chosen === st.tab) return;
        st.tab = chosen;
        remember(STORAGE.tab, chosen);
        syncTabs();
        renderList();
      });
    }
    for (const view of els.viewButtons) {
      view.addEventListener('click', () => {
        const mode = VIEW_MODES.includes(view.dataset.view) ? view.dataset.view : 'dungeon';
        if (mode === st.viewMode) return;
        st.viewMode = mode;
        remember(STORAGE.view, mode);
        st.openSections.clear();
        syncViewButtons();
        renderList();
      });
    }
    if (els.training) {
      els.training.addEventListener('click', () => {
        st.showTraining = !st.showTraining;
        remember(STORAGE.training, st.showTraining ? '1' : '0');
        syncTraining();
        renderList();
      });
    }
    if (els.deleteToggle) {
      els.deleteToggle.addEventListener('click', () => {
        st.deleteMode = !st.deleteMode;
        panel.classList.toggle('deleteMode', st.deleteMode);
        els.deleteToggle.classList.toggle('active', st.deleteMode);
      });
    }
    // The history window's close mark closes the window (the page controller binds it).
    if (els.close && !inHistoryWindow) els.close.addEventListener('click', close);
    if (els.search) {
      els.search.addEventListener('input', () => {
        window.clearTimeout(st.searchTimer);
        st.searchTimer = window.setTimeout(() => {
          st.search = els.search.value;
          renderList();
        }, SEARCH_DELAY_MS);
      });
    }
    const onChange = (control, apply) => {
      if (control) control.addEventListener('change', () => {
        apply(control);
        renderList();
      });
    };
    onChange(els.character, (control) => {
      st.character = control.value;
    });
    onChange(els.difficulty, (control) => {
      st.difficulty = control.value;
    });
    onChange(els.period, (control) => {
      const days = Number(control.value);
      st.period = PERIODS.includes(days) ? days : 0;
    });
    onChange(els.order, (control) => {
      st.order = FIGHT_ORDERS.includes(control.value) ? control.value : 'newest';
    });
    onChange(els.killsOnly, (control) => {
      st.killsOnly = control.checked === true;
    });
    onChange(els.bestsSort, (control) => {
      st.bestsSort = control.value === 'tier' ? 'tier' : 'recent';
      remember(STORAGE.bestsSort, st.bestsSort);
    });
    if (els.classButton) {
      els.classButton.addEventListener('click', (event) => {
        event.stopPropagation();
        setClassMenuOpen(!(els.classBox && els.classBox.classList.contains('isOpen')));
      });
    }
    doc.addEventListener('click', (event) => {
      if (els.classBox && els.classBox.classList.contains('isOpen') && !els.classBox.contains(event.target)) setClassMenuOpen(false);
    });
    // Escape in the open drop-down closes it and nothing more (the history window closes on an
    // Escape nobody used).
    doc.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || !(els.classBox && els.classBox.classList.contains('isOpen'))) return;
      setClassMenuOpen(false);
      event.preventDefault();
    });
    const i18n = window.i18n;
    if (isPlainObject(i18n) && typeof i18n.onChange === 'function') {
      i18n.onChange(() => {
        syncTraining();
        syncViewButtons();
        if (!isOpen()) return;
        populateDropdowns();
        renderList();
      });
    }
    syncTraining();
    syncViewButtons();
    syncTabs();
    syncClassButton();

    return { open, close, isOpen };
  }

  createHistoryUI.model = model;
  window.createHistoryUI = createHistoryUI;
})();
