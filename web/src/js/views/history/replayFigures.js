// The replay's figures at the moment: the details window's figures drawn from the cut at the
// replay's moment, at once or at most as often as their measured cost allows, never while a drag
// of the slider has not settled, and a late answer for an older moment dropped.
// createReplayFigures(deps) -> {request(force), draw(), drawNextFrame(), drop(), markPending()}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, safeCopy } = ky.lib;
  const { idOf, cutReplayAt, figureWait, nextCost } = ky.replayCut;

  /**
   * The figures of one replay. UI thread only.
   * @param {{run: function(): {active: boolean, playing: boolean, moment: number, model: ?object,
   *   unsettled: boolean}, hook: function(string, ...*): *, state: function(): object,
   *   showsHealing: function(): boolean, takeOwnRedraws: function(): void, now: function(): number,
   *   nextFrame: function(function(): void): *, cancelFrame: function(*): void,
   *   failed: function(*): void}} deps the replay as it stands (unsettled: a drag of the slider
   *   has not settled), the details window's hooks and state, whether it shows healing, the
   *   forgetting of the redraws the replay caused, the page's clock and frames, and the log of a
   *   failure
   * @returns {object} the figures' operations (see the file's head)
   */
  function createReplayFigures({ run, hook, state, showsHealing, takeOwnRedraws, now, nextFrame, cancelFrame, failed }) {
    const figures = { cost: null, lastAt: -Infinity, timer: null, frame: null, generation: 0, pending: false };

    function drop() {
      figures.generation += 1;
      figures.pending = false;
      if (figures.timer !== null) window.clearTimeout(figures.timer);
      figures.timer = null;
      cancelFrame(figures.frame);
      figures.frame = null;
    }

    function drawNextFrame() {
      if (figures.frame !== null) return;
      figures.frame = nextFrame(() => {
        figures.frame = null;
        request(true);
      });
    }

    function request(force) {
      const { active, playing, unsettled } = run();
      if (!active) return;
      if (unsettled) {
        figures.pending = true;
        return;
      }
      if (force) {
        if (figures.timer !== null) window.clearTimeout(figures.timer);
        figures.timer = null;
        draw();
        return;
      }
      if (figures.timer !== null) return;
      const wait = figureWait({ playing, cost: figures.cost, lastAt: figures.lastAt, now: now() });
      if (wait <= 0) {
        draw();
        return;
      }
      figures.timer = window.setTimeout(() => {
        figures.timer = null;
        draw();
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

    function draw() {
      const { active, model, moment } = run();
      if (!active || !model) return;
      figures.pending = false;
      const started = now();
      figures.lastAt = started;
      const mine = ++figures.generation;
      if (showsHealing() && !model.healTimed) {
        render(null, started, 0);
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
          if (mine !== figures.generation || !run().active) return;
          render({ details, unfiltered: everyone, target: targetOf(cut, record), playing: run().playing }, now(), queried);
        })
        .catch(failed);
    }

    function render(cutFigures, started, queried) {
      try {
        hook('renderFigures', cutFigures);
      } catch (error) {
        failed(error);
      }
      takeOwnRedraws();
      figures.cost = nextCost(figures.cost, queried + (now() - started));
    }

    return {
      request,
      draw,
      drawNextFrame,
      drop,
      /** A redraw the replay did not cause waits for the drag to settle. */
      markPending() {
        figures.pending = true;
      },
    };
  }

  ky.replayFigures = Object.freeze({ createReplayFigures });
})();
