// The Details view's loading: the figures of the current selection asked of the core (one request
// per target when every target is chosen, at most a few at once), the live fight's context and
// title read again, and the live refresh every second with a tick during a load turned into one
// follow-up load.
// createLoading({st, cb, queue, isOpen, render, drawTitle, npcName}) -> {load(gen, options),
//   refresh(), readContextInto(), followLabel(), liveTitleData(), clearFigures(),
//   startRefreshTimer(), stopRefreshTimer(), dropLoad(), setSavedFight(details)}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { isObject, numberOr0 } = details.format;
  const { actorMapOf, CANCELLED, followSelectedLabel, hostCall, messageOf, readDetailsContext, REFRESH_MS, selectableTargets, targetLabel } = details.controllerRules;

  /**
   * @param {{st: object, cb: object, queue: object, isOpen: function(): boolean,
   *   render: function(?object, ?object, object): void, drawTitle: function(): void,
   *   npcName: function(number): string}} hooks the controller's state, its callbacks, the figure
   *   request queue, whether the view is open, the drawing of given figures, of the title, and the
   *   NPC name rule
   * @returns {object} the loading's operations (see the file's head)
   */
  function createLoading({ st, cb, queue, isOpen, render, drawTitle, npcName }) {
    // The saved fight's own details, handed to every figures request while it shows; null for
    // the live fight.
    let savedFight = null;
    let refreshTimer = null;
    let loading = null;
    let shownSelection = null;

    function clearFigures() {
      st.lastDetails = null;
      st.lastUnfilteredDetails = null;
      shownSelection = null;
    }

    function selectionKey() {
      return JSON.stringify([st.openedRowId, st.selectedTargetId, st.selectedAttackerIds, st.historyRecord ? String(st.historyRecord.id) : null]);
    }

    function shortNumber() {
      return typeof cb.shortNumber === 'function' ? cb.shortNumber : undefined;
    }

    // The figures of the current target choice for some players (null: everyone).
    async function figuresFor(attackerIds, ask) {
      if (st.selectedTargetId === null) {
        const targets = selectableTargets(st.detailsTargets, attackerIds);
        if (targets.length === 0) return ask({ targetId: null, attackerIds, totalTargetDamage: null });
        const list = await Promise.all(targets.map((target) => ask({ targetId: target.targetId, attackerIds, totalTargetDamage: target.totalDamage })));
        const total = targets.reduce((sum, target) => sum + target.totalDamage, 0);
        return window.core.buildCombinedDetails(list, total, { shortNumber: shortNumber() });
      }
      const target = st.detailsTargets.find((item) => item.targetId === st.selectedTargetId);
      return ask({ targetId: st.selectedTargetId, attackerIds, totalTargetDamage: target ? target.totalDamage : null });
    }

    async function loadSelection(gen) {
      const row = st.lastRow;
      const selection = selectionKey();
      const attempt = { failed: false };
      const live = () => !attempt.failed && gen === st.openSeq && isOpen();
      const ask = (options) => queue.run(() => cb.getDetails(row, options, savedFight), live).catch((error) => {
        if (error !== CANCELLED) attempt.failed = true;
        throw error;
      });
      const players = st.selectedAttackerIds;
      let mine;
      let everyone = null;
      if (!st.detailsContext) {
        mine = await ask({ attackerIds: players });
      } else if (players) {
        [mine, everyone] = await Promise.all([figuresFor(players, ask), figuresFor(null, ask)]);
      } else {
        mine = await figuresFor(null, ask);
      }
      if (!live()) return;
      if (players && everyone) st.lastUnfilteredDetails = everyone;
      shownSelection = selection;
      return { figures: mine, selection };
    }

    /**
     * Loads and draws the current selection's figures in generation `gen`.
     * @param {number} gen
     * @param {{firstShow?: boolean}} options
     * @returns {Promise<void>}
     */
    function load(gen, options) {
      const o = isObject(options) ? options : {};
      const mine = { gen, followUp: false };
      loading = mine;
      const selection = selectionKey();
      const done = loadSelection(gen).then(
        (result) => {
          if (!result || gen !== st.openSeq || !isOpen()) return;
          render(result.figures, st.lastRow, { firstShow: o.firstShow === true });
        },
        (error) => {
          if (error === CANCELLED || gen !== st.openSeq || !isOpen()) return;
          hostCall('logToDebug', 'Details load failed: ' + messageOf(error));
          if (shownSelection !== selection) {
            clearFigures();
            render(null, st.lastRow, {});
          }
        }
      );
      return done.then(() => {
        if (loading !== mine) return;
        loading = null;
        if (mine.followUp && gen === st.openSeq && isOpen() && !st.historyRecord) refreshNow();
      });
    }

    function readContextInto() {
      let raw = null;
      try {
        raw = typeof cb.getDetailsContext === 'function' ? cb.getDetailsContext() : null;
      } catch (error) {
        raw = null;
      }
      const context = readDetailsContext(raw);
      st.detailsContext = context;
      st.detailsActors = context ? actorMapOf(context.actors) : new Map();
      st.detailsTargets = context ? context.targets : [];
      return context;
    }

    function followLabel() {
      st.selectedAttackerIds = followSelectedLabel(st.detailsActors, st.selectedAttackerLabel, st.selectedAttackerIds);
    }

    // The title of live combat: the selected target, else the first of the list; without
    // targets the row's name.
    function liveTitleData() {
      const row = st.lastRow;
      const first = st.detailsTargets.find((target) => target.targetId === st.selectedTargetId) || st.detailsTargets[0] || null;
      st.fightStartMs = first ? Math.max(0, first.lastDamageTime - first.battleTime) : 0;
      st.fightBossName = first ? targetLabel(first, (tid, own) => npcName(tid) || own) : row && typeof row.name === 'string' ? row.name : '';
      st.fightDungeonId = typeof cb.getDungeonId === 'function' ? numberOr0(cb.getDungeonId()) : 0;
      st.fightMobCode = first ? first.mobCode : 0;
    }

    function refreshNow() {
      readContextInto();
      followLabel();
      // The targets grow while the fight goes on: the window opened before the first context
      // gets its title here.
      liveTitleData();
      drawTitle();
      return load(st.openSeq, { firstShow: false });
    }

    /** Reloads the live figures, keeping the selection; a tick during a load becomes one follow-up load. */
    function refresh() {
      if (!isOpen() || st.historyRecord) return undefined;
      if (loading && loading.gen === st.openSeq) {
        loading.followUp = true;
        return undefined;
      }
      return refreshNow();
    }

    function startRefreshTimer() {
      stopRefreshTimer();
      refreshTimer = window.setInterval(refresh, REFRESH_MS);
    }

    function stopRefreshTimer() {
      if (refreshTimer !== null) window.clearInterval(refreshTimer);
      refreshTimer = null;
    }

    return {
      load,
      refresh,
      readContextInto,
      followLabel,
      liveTitleData,
      clearFigures,
      startRefreshTimer,
      stopRefreshTimer,
      /** Forgets the load in flight: its follow-up never runs. */
      dropLoad() {
        loading = null;
      },
      /** @param {?object} figures the saved fight's details reply, null for the live fight */
      setSavedFight(figures) {
        savedFight = figures;
      },
    };
  }

  details.loading = Object.freeze({ createLoading });
})();
