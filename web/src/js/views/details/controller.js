// The Details view: one fight's breakdown by target, player and skill, with its timeline. The
// controller (createDetailsUI) owns the selection and the loading; the sections, each in its own
// script beside this one (skill table, party list, tools, timeline, buff feed), draw what it
// hands them. Every rule that needs no page elements is a function from values to values;
// the drawing code calls them.
//
// The sections reach the controller only through the `view` object it passes to each factory
// (sectionView.js).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const {
    actorClassOf,
    actorNameOf,
    classColour,
    formatBattleTime,
    formatCompact,
    formatCount,
    formatPercent,
    formatTimelineTime,
    idOf,
    isObject,
    numberOr0,
  } = details.format;
  const {
    actorMapOf,
    createRequestQueue,
    escapeHtml,
    fightDateText,
    fightTitleHtml,
    FIGURE_REQUESTS_AT_ONCE,
    followSelectedLabel,
    historyContext,
    hostCall,
    messageOf,
    nextFrame,
    openingTarget,
    pageText,
    readDetailsContext,
    requestStep,
    selectableTargets,
    sidebarWidth,
    splitShare,
    storedSidebarWidth,
    storedSplit,
    targetLabel,
  } = details.controllerRules;
  const { countUp, createPartySection } = details.party;
  const { createDetailsTools } = details.tools;
  const { ftlChart } = details.timelineChart;

  /**
   * The view's controller: selection, loading, refresh, title, routing and the sections.
   * @param {{panel: Element}} elements the panel (.detailsPanel) holding the view's containers
   * @param {{getDetails: function(?object, object, ?object): Promise<object>, getDetailsContext: function(): *,
   *   getDungeonId?: function(): number, getPartyStat?: function(): string,
   *   onPinnedRowChange?: function(?number): void, onBack?: function(): void,
   *   number?: function(number): string, localPlayerId?: function(): ?number,
   *   shortNumber?: function(number): string}} callbacks getDetails(row, options, savedFight):
   *   savedFight is the saved fight's details reply while one shows, else null (the live fight)
   * @returns {object} the controller's operations
   */
  function createDetailsUI(elements, callbacks) {
    const cb = isObject(callbacks) ? callbacks : {};
    const given = elements && elements.panel ? elements.panel : elements;
    const panel = given && given.nodeType === 1 ? given : null;
    const find = (selector) => (panel && typeof panel.querySelector === 'function' ? panel.querySelector(selector) : null);
    const parts = {
      headerStart: find('.detailsHeaderStart'),
      headerTools: find('.detailsHeaderTools'),
      headerEnd: find('.detailsHeaderEnd'),
      body: find('.detailsBody'),
      top: find('.detailsTop'),
      sidebar: find('.detailsSidebar'),
      party: find('.detailsParty'),
      stats: find('.detailsStats'),
      sidebarDivider: find('.detailsSidebarDivider'),
      skills: find('.detailsSkills'),
      splitDivider: find('.detailsSplitDivider'),
      timeline: find('.detailsTimeline'),
    };

    const st = {
      openedRowId: null,
      pinnedRowId: null,
      openSeq: 0,
      lastRow: null,
      lastDetails: null,
      lastUnfilteredDetails: null,
      detailsContext: null,
      detailsActors: new Map(),
      detailsTargets: [],
      selectedTargetId: null,
      selectedAttackerIds: null,
      selectedAttackerLabel: null,
      detectedJobByActorId: new Map(),
      detailsMode: 'dmg',
      historyRecord: null,
      fightStartMs: 0,
      fightBossName: '',
      fightDungeonId: 0,
      fightMobCode: 0,
      localPlayerId: null,
    };
    const cache = new Map();
    const queue = createRequestQueue(FIGURE_REQUESTS_AT_ONCE);
    let open_ = false;

    // ---- the view object the sections reach the controller through ----

    const { sections, callPart, make: makeSectionsWith } = details.sections.createSections(parts, report);

    function report(line) {
      console.error('[Kyrdane] ' + line);
      hostCall('logToDebug', line);
    }

    // ---- drawing: a section on the next frame, all at once, the staged first show ----

    const drawing = details.drawing.createDrawing({ parts, sections, st, callPart, isOpen: () => open_, repaint: () => addOns.repaint() });
    const { requestDraw, drawAll, startStagedShow, stopStagedShow } = drawing;

    const view = details.sectionView.createSectionView({
      st,
      cb,
      sections,
      callPart,
      isOpen: () => open_,
      isFirstShow: drawing.isFirstShow,
      requestDraw,
      selectPlayer,
      setMode,
      // The timeline calls this after every change of its view; the replay repaints then.
      timelineMoved: () => addOns.repaint(),
    });

    const makeSections = () => makeSectionsWith(view);

    // ---- header: back, title, mode switch, close ----

    const header = details.header.createHeader({
      parts,
      state: () => st,
      goBack: () => goBack(),
      setMode: (mode) => setMode(mode),
      close: () => closeView({}),
    });

    // ---- dividers: the split of figures and timeline, and the sidebar's width ----

    const dividers = details.dividers.createDividers({
      panel,
      parts,
      view,
      // The skill table's columns and the timeline follow the sidebar's width.
      relayout() {
        callPart('skillTable', 'layoutColumns');
        callPart('timeline', 'drawChart');
        callPart('timeline', 'drawCasts');
      },
    });

    function learnClasses(details, row) {
      if (isObject(row)) {
        const id = idOf(row.id);
        if (id !== null && id > 0 && typeof row.job === 'string' && row.job !== '') st.detectedJobByActorId.set(id, row.job);
      }
      if (!isObject(details)) return;
      for (const list of [details.perActorStats, details.skills]) {
        for (const item of Array.isArray(list) ? list : []) {
          const id = isObject(item) ? idOf(item.actorId) : null;
          if (id !== null && id > 0 && typeof item.job === 'string' && item.job !== '' && !st.detectedJobByActorId.has(id)) st.detectedJobByActorId.set(id, item.job);
        }
      }
    }

    /**
     * Draws given figures.
     * @param {?object} details DetailsFigures (null: every figure shows "-")
     * @param {?object} row the row they belong to
     * @param {{firstShow?: boolean}} [options]
     */
    function render(details, row, options) {
      const o = isObject(options) ? options : {};
      learnClasses(details, row);
      st.lastDetails = isObject(details) ? details : null;
      if (st.selectedAttackerIds === null) st.lastUnfilteredDetails = st.lastDetails;
      header.drawTitle();
      if (o.firstShow === true) startStagedShow();
      else {
        if (drawing.isFirstShow()) stopStagedShow();
        drawAll();
      }
      if (st.lastDetails && !st.historyRecord) cache.set(String(st.openedRowId), st.lastDetails);
    }

    // ---- loading ----

    const loading = details.loading.createLoading({
      st,
      cb,
      queue,
      isOpen: () => open_,
      render,
      drawTitle: () => header.drawTitle(),
      npcName: (id) => view.npcName(id),
    });
    const { load, refresh, readContextInto, followLabel, liveTitleData, clearFigures, startRefreshTimer, stopRefreshTimer } = loading;

    // ---- opening and closing ----

    function setPinned(id) {
      st.pinnedRowId = id;
      if (typeof cb.onPinnedRowChange === 'function') {
        try {
          cb.onPinnedRowChange(id);
        } catch (error) {
          report('Details pin change failed: ' + messageOf(error));
        }
      }
    }

    function showPanel() {
      makeSections();
      if (panel) panel.classList.add('open');
      open_ = true;
      callPart('tools', 'applyLooks');
      dividers.applyLayout();
      callPart('timeline', 'resetToFit');
      callPart('skillTable', 'layoutColumns');
    }


    /**
     * Shows live combat for a meter row, or all players when row is null.
     * @param {?object} row {id, name, job, isIdentifying}
     * @param {{force?: boolean, restartOnSwitch?: boolean, defaultTargetAll?: boolean,
     *   defaultTargetId?: ?number, pin?: boolean}} [options]
     */
    function openView(row, options) {
      const o = Object.assign({ force: false, restartOnSwitch: true, defaultTargetAll: false, defaultTargetId: null, pin: false }, isObject(options) ? options : {});
      const given = isObject(row) ? row : null;
      const rowId = given ? idOf(given.id) : null;
      const id = rowId !== null && rowId > 0 ? rowId : null;
      st.detailsMode = 'dmg';
      header.showMode();
      if (!o.force && open_ && !st.historyRecord && st.openedRowId === id && (!o.pin || st.pinnedRowId === id)) return;
      if (open_ && st.openedRowId !== id && o.restartOnSwitch) {
        closeView({});
        nextFrame(() => openView(row, Object.assign({}, o, { force: true, restartOnSwitch: false })));
        return;
      }
      stopStagedShow();
      // The saved fight goes first, so the comparison's reset finds live combat.
      if (st.historyRecord) forgetSavedFight();
      addOns.resetCompare();
      if (o.pin) setPinned(id);
      st.openedRowId = id;
      st.lastRow = given ? { id: given.id, name: given.name, job: given.job, isIdentifying: given.isIdentifying === true } : null;
      st.selectedAttackerIds = id !== null ? [id] : null;
      if (given && given.isIdentifying === true && id !== null) st.selectedAttackerLabel = '#' + id;
      else st.selectedAttackerLabel = given && typeof given.name === 'string' && given.name !== '' ? given.name : '-';

      const context = readContextInto();
      if (!context) st.selectedTargetId = null;
      followLabel();
      st.selectedTargetId = openingTarget(context, o);
      if (st.selectedAttackerIds && st.selectedAttackerIds.length === 1) st.selectedAttackerLabel = actorNameOf(st.selectedAttackerIds[0], st.detailsActors);

      liveTitleData();

      showPanel();
      const cached = cache.get(String(id));
      clearFigures();
      if (cached) {
        st.lastDetails = cached;
        if (st.selectedAttackerIds === null) st.lastUnfilteredDetails = cached;
      }
      st.openSeq += 1;
      render(st.lastDetails, st.lastRow, {});
      startRefreshTimer();
      load(st.openSeq, { firstShow: true });
    }

    function forgetSavedFight() {
      st.historyRecord = null;
      loading.setSavedFight(null);
    }

    /**
     * Shows a saved fight.
     * @param {object} record FightRecord
     */
    function openHistoryFight(record) {
      if (!isObject(record)) return;
      stopRefreshTimer();
      stopStagedShow();
      st.detailsMode = 'dmg';
      header.showMode();
      st.historyRecord = record;
      addOns.resetCompare();
      callPart('buffFeed', 'clear');
      st.openSeq += 1;
      st.openedRowId = null;
      setPinned(null);

      const made = historyContext(record);
      st.detailsContext = made.context;
      st.detailsActors = actorMapOf(made.context.actors);
      for (const [id, actor] of st.detailsActors) {
        if (typeof actor.job === 'string' && actor.job !== '') st.detectedJobByActorId.set(id, actor.job);
      }
      st.detailsTargets = made.context.targets;
      st.selectedTargetId = made.target.targetId;
      st.selectedAttackerIds = null;
      st.selectedAttackerLabel = pageText('details.history.allPlayers', 'All Players');

      const bossName = typeof record.bossName === 'string' && record.bossName.trim() !== '' ? record.bossName : made.target.targetId > 0 ? 'Mob #' + made.target.targetId : '';
      st.fightStartMs = numberOr0(record.startTimeMs);
      st.fightBossName = bossName;
      st.fightDungeonId = numberOr0(record.dungeonId);
      st.fightMobCode = numberOr0(record.mobCode);
      st.lastRow = { id: null, name: bossName, job: '', isIdentifying: false };
      showPanel();
      clearFigures();
      header.drawTitle();
      callPart('party', 'drawParty', { firstShow: true, pending: isObject(record.details) });
      callPart('party', 'drawFigures', { firstShow: false });

      if (!isObject(record.details)) {
        loading.setSavedFight(null);
        callPart('buffFeed', 'draw');
        return;
      }
      loading.setSavedFight(record.details);
      load(st.openSeq, { firstShow: true });
    }

    /**
     * Hides the view and forgets the fight.
     * @param {{keepPinned?: boolean}} [options]
     */
    function closeView(options) {
      const o = isObject(options) ? options : {};
      st.openSeq += 1;
      stopRefreshTimer();
      stopStagedShow();
      loading.dropLoad();
      st.detailsMode = 'dmg';
      header.showMode();
      if (!o.keepPinned) setPinned(null);
      clearFigures();
      forgetSavedFight();
      st.openedRowId = null;
      st.lastRow = null;
      st.detailsContext = null;
      st.detailsActors = new Map();
      st.detailsTargets = [];
      st.selectedTargetId = null;
      st.selectedAttackerIds = null;
      st.selectedAttackerLabel = null;
      st.fightStartMs = 0;
      st.fightBossName = '';
      st.fightDungeonId = 0;
      st.fightMobCode = 0;
      callPart('tools', 'closeMenus');
      callPart('party', 'clear');
      callPart('skillTable', 'clear');
      addOns.resetCompare();
      callPart('buffFeed', 'clear');
      callPart('timeline', 'resetToFit');
      callPart('timeline', 'clear');
      header.clearTitle();
      if (panel) panel.classList.remove('open');
      open_ = false;
    }

    // ---- selection ----

    /**
     * A party-list click: the player's bar selects that player; null, a bar without a positive
     * id or the selected player's own bar selects all players.
     * @param {?number} id
     * @param {string} [label] the bar's name
     */
    function selectPlayer(id, label) {
      if (!open_) return;
      const actor = idOf(id);
      const selected = st.selectedAttackerIds;
      if (actor === null || actor <= 0 || (selected && selected.includes(actor))) {
        st.selectedAttackerIds = null;
        st.selectedAttackerLabel = pageText('details.all', 'All');
      } else {
        st.selectedAttackerIds = [actor];
        st.selectedAttackerLabel = typeof label === 'string' && label !== '' ? label : actorNameOf(actor, st.detailsActors);
      }
      st.openSeq += 1;
      callPart('party', 'drawParty', { firstShow: false });
      load(st.openSeq, { firstShow: true });
    }

    /**
     * The damage or healing switch.
     * @param {string} mode 'dmg' or 'heal'
     */
    function setMode(mode) {
      const next = mode === 'heal' ? 'heal' : 'dmg';
      if (next === st.detailsMode) return;
      st.detailsMode = next;
      header.showMode();
      for (const name of ['party', 'figures', 'skills', 'chart', 'casts']) requestDraw(name);
    }

    // ---- back ----

    function goBack() {
      closeView({});
      if (typeof cb.onBack === 'function') {
        try {
          cb.onBack();
        } catch (error) {
          report('Details back failed: ' + messageOf(error));
        }
      }
    }

    // ---- the replay and the comparison of a saved fight ----

    const addOns = details.addOns.createAddOns({ panel, parts, st, view, cb, callPart, requestDraw, isOpen: () => open_, report });

    // ---- a details window ----

    const detailsWindow = details.detailsWindow.createDetailsWindow({
      parts,
      isOpen: () => open_,
      openView,
      openHistoryFight(record) {
        st.detailsMode = 'dmg';
        openHistoryFight(record);
      },
    });

    /** @returns {?object} the local player's result for the chat line */
    function getChatResult() {
      return callPart('tools', 'chatResult') || null;
    }

    function updateLabels() {
      header.updateLabels();
      callPart('tools', 'updateLabels');
      callPart('timeline', 'updateLabels');
      callPart('skillTable', 'clearMeasure');
      callPart('skillTable', 'layoutColumns');
      if (open_) requestDraw('all');
    }

    header.build();
    dividers.bind();
    addOns.attach();

    return {
      open: openView,
      openHistoryFight,
      close: closeView,
      refresh,
      isOpen: () => open_,
      isPinned: () => st.pinnedRowId !== null,
      render: (details, row) => render(details, row, {}),
      updateLabels,
      updateGridColumns: () => callPart('skillTable', 'layoutColumns'),
      resetDetailsMode: () => setMode('dmg'),
      refreshPartyStat() {
        requestDraw('party');
        requestDraw('figures');
      },
      refreshParse() {
        requestDraw('party');
        requestDraw('figures');
      },
      getChatResult,
      enterDetailsWindowMode: detailsWindow.enter,
      applyRequest: detailsWindow.applyRequest,
      selectPlayer,
      setMode,
      view,
      figureRequests: () => ({ running: queue.running(), peak: queue.peak() }),
    };
  }

  // The view's rules without page elements ride on its maker: the pages that share them and the
  // tests reach them there.
  createDetailsUI.rules = Object.freeze({
    formatCompact,
    formatCount,
    formatPercent,
    formatBattleTime,
    formatTimelineTime,
    classColour,
    actorClassOf,
    actorNameOf,
    escapeHtml,
    targetLabel,
    fightDateText,
    fightTitleHtml,
    readDetailsContext,
    selectableTargets,
    followSelectedLabel,
    openingTarget,
    requestStep,
    historyContext,
    createRequestQueue,
    splitShare,
    storedSplit,
    sidebarWidth,
    storedSidebarWidth,
  });
  createDetailsUI.skills = details.skillTable;
  createDetailsUI.chart = ftlChart;
  // The party list, figures and window tools: their value rules and makers.
  createDetailsUI.party = Object.freeze(Object.assign({ createPartySection, createDetailsTools, countUp }, details.partyRules.pure));
  details.createDetailsUI = createDetailsUI;
})();
