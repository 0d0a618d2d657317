// The meter's rows read from the snapshot, and the update step's state between snapshots: what
// stays on screen after a fight, and when a zone or party change clears it; also the row list's
// failure report and its blank watch. Values in, values out; times are the caller's
// performance.now() readings. Needs rowRules.js.
(function () {
  'use strict';

  const ky = window.ky;
  const lib = ky.lib;
  const { finite, numberOr, textOr } = lib;
  const isObject = lib.isPlainObject;
  const BLOCKED_KEYS = lib.UNSAFE_KEYS;
  const { intOr, say, stableSort, contribution, parsePick } = ky.rowRules;

  // ---------------------------------------------------------------------------------------------
  // Rows from the snapshot.

  const ID_TEXT = /^[0-9]{1,16}$/;

  /**
   * The parse marks over a fight's rows (rows are changed in place).
   * @param {object[]} rows page rows with their picked parse
   * @param {{showParse?: string|null, buildRanks?: boolean, parseAnim?: string|null,
   *   fightKey?: string}} context the stored switches and the build's ranking
   * @returns {object[]} the rows
   */
  function markParses(rows, context) {
    const ctx = context || {};
    const any = ctx.showParse !== 'false' && ctx.buildRanks === true && rows.some((row) => row.parse !== null);
    const ranked = stableSort(
      rows.filter((row) => !row.isOthers && row.parse !== null && finite(row.parse.pct)),
      (a, b) => a.parse.pct - b.parse.pct || a.dps - b.dps
    );
    let top = null;
    for (const row of ranked) if (top === null || row.parse.pct > top.parse.pct) top = row;
    const order = new Map(ranked.map((row, index) => [row, index]));
    for (const row of rows) {
      row.parseAny = any;
      row.parseFight = ctx.fightKey === undefined ? '' : String(ctx.fightKey);
      row.parseOrder = order.has(row) ? order.get(row) : 0;
      row.parseCount = ranked.length;
      row.parseTop = row === top;
      row.parseAnim = ctx.parseAnim !== 'false';
    }
    return rows;
  }

  /**
   * One row per name: a class scores 2, a usable nickname 1; the higher score wins, then the
   * larger id. The winner takes the place of the first row of that name.
   * @param {object[]} rows
   * @returns {object[]} a new list
   */
  function mergeSameName(rows) {
    const score = (row) => (row.job !== '' ? 2 : 0) + (row.isIdentifying ? 0 : 1);
    const winners = new Map();
    for (const row of rows) {
      const held = winners.get(row.name);
      if (!held) winners.set(row.name, row);
      else if (score(row) > score(held) || (score(row) === score(held) && Number(row.id) > Number(held.id))) {
        winners.set(row.name, row);
      }
    }
    const out = [];
    const placed = new Set();
    for (const row of rows) {
      if (placed.has(row.name)) continue;
      placed.add(row.name);
      out.push(winners.get(row.name));
    }
    return out;
  }

  function readStaggerSkills(value) {
    if (!isObject(value)) return {};
    // Skill codes are number-like keys, and building an object of them costs the engine far more
    // than reading one: a map that is already clean is taken as it is (nothing writes to it).
    const keys = Object.keys(value);
    if (Object.getPrototypeOf(value) === Object.prototype && keys.every((key) => !BLOCKED_KEYS.has(key) && finite(value[key]))) return value;
    const skills = {};
    for (const key of keys) {
      if (BLOCKED_KEYS.has(key) || !finite(value[key])) continue;
      skills[key] = value[key];
    }
    return skills;
  }

  function pageRow(idText, entry, localPlayerId, ctx) {
    const id = Number(idText);
    const isEntry = isObject(entry);
    const e = isEntry ? entry : {};
    const isOthers = e.isOthers === true;
    const nickname = textOr(e.nickname, '');
    const usable = nickname !== '' && nickname !== idText;
    const name = isOthers ? say(ctx.texts, 'meter.others') : usable ? nickname : idText;
    const playerName = typeof ctx.playerName === 'string' ? ctx.playerName.trim() : '';
    const contribution = numberOr(e.damageContribution, Number.NaN);
    return {
      id: idText,
      name,
      isIdentifying: !isOthers && !usable,
      job: textOr(e.job, ''),
      dps: intOr(isEntry ? e.dps : entry, 0),
      totalDamage: intOr(e.amount, 0),
      hps: intOr(e.hps, 0),
      healAmount: intOr(e.healAmount, 0),
      damageReceived: intOr(e.damageReceived, 0),
      stagger: intOr(e.stagger, 0),
      staggerSkills: readStaggerSkills(e.staggerSkills),
      damageContribution: Number.isNaN(contribution) ? contribution : Math.round(contribution * 10) / 10,
      combatPower: intOr(e.combatPower, 0),
      gearScore: intOr(e.gearScore, 0),
      isUser: !isOthers && ((playerName !== '' && name === playerName) || (localPlayerId > 0 && localPlayerId === id)),
      isOthers,
      isSupporter: e.isSupporter === true && ctx.showSupporterColors !== 'false',
      usesKyrdane: e.usesKyrdane === true,
      deaths: Math.max(0, intOr(e.deaths, 0)),
      parse: isEntry ? parsePick(e.parse, e.parseCp, ctx.parseMode) : null,
    };
  }

  /**
   * The page rows of a snapshot's actor map.
   * @param {object} map actor id (decimal text) to the core's row
   * @param {number|null} localPlayerId who the player is, when known
   * @param {string|number} fightKey the fight the percentiles belong to (the target id)
   * @param {{playerName?: string, showSupporterColors?: string|null, showParse?: string|null,
   *   buildRanks?: boolean, parseMode?: string, parseAnim?: string|null, texts?: object}} [context]
   * @returns {object[]} in ascending id order, one per name, with their parse marks
   */
  function buildRowsFromMapObject(map, localPlayerId, fightKey, context) {
    const ctx = context || {};
    if (!isObject(map)) return [];
    const localId = finite(localPlayerId) ? Math.trunc(localPlayerId) : 0;
    const ids = Object.keys(map)
      .filter((key) => ID_TEXT.test(key) && Number(key) > 0)
      .sort((a, b) => Number(a) - Number(b));
    const rows = mergeSameName(ids.map((idText) => pageRow(idText, map[idText], localId, ctx)));
    return markParses(rows, Object.assign({}, ctx, { fightKey: String(fightKey === undefined ? '' : fightKey) }));
  }

  /**
   * The snapshot's fields with the values for missing ones.
   * @param {string|object} text the snapshot as JSON text, or as the value that text reads as
   * @returns {object} the fields; readable false for text that is not a JSON object
   */
  function readSnapshot(text) {
    let raw = isObject(text) ? text : null;
    if (typeof text === 'string') {
      try {
        raw = JSON.parse(text);
      } catch (_) {
        raw = null;
      }
    }
    const readable = isObject(raw);
    const s = readable ? raw : {};
    const targetId = intOr(s.targetId, 0);
    const local = intOr(s.localPlayerId, 0);
    const detailTargetIds = Array.isArray(s.detailTargetIds)
      ? s.detailTargetIds.filter((id) => finite(id) && id >= 1).map((id) => Math.trunc(id))
      : targetId > 0
        ? [targetId]
        : [];
    return {
      readable,
      map: isObject(s.map) ? s.map : {},
      targetName: textOr(s.targetName, ''),
      targetMode: textOr(s.targetMode, ''),
      targetId,
      localPlayerId: local > 0 ? local : null,
      battleTime: finite(s.battleTime) ? s.battleTime : null,
      targetMaxHp: numberOr(s.targetMaxHp, 0),
      targetTotalDamage: numberOr(s.targetTotalDamage, 0),
      targetCurrentHp: numberOr(s.targetCurrentHp, -1),
      targetStaggerPct: numberOr(s.targetStaggerPct, -1),
      targetIsBoss: s.targetIsBoss === true,
      trainLimitReached: s.trainLimitReached === true,
      dungeonId: intOr(s.dungeonId, 0),
      targetMobCode: intOr(s.targetMobCode, 0),
      partyGeneration: intOr(s.partyGeneration, 0),
      zoneGeneration: intOr(s.zoneGeneration, 0),
      instanceGeneration: intOr(s.instanceGeneration, 0),
      detailTargetIds,
    };
  }

  /**
   * Reads a snapshot text and makes its page rows.
   * @param {string|object} text the text, or the value it reads as
   * @param {object} [context] as buildRowsFromMapObject; knownLocalId stands in when the
   *   snapshot names no player
   * @returns {{snapshot: object, rows: object[]}}
   */
  function buildRowsFromPayload(text, context) {
    const ctx = context || {};
    const snapshot = readSnapshot(text);
    const known = finite(ctx.knownLocalId) && ctx.knownLocalId > 0 ? ctx.knownLocalId : null;
    const localId = snapshot.localPlayerId !== null ? snapshot.localPlayerId : known;
    const rows = buildRowsFromMapObject(snapshot.map, localId, snapshot.targetId, ctx);
    return { snapshot, rows };
  }

  /**
   * The player's id from the rows when the snapshot names none: the known id while it is still
   * a row, else the first row named like the player.
   * @param {object[]} rows
   * @param {string} playerName
   * @param {number|null} currentId
   * @returns {number|null}
   */
  function localIdFromRows(rows, playerName, currentId) {
    const name = typeof playerName === 'string' ? playerName.trim() : '';
    if (name === '') return currentId;
    const list = Array.isArray(rows) ? rows : [];
    if (finite(currentId) && currentId > 0 && list.some((row) => Number(row.id) === currentId)) return currentId;
    const named = list.find((row) => row.name === name && !row.isOthers);
    return named ? Number(named.id) : currentId;
  }

  // ---------------------------------------------------------------------------------------------
  // The update step's state.

  const ZONE_CLEAR_MS = 20000;
  const PANEL_STEP_MS = 1000;

  /**
   * The meter's state between updates, as at page start.
   * @returns {object}
   */
  function createMeterState() {
    return {
      hasSnapshot: false,
      keptRows: null,
      lastTargetMode: null,
      lastTargetName: null,
      lastTargetId: null,
      lastBattleTime: null,
      partyGeneration: null,
      zoneMark: null,
      zoneClearAt: null,
      barsTitle: null,
      localPlayerId: null,
      waitingForBoss: false,
      timerShown: false,
      lastRunAt: null,
      deferred: false,
    };
  }

  function zoneMark(choice, snapshot) {
    if (choice === 'never') return 'never';
    if (choice === 'any') return 'any:' + snapshot.zoneGeneration;
    return 'instance:' + snapshot.instanceGeneration;
  }

  function markWord(mark) {
    return String(mark).split(':')[0];
  }

  function renameOwnRow(kept, rows, localId) {
    if (!(localId > 0)) return kept;
    const idText = String(localId);
    const fresh = rows.find((row) => row.id === idText);
    if (!fresh || fresh.isIdentifying) return kept;
    return kept.map((row) =>
      row.id === idText ? Object.assign({}, row, { name: fresh.name, isIdentifying: false, isUser: true }) : row
    );
  }

  /**
   * One update step: what the meter does with a snapshot the bridge handed on, or, without one,
   * with the time that passed. Whether a snapshot is new is the bridge's to say: every one
   * handed here is read.
   * @param {object} state as createMeterState made it, or as the last step returned it
   * @param {{update?: object|string|null, now: number, pressActive?: boolean, panelOpen?: boolean,
   *   timerState?: string, clearOnZone?: string|null, playerName?: string, rowContext?: object}} input
   *   update: the snapshot to read (its value, or its JSON text), none for a step of the timer
   *   now: performance.now(); timerState: the battle timer's state before this step;
   *   clearOnZone: the stored `dpsMeter.clearOnZone`; rowContext: as buildRowsFromMapObject
   * @returns {{state: object, out: object}} out.kind says what to draw:
   *   "deferred" (runs at the press's release; the update waits), "skipped" (a panel is open;
   *   the update waits), "noSnapshot" (none read since the last reset),
   *   "unchanged" (no update: advanceTimer, the time to advance a shown timer with, or null),
   *   "cleared" (reason "party" or "zone": drop every row view and the bars' title),
   *   "empty" (nothing kept: hide the timer), or "rows" (rows, snapshot, timer {show, time},
   *   targetChanged, adoptLocalId); every kind but the first two re-evaluates the statuses;
   *   every kind that read an update also carries updateRows, the rows of this update itself
   */
  function meterStep(state, input) {
    const now = numberOr(input && input.now, 0);
    const inp = input || {};
    let s = Object.assign({}, state);
    if (inp.pressActive) return { state: Object.assign(s, { deferred: true }), out: { kind: 'deferred' } };
    if (inp.panelOpen && s.lastRunAt !== null && now - s.lastRunAt < PANEL_STEP_MS) {
      return { state: s, out: { kind: 'skipped' } };
    }
    s.lastRunAt = now;
    s.deferred = false;

    const update = isObject(inp.update) || (typeof inp.update === 'string' && inp.update !== '') ? inp.update : null;
    if (update === null && !s.hasSnapshot) {
      s.lastBattleTime = null;
      s.timerShown = false;
      return { state: s, out: { kind: 'noSnapshot' } };
    }
    if (update === null) {
      return { state: s, out: { kind: 'unchanged', advanceTimer: s.timerShown ? s.lastBattleTime : null } };
    }

    const ctx = Object.assign({}, inp.rowContext, { playerName: inp.playerName, knownLocalId: s.localPlayerId });
    const { snapshot, rows } = buildRowsFromPayload(update, ctx);
    const waiting = snapshot.targetMode === 'bossTargets' && snapshot.targetId <= 0;
    const waitingChanged = waiting !== s.waitingForBoss;
    s.waitingForBoss = waiting;
    s.hasSnapshot = true;

    let adoptLocalId = null;
    if (snapshot.localPlayerId !== null) {
      if (snapshot.localPlayerId !== s.localPlayerId) adoptLocalId = snapshot.localPlayerId;
    } else {
      const found = localIdFromRows(rows, inp.playerName, s.localPlayerId);
      if (found !== null && found !== s.localPlayerId) adoptLocalId = found;
    }
    if (adoptLocalId !== null) s.localPlayerId = adoptLocalId;

    const previousBattleTime = s.lastBattleTime;
    const targetSame = snapshot.targetId === s.lastTargetId;
    const targetChanged = !targetSame || snapshot.targetMode !== s.lastTargetMode;
    s.lastTargetMode = snapshot.targetMode;
    s.lastTargetName = snapshot.targetName;
    s.lastTargetId = snapshot.targetId;
    s.lastBattleTime = snapshot.battleTime;

    const outOfCombat = inp.timerState === 'idle' || inp.timerState === 'ended';
    const base = { snapshot, targetChanged, waitingChanged, adoptLocalId, updateRows: rows };
    const choice = inp.clearOnZone === 'any' || inp.clearOnZone === 'never' ? inp.clearOnZone : 'instance';

    // An unreadable text tells nothing about the party or the zone: it never clears the fight.
    if (snapshot.readable) {
      const partyChanged = s.partyGeneration !== null && snapshot.partyGeneration !== s.partyGeneration;
      s.partyGeneration = snapshot.partyGeneration;
      const mark = zoneMark(choice, snapshot);
      if (partyChanged && rows.length === 0) {
        Object.assign(s, { keptRows: null, barsTitle: null, zoneMark: mark, zoneClearAt: null });
        return { state: s, out: Object.assign(base, { kind: 'cleared', reason: 'party' }) };
      }
      if (partyChanged && outOfCombat) s.keptRows = rows;
      if (s.zoneMark !== null && mark !== s.zoneMark && choice !== 'never' && markWord(mark) === markWord(s.zoneMark)) {
        s.zoneClearAt = now + ZONE_CLEAR_MS;
      }
      s.zoneMark = mark;
    }
    if (s.zoneClearAt !== null && now >= s.zoneClearAt) s.zoneClearAt = null;
    if (s.zoneClearAt !== null && rows.length === 0) {
      Object.assign(s, { keptRows: null, barsTitle: null, zoneClearAt: null });
      return { state: s, out: Object.assign(base, { kind: 'cleared', reason: 'zone' }) };
    }

    let shown;
    if (rows.length === 0) {
      if (s.keptRows === null) {
        s.timerShown = false;
        return { state: s, out: Object.assign(base, { kind: 'empty' }) };
      }
      shown = s.keptRows;
    } else if (!outOfCombat || s.keptRows === null || s.keptRows.length === 0) {
      s.keptRows = rows;
      shown = rows;
    } else {
      s.keptRows = renameOwnRow(s.keptRows, rows, s.localPlayerId);
      shown = s.keptRows;
    }

    const timer = { show: shown.length > 0 && snapshot.battleTime !== null, time: null };
    if (timer.show) {
      let time = snapshot.battleTime;
      if (targetSame && previousBattleTime !== null && time < previousBattleTime) time = previousBattleTime;
      timer.time = time;
      s.lastBattleTime = time;
    }
    s.timerShown = timer.show;

    const playerName = typeof inp.playerName === 'string' ? inp.playerName.trim() : '';
    if (snapshot.targetMode === 'trainTargets' && playerName !== '' && s.localPlayerId > 0) {
      shown = shown.filter((row) => row.isUser === true);
    }
    return { state: s, out: Object.assign(base, { kind: 'rows', rows: shown, timer }) };
  }

  /**
   * The player's refresh: an empty meter until the core's next update.
   * @param {object} state
   * @returns {object} the new state
   */
  function refreshState(state) {
    return Object.assign({}, state, {
      keptRows: [],
      hasSnapshot: false,
      lastTargetMode: null,
      lastTargetName: null,
      lastTargetId: null,
      barsTitle: null,
      lastBattleTime: null,
      timerShown: false,
    });
  }

  /**
   * The full reset without asking the core: nothing kept at all.
   * @param {object} state
   * @returns {object} the new state
   */
  function resetAllState(state) {
    return Object.assign(refreshState(state), { keptRows: null });
  }

  /**
   * The core's "combat-reset": forget the snapshot and the battle time, keep an empty list.
   * @param {object} state
   * @returns {object} the new state
   */
  function combatResetState(state) {
    return Object.assign({}, state, { hasSnapshot: false, keptRows: [], lastBattleTime: null, timerShown: false });
  }

  // ---------------------------------------------------------------------------------------------
  // Failures and the blank watch.

  /**
   * The error report's two parts for a failing part of the meter.
   * @param {string} what "boss HP bar", "time to kill", "total bar", "rows", "tooltip", "rebuild"
   * @param {*} error what was thrown
   * @returns {{kind: string, text: string}} kind "Meter {what} failed"; text the first three
   *   stack lines joined by " | ", else the message
   */
  function failureReport(what, error) {
    return { kind: 'Meter ' + what + ' failed', text: stackHead(error) };
  }

  // WebKit's stacks hold only the frames, so the error's own line goes first when the stack lacks it.
  function stackHead(error) {
    let stack = '';
    let message = '';
    let name = '';
    try {
      stack = error && typeof error.stack === 'string' ? error.stack : '';
      message = error && typeof error.message === 'string' ? error.message : String(error);
      name = error && typeof error.name === 'string' ? error.name : '';
    } catch (_) {
      message = 'unreadable error';
    }
    if (stack.trim() === '') return message;
    const lines = stack
      .split('\n')
      .map((line) => line.trim())
      .filter((line) => line !== '');
    if (message !== '' && !lines.some((line) => line.includes(message))) lines.unshift(name ? name + ': ' + message : message);
    return lines.slice(0, 3).join(' | ');
  }

  /**
   * Runs one part of the update step; a throw is reported and the step goes on.
   * @param {string} what the part's name for the report
   * @param {() => *} part
   * @param {(kind: string, text: string) => void} report the page's error report
   * @returns {*} the part's result, or undefined when it threw
   */
  function guarded(what, part, report) {
    try {
      return part();
    } catch (error) {
      const { kind, text } = failureReport(what, error);
      try {
        report(kind, text);
      } catch (_) {
        // The report itself failing must not stop the step either.
      }
      return undefined;
    }
  }

  const BLANK_AFTER_MS = 2000;

  /**
   * The blank watch: rows were handed over but none is displayed.
   * @param {number|null} since when the watch's clock started, or null
   * @param {{sent: number, displayed: number, now: number}} step
   * @returns {{since: number|null, rebuild: boolean}} rebuild once the clock has run 2,000 ms
   */
  function blankWatch(since, step) {
    const sent = numberOr(step && step.sent, 0);
    const displayed = numberOr(step && step.displayed, 0);
    const now = numberOr(step && step.now, 0);
    if (sent <= 0 || displayed > 0) return { since: null, rebuild: false };
    if (since === null || !finite(since)) return { since: now, rebuild: false };
    if (now - since >= BLANK_AFTER_MS) return { since: null, rebuild: true };
    return { since, rebuild: false };
  }

  /**
   * The debug line of a blank meter.
   * @param {{sent: number, items: number, clientWidth: number, clientHeight: number,
   *   scrollTop: number, scrollHeight: number, display: string, visibility: string,
   *   hasRows: boolean}} facts
   * @returns {string}
   */
  function blankLine(facts) {
    const f = facts || {};
    return (
      'Meter blank with ' + f.sent + ' rows sent: ' + f.items + ' row elements, list ' + f.clientWidth + 'x' +
      f.clientHeight + ' (scroll ' + f.scrollTop + '/' + f.scrollHeight + ', display ' + f.display +
      ', visibility ' + f.visibility + ', hasRows ' + (f.hasRows ? 'true' : 'false') + '); rows built again'
    );
  }

  Object.assign(ky.rowRules, {
    readSnapshot,
    buildRowsFromPayload,
    buildRowsFromMapObject,
    mergeSameName,
    localIdFromRows,
    createMeterState,
    meterStep,
    refreshState,
    resetAllState,
    combatResetState,
    failureReport,
    guarded,
    blankWatch,
    blankLine,
    stackHead,
  });
})();
