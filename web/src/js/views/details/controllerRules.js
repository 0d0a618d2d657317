// The Details controller's rules without page elements (targets, titles, the saved fight's
// context, the request queue, the split and sidebar sizes) and the page lookups it reads at run
// time: i18n and the bridges load after these scripts.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { element, errorText: messageOf, readLocal: readStorage, text: pageText, writeLocal: writeStorageValue } = ky.lib;
  const { idOf, isMap, isNumber, isObject, numberOr0 } = details.format;

  const REFRESH_MS = 2000;
  const REOPEN_CHECK_MS = 1000;
  const FIGURE_REQUESTS_AT_ONCE = 4;
  const CHART_WAIT_MS = 760;
  const FADE_CLASS = 'detailsFadeIn';
  const SPLIT_DEFAULT = 0.52;
  const SPLIT_MIN = 0.2;
  const SPLIT_MAX = 0.8;
  const SPLIT_KEY_STEP = 0.04;
  const SIDEBAR_MIN = 180;
  const SIDEBAR_KEY_STEP = 16;
  const SPLIT_SETTING = 'dpsMeter.detailsSplit';
  const SIDEBAR_SETTING = 'dpsMeter.detailsSidebarWidth';
  const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
  const CANCELLED = Object.freeze({ cancelled: true });

  /**
   * @param {*} text
   * @returns {string} the text with & < > and double quotes escaped for HTML
   */
  function escapeHtml(text) {
    return String(text === undefined || text === null ? '' : text).replace(/[&<>"]/g, (ch) => HTML_ESCAPES[ch]);
  }

  /**
   * A target's label: the localised NPC name for its id when positive (its own name as the
   * fallback), else its own name, else "Mob #" and the id.
   * @param {*} target TargetSummary
   * @param {function(number, string): string} [npcName] the localised NPC name, '' when none
   * @returns {string}
   */
  function targetLabel(target, npcName) {
    const t = isObject(target) ? target : {};
    const id = idOf(t.targetId);
    const own = typeof t.targetName === 'string' ? t.targetName.trim() : '';
    if (id !== null && id > 0) {
      const named = typeof npcName === 'function' ? String(npcName(id, own) || '').trim() : '';
      if (named !== '') return named;
    }
    if (own !== '') return own;
    return 'Mob #' + (id === null ? 0 : id);
  }

  /**
   * The fight's start as the title shows it.
   * @param {{year: number, month: number, day: number, hours: number, minutes: number}} parts
   *   local time; month 1 to 12, hours 0 to 23
   * @param {string} language the page's language
   * @returns {string} "2026-03-07 @ 9:05 PM"; Korean "2026-03-07 @ 오후 9:05", Chinese
   *   "2026-03-07 @ 下午 9:05"
   */
  function fightDateText(parts, language) {
    const p = isObject(parts) ? parts : {};
    const two = (value) => String(numberOr0(value)).padStart(2, '0');
    const date = String(numberOr0(p.year)).padStart(4, '0') + '-' + two(p.month) + '-' + two(p.day);
    const hours = numberOr0(p.hours);
    const afternoon = hours >= 12;
    const clock = (hours % 12 === 0 ? 12 : hours % 12) + ':' + two(p.minutes);
    const lang = typeof language === 'string' ? language : '';
    if (lang === 'ko') return date + ' @ ' + (afternoon ? '오후' : '오전') + ' ' + clock;
    if (lang === 'zh-Hans' || lang === 'zh-Hant' || lang.startsWith('zh')) return date + ' @ ' + (afternoon ? '下午' : '上午') + ' ' + clock;
    return date + ' @ ' + clock + ' ' + (afternoon ? 'PM' : 'AM');
  }

  /**
   * @param {number} ms Unix ms
   * @returns {?object} the local time's parts for fightDateText, null for no time
   */
  function localDateParts(ms) {
    if (!isNumber(ms) || ms <= 0) return null;
    const at = new Date(ms);
    if (!Number.isFinite(at.getTime())) return null;
    return { year: at.getFullYear(), month: at.getMonth() + 1, day: at.getDate(), hours: at.getHours(), minutes: at.getMinutes() };
  }

  /**
   * The fight title as HTML; every outside text in it is escaped.
   * @param {{fightVs: string, bossName: string, place?: string, tier?: ?{key: string, label: string},
   *   fightTime?: string, fightTimeTip?: string, date?: string}} parts
   * @returns {string} '' when there is no boss name
   */
  function fightTitleHtml(parts) {
    const p = isObject(parts) ? parts : {};
    const boss = typeof p.bossName === 'string' ? p.bossName.trim() : '';
    if (boss === '') return '';
    const out = ['<span class="detailsTitleLead">' + escapeHtml(p.fightVs) + '</span>', '<span class="detailsTitleBoss">' + escapeHtml(boss) + '</span>'];
    if (typeof p.place === 'string' && p.place !== '') out.push('<span class="detailsTitlePlace">' + escapeHtml(p.place) + '</span>');
    if (isObject(p.tier) && typeof p.tier.label === 'string' && p.tier.label !== '') {
      const key = typeof p.tier.key === 'string' && /^[a-z0-9-]{1,32}$/.test(p.tier.key) ? ' detailsTier-' + p.tier.key : '';
      out.push('<span class="detailsTier' + key + '">' + escapeHtml(p.tier.label) + '</span>');
    }
    if (typeof p.fightTime === 'string' && p.fightTime !== '') {
      out.push('<span class="detailsTitleTime" title="' + escapeHtml(p.fightTimeTip) + '">' + escapeHtml(p.fightTime) + '</span>');
    }
    let html = out.join(' ');
    if (typeof p.date === 'string' && p.date !== '') html += ' - <span class="detailsTitleDate">' + escapeHtml(p.date) + '</span>';
    return html;
  }

  function readTarget(value) {
    const t = isObject(value) ? value : {};
    const damage = new Map();
    if (isObject(t.actorDamage)) {
      for (const key of Object.keys(t.actorDamage)) {
        const id = idOf(key);
        if (id !== null) damage.set(id, numberOr0(t.actorDamage[key]));
      }
    }
    const actorDamage = {};
    for (const [id, amount] of damage) actorDamage[id] = amount;
    return {
      targetId: idOf(t.targetId) || 0,
      targetName: typeof t.targetName === 'string' ? t.targetName : '',
      maxHp: numberOr0(t.maxHp),
      battleTime: numberOr0(t.battleTime),
      lastDamageTime: numberOr0(t.lastDamageTime),
      totalDamage: numberOr0(t.totalDamage),
      worldBossObservedDamage: numberOr0(t.worldBossObservedDamage),
      mobCode: numberOr0(t.mobCode),
      actorDamage,
    };
  }

  /**
   * A DetailsContext read leniently.
   * @param {*} reply the context as JSON text or an object
   * @returns {?{currentTargetId: number, targets: object[], actors: object[]}} null when there is none
   */
  function readDetailsContext(reply) {
    let value = reply;
    if (typeof value === 'string') {
      try {
        value = JSON.parse(value);
      } catch (error) {
        return null;
      }
    }
    if (!isObject(value)) return null;
    return {
      currentTargetId: idOf(value.currentTargetId) || 0,
      targets: (Array.isArray(value.targets) ? value.targets : []).filter(isObject).map(readTarget),
      actors: (Array.isArray(value.actors) ? value.actors : []).filter(isObject),
    };
  }

  /**
   * @param {object[]} actors DetailsActorSummary list
   * @returns {Map} id -> summary, ids above 0 only
   */
  function actorMapOf(actors) {
    const map = new Map();
    for (const actor of Array.isArray(actors) ? actors : []) {
      const id = isObject(actor) ? idOf(actor.actorId) : null;
      if (id !== null && id > 0) map.set(id, actor);
    }
    return map;
  }

  /**
   * The targets asked for one by one when all targets are shown: ids above 0 on which a
   * selected player (anyone, with nobody selected) did damage above 0.
   * @param {object[]} targets read targets
   * @param {?number[]} attackerIds
   * @returns {object[]}
   */
  function selectableTargets(targets, attackerIds) {
    const players = Array.isArray(attackerIds) ? attackerIds : null;
    return (Array.isArray(targets) ? targets : []).filter((target) => {
      if (!isObject(target) || !(target.targetId > 0) || !isObject(target.actorDamage)) return false;
      const ids = players ? players.map(String) : Object.keys(target.actorDamage);
      return ids.some((id) => numberOr0(target.actorDamage[id]) > 0);
    });
  }

  /**
   * Following the selected player across refreshes.
   * @param {Map} actors id -> DetailsActorSummary
   * @param {?string} label the selected player's shown name
   * @param {?number[]} current the selection
   * @returns {?number[]} every actor whose nickname (trimmed, case ignored) equals the label;
   *   the current selection when nobody matches or nobody is selected
   */
  function followSelectedLabel(actors, label, current) {
    if (!Array.isArray(current) || !(isMap(actors)) || actors.size === 0) return current;
    const wanted = typeof label === 'string' ? label.trim().toLowerCase() : '';
    if (wanted === '') return current;
    const matched = [];
    for (const [id, actor] of actors) {
      const nickname = typeof actor.nickname === 'string' ? actor.nickname.trim().toLowerCase() : '';
      if (nickname === wanted) matched.push(id);
    }
    return matched.length > 0 ? matched : current;
  }

  /**
   * The target chosen when live combat opens.
   * @param {?object} context read context
   * @param {{defaultTargetAll?: boolean, defaultTargetId?: *}} options
   * @returns {?number} null for all targets
   */
  function openingTarget(context, options) {
    const o = isObject(options) ? options : {};
    if (o.defaultTargetAll === true) return null;
    const asked = idOf(o.defaultTargetId);
    if (asked !== null && asked > 0) return asked;
    if (!context) return null;
    if (context.currentTargetId > 0) return context.currentTargetId;
    return context.targets.length > 0 && context.targets[0].targetId !== 0 ? context.targets[0].targetId : null;
  }

  /**
   * Whether a routed request applies: each seq applies once, in rising order.
   * @param {number} lastSeq the last applied seq
   * @param {*} payload the request
   * @returns {{apply: boolean, seq: number}} seq: the last applied seq afterwards
   */
  function requestStep(lastSeq, payload) {
    if (!isObject(payload)) return { apply: false, seq: lastSeq };
    const seq = isNumber(payload.seq) ? payload.seq : 0;
    if (!(seq > lastSeq)) return { apply: false, seq: lastSeq };
    return { apply: true, seq };
  }

  /**
   * The synthetic context of a saved fight.
   * @param {object} record FightRecord
   * @returns {{target: object, context: object}}
   */
  function historyContext(record) {
    const r = isObject(record) ? record : {};
    const targetId = idOf(r.targetId) || 0;
    const observed = numberOr0(r.worldBossObservedDamage);
    const details = isObject(r.details) ? r.details : {};
    const actorDamage = {};
    for (const entry of Array.isArray(details.skills) ? details.skills : []) {
      if (!isObject(entry)) continue;
      const id = idOf(entry.actorId);
      if (id === null) continue;
      const amount = isNumber(entry.dmg) ? entry.dmg : Number(String(entry.dmg).replace(/,/g, ''));
      actorDamage[id] = numberOr0(actorDamage[id]) + (Number.isFinite(amount) ? Math.trunc(amount) : 0);
    }
    const target = {
      targetId,
      targetName: typeof r.bossName === 'string' ? r.bossName : '',
      maxHp: 0,
      totalDamage: Math.max(numberOr0(r.totalDamage), observed),
      worldBossObservedDamage: observed,
      battleTime: numberOr0(r.durationMs),
      lastDamageTime: numberOr0(r.startTimeMs) + numberOr0(r.durationMs),
      mobCode: numberOr0(r.mobCode),
      actorDamage,
    };
    const actors = (Array.isArray(r.actors) ? r.actors : []).filter(isObject);
    return { target, context: { currentTargetId: targetId, targets: [target], actors } };
  }

  /**
   * A queue that runs at most `limit` tasks at once; the rest wait in order. A waiting task
   * whose `live()` answers false when its turn comes is not started and rejects with
   * CANCELLED.
   * @param {number} limit
   * @returns {{run: function(function(): Promise, function(): boolean): Promise, running: function(): number, peak: function(): number}}
   */
  function createRequestQueue(limit) {
    const waiting = [];
    let running = 0;
    let peak = 0;
    function next() {
      while (running < limit && waiting.length > 0) {
        const job = waiting.shift();
        if (!job.live()) {
          job.reject(CANCELLED);
          continue;
        }
        running += 1;
        peak = Math.max(peak, running);
        let started;
        try {
          started = Promise.resolve(job.task());
        } catch (error) {
          started = Promise.reject(error);
        }
        started.then(job.resolve, job.reject).finally(() => {
          running -= 1;
          next();
        });
      }
    }
    return {
      run(task, live) {
        return new Promise((resolve, reject) => {
          waiting.push({ task, live: typeof live === 'function' ? live : () => true, resolve, reject });
          next();
        });
      },
      running: () => running,
      peak: () => peak,
    };
  }

  /**
   * The top's share from a drag on the split divider.
   * @returns {number} (pointer y - body top) / body height, clamped to 0.2 to 0.8
   */
  function splitShare(pointerY, bodyTop, bodyHeight) {
    if (!isNumber(pointerY) || !isNumber(bodyTop) || !(bodyHeight > 0)) return SPLIT_DEFAULT;
    return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, (pointerY - bodyTop) / bodyHeight));
  }

  /**
   * @param {*} stored the stored share
   * @returns {number} the share to apply: 0.52 for no number, else clamped to 0.2 to 0.8
   */
  function storedSplit(stored) {
    const value = typeof stored === 'string' && stored.trim() !== '' ? Number(stored) : NaN;
    if (!Number.isFinite(value)) return SPLIT_DEFAULT;
    return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, value));
  }

  /**
   * The sidebar's width from a drag on its divider.
   * @returns {number} pointer x - body left, at least 180 and at most half the body (at least 180)
   */
  function sidebarWidth(pointerX, bodyLeft, bodyWidth) {
    const most = Math.max(SIDEBAR_MIN, (isNumber(bodyWidth) ? bodyWidth : 0) / 2);
    const wanted = isNumber(pointerX) && isNumber(bodyLeft) ? pointerX - bodyLeft : SIDEBAR_MIN;
    return Math.round(Math.min(most, Math.max(SIDEBAR_MIN, wanted)));
  }

  /**
   * @param {*} stored the stored width
   * @returns {?number} pixels, or null for the style's default ("" or no number)
   */
  function storedSidebarWidth(stored) {
    const value = typeof stored === 'string' && stored.trim() !== '' ? Number(stored) : NaN;
    return Number.isFinite(value) && value > 0 ? Math.max(SIDEBAR_MIN, Math.round(value)) : null;
  }

  // Page lookups, read at run time: i18n and the bridges load after these scripts.
  function i18nLookup(name, ...args) {
    const i18n = window.i18n;
    if (!i18n || typeof i18n[name] !== 'function') return '';
    try {
      const value = i18n[name](...args);
      return value === undefined || value === null ? '' : value;
    } catch (error) {
      return '';
    }
  }

  // Calls the core's command of a name: without the bridge it is nothing, and a command that
  // throws is logged and answers nothing. A name the bridge does not offer throws: that is a
  // fault of this page.
  function hostCall(name, ...args) {
    const bridge = window.hostBridge;
    if (!bridge) return undefined;
    const command = bridge.commandOf(name);
    try {
      return command(...args);
    } catch (error) {
      console.error('[Kyrdane] ' + name + ' failed:', error);
      return undefined;
    }
  }

  function prefersReducedMotion() {
    try {
      return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    } catch (error) {
      return false;
    }
  }

  function nextFrame(fn) {
    if (typeof window.requestAnimationFrame === 'function') return window.requestAnimationFrame(fn);
    return window.setTimeout(fn, 16);
  }

  details.controllerRules = Object.freeze({
    actorMapOf,
    CANCELLED,
    CHART_WAIT_MS,
    createRequestQueue,
    element,
    escapeHtml,
    FADE_CLASS,
    fightDateText,
    fightTitleHtml,
    FIGURE_REQUESTS_AT_ONCE,
    followSelectedLabel,
    historyContext,
    hostCall,
    i18nLookup,
    localDateParts,
    messageOf,
    nextFrame,
    openingTarget,
    pageText,
    prefersReducedMotion,
    readDetailsContext,
    readStorage,
    REFRESH_MS,
    REOPEN_CHECK_MS,
    requestStep,
    selectableTargets,
    SIDEBAR_KEY_STEP,
    SIDEBAR_MIN,
    SIDEBAR_SETTING,
    sidebarWidth,
    SPLIT_DEFAULT,
    SPLIT_KEY_STEP,
    SPLIT_MAX,
    SPLIT_MIN,
    SPLIT_SETTING,
    splitShare,
    storedSidebarWidth,
    storedSplit,
    targetLabel,
    writeStorageValue,
  });
})();
