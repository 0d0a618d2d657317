// The Battle History view: the saved fights grouped by dungeon or boss with filters, orders and
// row actions, and the personal bests per character and boss.
//
// The first half is the view's rules as functions from values to values (figures, formats,
// filters, orders, sections, the bests' rows); they reach the game tables and the texts only
// through a `look` object:
//
//   look.text(key, english, vars)  a localised text ({word} placeholders filled from vars)
//   look.language()                the meter's language ("en", "ko", …)
//   look.npcLevel(mobCode)         the boss's own level text, '' when it has none
//   look.dungeonDifficulty(id)     {key, label} of the dungeon's difficulty, or null
//   look.dungeonLabel(id)          the dungeon's name with its difficulty, '' when unknown
//   look.dungeonName(id)           the dungeon's name, '' when unknown
//   look.npcCategory(mobCode)      the boss's category text, '' when none
//   look.className(job)            the class's name in the meter's language
//
// The second half (createHistoryUI) is the thin view over the panel .historyPanel.
(function () {
  'use strict';

  // ==== Rules without page elements ====

  const DAY_MS = 86400000;
  const LIVE_MS = 60000;
  const FLAT_STEP = 30;
  const SECTION_ROWS = 5;
  const MAX_ICONS = 12;
  const SEARCH_DELAY_MS = 150;
  const SCROLL_MARGIN_PX = 80;
  // The classes that have an icon among the page's assets.
  const ICON_CLASSES = Object.freeze(['검성', '궁성', '마도성', '살성', '수호성', '정령성', '치유성', '호법성', '권성']);
  const VIEW_MODES = Object.freeze(['dungeon', 'grouped', 'list']);
  const FIGHT_ORDERS = Object.freeze(['newest', 'fastest', 'partyDps', 'myDps']);
  const PERIODS = Object.freeze([0, 1, 7, 30]);
  const DIFFICULTY_RANK = Object.freeze({ hard: 0, normal: 1, exploration: 2 });
  const STORAGE = Object.freeze({ tab: 'historyTab', view: 'historyViewMode', training: 'historyShowTraining', bestsSort: 'historyBestsSort' });

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // A figure of a summary: a finite number, anything else 0.
  function num(value) {
    return typeof value === 'number' && Number.isFinite(value) ? value : 0;
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  function hasText(value) {
    return typeof value === 'string' && value.trim() !== '';
  }

  /**
   * The fight list out of the bridge's cached reply.
   * @param {*} text JSON text (or an already parsed value)
   * @returns {object[]} the entries that are objects; [] for anything unreadable
   */
  function readFights(text) {
    let value = text;
    if (typeof text === 'string') {
      try {
        value = JSON.parse(text);
      } catch (error) {
        return [];
      }
    }
    return Array.isArray(value) ? value.filter(isObject) : [];
  }

  /** @returns {object[]} the personal bests' entries that are objects */
  function readBests(value) {
    return Array.isArray(value) ? value.filter(isObject) : [];
  }

  /** @returns {number} the larger of the recorded and the world boss's observed damage, at least 0 */
  function totalDamage(fight) {
    return Math.max(0, num(fight.totalDamage), num(fight.worldBossObservedDamage));
  }

  function perSecond(amount, fight) {
    const duration = num(fight.durationMs);
    return duration > 0 ? (amount * 1000) / duration : 0;
  }

  /** @returns {number} the party's damage per second; 0 without a duration */
  function partyDps(fight) {
    return perSecond(totalDamage(fight), fight);
  }

  /** @returns {number} the own player's damage per second; 0 without a duration */
  function yourDps(fight) {
    return perSecond(num(fight.myDamage), fight);
  }

  /** @returns {number} the own player's whole percent of the total; 0 when the total is 0 */
  function yourShare(fight) {
    const total = totalDamage(fight);
    return total > 0 ? Math.round((num(fight.myDamage) * 100) / total) : 0;
  }

  /** @returns {boolean} a dungeon fight that did not end in a wipe */
  function isKilled(fight) {
    return fight.outcome !== 'wipe' && num(fight.dungeonId) > 0;
  }

  function isTraining(fight) {
    return fight.isTrain === true;
  }

  /**
   * @param {*} name
   * @param {*} server
   * @returns {string} "name|server", the server 0 when missing
   */
  function characterKey(name, server) {
    return textOf(name) + '|' + num(server);
  }

  /** @returns {{name: string, server: number}} */
  function splitCharacterKey(key) {
    const text = textOf(key);
    const bar = text.lastIndexOf('|');
    if (bar < 0) return { name: text, server: 0 };
    return { name: text.slice(0, bar), server: Number(text.slice(bar + 1)) || 0 };
  }

  /**
   * The player's own names: the recorded player of every fight identified for certain and the
   * character of every personal best.
   * @returns {Set<string>}
   */
  function yourNames(fights, bests) {
    const names = new Set();
    for (const fight of fights) {
      if (fight.myCertain === true && hasText(fight.myName)) names.add(fight.myName);
    }
    for (const best of bests) {
      if (hasText(best.character)) names.add(best.character);
    }
    return names;
  }

  /** @returns {string} the fight's own player, '' when its recorded player is not known to be the player */
  function ownPlayer(fight, names) {
    if (!hasText(fight.myName)) return '';
    return fight.myCertain === true || names.has(fight.myName) ? fight.myName : '';
  }

  /**
   * @param {{mobCode?: *, dungeonId?: *}} item a fight or a personal best
   * @returns {?{key: string, label: string}} the boss's own level, else the dungeon's difficulty
   */
  function difficultyOf(item, look) {
    const level = textOf(look.npcLevel(item.mobCode));
    if (level !== '') return { key: 'level', label: level };
    if (num(item.dungeonId) > 0) {
      const difficulty = look.dungeonDifficulty(num(item.dungeonId));
      if (isObject(difficulty) && hasText(difficulty.key) && hasText(difficulty.label)) return { key: difficulty.key, label: difficulty.label };
    }
    return null;
  }

  /** @returns {string} "Open world", the dungeon's label, the boss's category or "#" and the id */
  function dungeonTitle(item, look) {
    const id = num(item.dungeonId);
    if (id === 0) return look.text('history.openWorld', 'Open world');
    const label = textOf(look.dungeonLabel(id));
    if (label !== '') return label;
    const category = textOf(look.npcCategory(item.mobCode));
    return category !== '' ? category : '#' + id;
  }

  function bossTitle(fight) {
    return hasText(fight.bossName) ? fight.bossName : 'Boss #' + num(fight.targetId);
  }

  /**
   * Whether a player (name and server) goes with the chosen character; a missing server goes
   * with the character of its name.
   * @param {?string} chosen a character key, or ''/null for none
   */
  function belongsTo(name, server, chosen) {
    if (!hasText(chosen)) return true;
    const wanted = splitCharacterKey(chosen);
    if (textOf(name) !== wanted.name) return false;
    return num(server) === 0 || num(server) === wanted.server;
  }

  // ---- formats ----

  function two(value) {
    return String(value).padStart(2, '0');
  }

  /** @returns {string} "mm:ss" of whole seconds; "00:00" for anything not above 0 */
  function formatDuration(ms) {
    if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) return '00:00';
    const seconds = Math.floor(ms / 1000);
    return two(Math.floor(seconds / 60)) + ':' + two(seconds % 60);
  }

  /** @returns {string} local "YYYY-MM-DD HH:MM"; "-" for a time that cannot be read */
  function formatDate(ms) {
    if (typeof ms !== 'number' || !Number.isFinite(ms)) return '-';
    const date = new Date(ms);
    if (Number.isNaN(date.getTime())) return '-';
    return String(date.getFullYear()).padStart(4, '0') + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) + ' ' + two(date.getHours()) + ':' + two(date.getMinutes());
  }

  /** @returns {string} "1.23m", "45.6k", "789"; "-" for a value that is not a number */
  function formatDamage(value) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return '-';
    if (value >= 1e6) return (value / 1e6).toFixed(2) + 'm';
    if (value >= 1e3) return (value / 1e3).toFixed(1) + 'k';
    return String(Math.round(value));
  }

  const RELATIVE_STEPS = [
    ['second', 60],
    ['minute', 60],
    ['hour', 24],
    ['day', 30],
    ['month', 12],
  ];

  /**
   * @param {number} ms the time
   * @param {number} now the time it is
   * @param {string} language
   * @returns {string} "3 hours ago" in the language; the date format where that fails
   */
  function formatRelative(ms, now, language) {
    try {
      if (typeof ms !== 'number' || !Number.isFinite(ms)) throw new Error('no time');
      const format = new Intl.RelativeTimeFormat(language, { numeric: 'auto' });
      let value = (ms - now) / 1000;
      for (const [unit, step] of RELATIVE_STEPS) {
        if (Math.abs(value) < step) return format.format(Math.round(value), unit);
        value /= step;
      }
      return format.format(Math.round(value), 'year');
    } catch (error) {
      return formatDate(ms);
    }
  }

  /** @returns {string} "3 Mar" in the language; the date's first ten characters where that fails */
  function formatShortDate(ms, language) {
    try {
      if (typeof ms !== 'number' || !Number.isFinite(ms)) throw new Error('no time');
      const date = new Date(ms);
      if (Number.isNaN(date.getTime())) throw new Error('no time');
      return date.toLocaleDateString(language, { day: 'numeric', month: 'short' });
    } catch (error) {
      return formatDate(ms).slice(0, 10);
    }
  }

  // ---- filter lists ----

  /**
   * The character list: each fight's own player (newest first), then each best's character.
   * @returns {{key: string, name: string, server: number, label: string}[]}
   */
  function characterChoices(fights, bests, names) {
    const listed = [];
    const offer = (name, server) => {
      if (!hasText(name)) return;
      const serverNumber = num(server);
      const sameName = listed.filter((entry) => entry.name === name);
      if (serverNumber === 0 && sameName.length > 0) return;
      if (sameName.some((entry) => entry.server === serverNumber)) return;
      const serverless = sameName.find((entry) => entry.server === 0);
      if (serverless) {
        serverless.server = serverNumber;
        return;
      }
      listed.push({ name, server: serverNumber });
    };
    for (const fight of newestFirst(fights)) offer(ownPlayer(fight, names), fight.myServer);
    for (const best of bests) offer(best.character, best.server);
    return listed.map((entry) => {
      const shared = listed.some((other) => other !== entry && other.name === entry.name);
      return {
        key: characterKey(entry.name, entry.server),
        name: entry.name,
        server: entry.server,
        label: shared && entry.server !== 0 ? entry.name + ' (' + entry.server + ')' : entry.name,
      };
    });
  }

  /** @returns {string[]} the distinct difficulty labels of the fights, in text order */
  function difficultyChoices(fights, look) {
    const labels = new Set();
    for (const fight of fights) {
      const difficulty = difficultyOf(fight, look);
      if (difficulty) labels.add(difficulty.label);
    }
    return Array.from(labels).sort();
  }

  /** @returns {string[]} the distinct classes of the fights, by their names in the language */
  function classChoices(fights, look) {
    const classes = new Set();
    for (const fight of fights) {
      for (const job of Array.isArray(fight.jobs) ? fight.jobs : []) {
        if (hasText(job)) classes.add(job);
      }
    }
    const language = look.language();
    const compare = (a, b) => {
      const left = textOf(look.className(a)) || a;
      const right = textOf(look.className(b)) || b;
      try {
        return left.localeCompare(right, language);
      } catch (error) {
        return left < right ? -1 : left > right ? 1 : 0;
      }
    };
    return Array.from(classes).sort(compare);
  }

  /** @returns {boolean} whether the class has an icon among the page's assets */
  function hasClassIcon(job) {
    return ICON_CLASSES.includes(job);
  }

  // ---- filtering and order ----

  /**
   * The shown fights in their order.
   * @param {object[]} fights the core's list
   * @param {{showTraining: boolean, job: string, character: ?string, difficulty: string,
   *   period: number, killsOnly: boolean, search: string, order: string}} filters
   * @param {{now: number, names: Set<string>, look: object}} context
   * @returns {object[]}
   */
  function applyFilters(fights, filters, context) {
    const { now, names, look } = context;
    const query = textOf(filters.search).trim().toLowerCase();
    const shown = fights.filter((fight) => {
      if (isTraining(fight) && !filters.showTraining) return false;
      if (hasText(filters.job) && !(Array.isArray(fight.jobs) && fight.jobs.includes(filters.job))) return false;
      if (hasText(filters.character)) {
        const own = ownPlayer(fight, names);
        if (own !== '' && !belongsTo(own, fight.myServer, filters.character)) return false;
      }
      if (hasText(filters.difficulty)) {
        const difficulty = difficultyOf(fight, look);
        if (!difficulty || difficulty.label !== filters.difficulty) return false;
      }
      if (num(filters.period) > 0 && num(fight.startTimeMs) < now - num(filters.period) * DAY_MS) return false;
      if (filters.killsOnly && (fight.outcome === 'wipe' || num(fight.dungeonId) === 0)) return false;
      if (query !== '' && !(textOf(fight.bossName) + ' ' + dungeonTitle(fight, look)).toLowerCase().includes(query)) return false;
      return true;
    });
    return orderFights(shown, filters.order);
  }

  function newestFirst(fights) {
    return fights.slice().sort((a, b) => num(b.startTimeMs) - num(a.startTimeMs));
  }

  /**
   * @param {object[]} fights
   * @param {string} order "newest", "fastest", "partyDps" or "myDps"; anything else is newest
   * @returns {object[]} a new list; equal keys keep their order
   */
  function orderFights(fights, order) {
    const newest = (a, b) => num(b.startTimeMs) - num(a.startTimeMs);
    if (order === 'fastest') {
      return fights.slice().sort((a, b) => {
        const killedA = isKilled(a);
        const killedB = isKilled(b);
        if (killedA !== killedB) return killedA ? -1 : 1;
        return killedA ? num(a.durationMs) - num(b.durationMs) : newest(a, b);
      });
    }
    if (order === 'partyDps') return fights.slice().sort((a, b) => partyDps(b) - partyDps(a));
    if (order === 'myDps') return fights.slice().sort((a, b) => yourDps(b) - yourDps(a));
    return fights.slice().sort(newest);
  }

  // ---- sections ----

  /**
   * The fights put into sections: by dungeon (training in its own) or by boss.
   * @param {object[]} fights the shown fights
   * @param {string} mode "dungeon" or "grouped"
   * @returns {{name: string, training: boolean, openWorld: boolean, fights: object[], newest: number}[]}
   *   training last, then the newest first; each section's fights newest first
   */
  function sectionsOf(fights, mode, look) {
    const byName = new Map();
    for (const fight of fights) {
      let name;
      let training = false;
      if (mode === 'grouped') name = bossTitle(fight);
      else if (isTraining(fight)) {
        name = look.text('history.training', 'Training');
        training = true;
      } else name = dungeonTitle(fight, look);
      const key = (training ? 't' : 'n') + name;
      if (!byName.has(key)) byName.set(key, { name, training, openWorld: mode !== 'grouped' && !training && num(fight.dungeonId) === 0, fights: [], newest: -Infinity });
      const section = byName.get(key);
      section.fights.push(fight);
      section.newest = Math.max(section.newest, num(fight.startTimeMs));
    }
    const sections = Array.from(byName.values());
    for (const section of sections) section.fights = newestFirst(section.fights);
    return sections.sort((a, b) => (a.training !== b.training ? (a.training ? 1 : -1) : b.newest - a.newest));
  }

  function isFinished(fight) {
    return fight.isLive !== true && num(fight.durationMs) > 0 && fight.outcome !== 'wipe';
  }

  /**
   * A section's summary: the newest fight's relative time, the best time (only when `withBest`)
   * and the top damage, joined by " · ".
   * @param {object[]} fights
   * @param {{withBest: boolean, now: number, look: object}} options
   */
  function groupSummary(fights, options) {
    const { now, look } = options;
    const parts = [];
    if (fights.length > 0) {
      const newest = fights.reduce((most, fight) => Math.max(most, num(fight.startTimeMs)), -Infinity);
      parts.push(formatRelative(newest, now, look.language()));
    }
    if (options.withBest) {
      let finished = fights.filter(isFinished);
      if (finished.some((fight) => fight.finalBoss === true)) finished = finished.filter((fight) => fight.finalBoss === true);
      if (finished.length > 0) {
        const best = Math.min(...finished.map((fight) => num(fight.durationMs)));
        parts.push(look.text('history.best', 'Best {time}', { time: formatDuration(best) }));
      }
    }
    const top = fights.reduce((most, fight) => Math.max(most, totalDamage(fight)), 0);
    if (top > 0) parts.push(look.text('history.top', 'Top {damage}', { damage: formatDamage(top) }));
    return parts.join(' · ');
  }

  /**
   * A dungeon section's content: its fights by boss in the order of their newest fight.
   * @param {object[]} fights the section's fights, newest first
   * @returns {{equal: boolean, bosses: {name: string, fights: object[], finalBoss: boolean}[]}}
   *   equal: every boss stands in its own order (a raid, or hard); otherwise final bosses lead
   */
  function dungeonBosses(fights, look) {
    const byName = new Map();
    for (const fight of fights) {
      const name = bossTitle(fight);
      if (!byName.has(name)) byName.set(name, { name, fights: [], finalBoss: false });
      const boss = byName.get(name);
      boss.fights.push(fight);
      if (fight.finalBoss === true) boss.finalBoss = true;
    }
    let bosses = Array.from(byName.values());
    const equal = fights.some((fight) => fight.raid === true || (difficultyOf(fight, look) || {}).key === 'hard');
    if (bosses.length > 1 && !equal) bosses = bosses.filter((boss) => boss.finalBoss).concat(bosses.filter((boss) => !boss.finalBoss));
    return { equal, bosses };
  }

  /** @returns {number} ms until a live fight's badge goes, 60 s after its last activity */
  function liveBadgeLeft(fight, now) {
    return Math.max(0, num(fight.startTimeMs) + num(fight.durationMs) + LIVE_MS - now);
  }

  /** @returns {boolean} the fight still runs: marked live and active in the last 60 s */
  function isLiveNow(fight, now) {
    return fight.isLive === true && now - (num(fight.startTimeMs) + num(fight.durationMs)) < LIVE_MS;
  }

  /**
   * What a fight's row shows.
   * @param {object} fight
   * @param {{leadsWithDate: boolean, now: number, names: Set<string>, pbIds: Set<string>, look: object}} context
   * @returns {{title: string, badges: {kind: string, text: string, title?: string}[],
   *   figures: string[], icons: string[], actions: boolean}}
   */
  function rowFacts(fight, context) {
    const { look, now } = context;
    const title = context.leadsWithDate ? formatDate(fight.startTimeMs) : bossTitle(fight);
    const badges = [];
    if (isLiveNow(fight, now)) badges.push({ kind: 'live', text: look.text('history.liveBadge', 'Live') });
    const difficulty = difficultyOf(fight, look);
    if (difficulty) badges.push({ kind: 'difficulty', key: difficulty.key, text: difficulty.label });
    if (isTraining(fight)) badges.push({ kind: 'training', text: look.text('history.trainBadge', 'Training') });
    if (num(fight.dungeonId) > 0 && fight.outcome === 'wipe') badges.push({ kind: 'wipe', text: look.text('history.wipe', 'Wipe') });
    if (hasText(fight.id) && context.pbIds.has(fight.id)) badges.push({ kind: 'pb', text: look.text('history.pb', 'PB'), title: look.text('history.pbTip', 'One of your personal bests') });

    const figures = [];
    if (!context.leadsWithDate) figures.push(formatDate(fight.startTimeMs));
    figures.push(formatDuration(fight.durationMs));
    if (num(fight.durationMs) > 0) {
      const who = num(fight.dungeonId) > 0 ? look.text('history.party', 'Party') : look.text('history.allPlayers', 'All players');
      figures.push(who + ' ' + formatDamage(partyDps(fight)));
      if (num(fight.myDamage) > 0 && ownPlayer(fight, context.names) !== '') {
        let mine = look.text('history.you', 'You') + ' ' + formatDamage(yourDps(fight));
        const share = yourShare(fight);
        if (share > 0 && share < 100) mine += ' ' + share + '%';
        figures.push(mine);
      }
    } else {
      figures.push(formatDamage(totalDamage(fight)));
    }

    const members = Array.isArray(fight.memberJobs) ? fight.memberJobs.filter(hasText) : [];
    const icons = (members.length > 0 ? members : Array.from(new Set(Array.isArray(fight.jobs) ? fight.jobs.filter(hasText) : []))).slice(0, MAX_ICONS);
    return { title, badges, figures, icons, actions: fight.isLive !== true };
  }

  // ---- personal bests ----

  /** @returns {Set<string>} the ids of the fights that hold any best */
  function bestFightIds(bests) {
    const ids = new Set();
    for (const best of bests) {
      for (const slot of ['fastest', 'myDps', 'partyDps']) {
        const held = best[slot];
        if (isObject(held) && hasText(held.fightId)) ids.add(held.fightId);
      }
    }
    return ids;
  }

  function slotOf(value) {
    return isObject(value) ? value : null;
  }

  /**
   * The better of two slots: a missing one loses, a confirmed one beats an unconfirmed one,
   * then the lower (fastest) or higher value, then the earlier.
   * @param {string} kind "fastest", "myDps" or "partyDps"
   */
  function betterSlot(kind, a, b) {
    if (!a) return b;
    if (!b) return a;
    if ((a.confirmed === true) !== (b.confirmed === true)) return a.confirmed === true ? a : b;
    if (num(a.value) !== num(b.value)) {
      const lower = num(a.value) < num(b.value) ? a : b;
      const higher = lower === a ? b : a;
      return kind === 'fastest' ? lower : higher;
    }
    return num(b.atMs) < num(a.atMs) ? b : a;
  }

  function countsOf(value) {
    const counts = isObject(value) ? value : {};
    return { kills: num(counts.kills), wipes: num(counts.wipes), unconfirmed: num(counts.unconfirmed) };
  }

  /**
   * The bests tab's rows: the encounters that pass the filters, with the listed fights counted
   * in, one row per boss of a dungeon (characters merged).
   * @param {object[]} bests the encounters
   * @param {object[]} fights the core's fight list
   * @param {{character: ?string, difficulty: string, job: string, search: string}} filters
   * @returns {{dungeonId: number, mobCode: number, bossName: string, finalBoss: boolean,
   *   raid: boolean, dungeonTier: number, fastest: ?object, myDps: ?object, partyDps: ?object,
   *   counts: {kills: number, wipes: number, unconfirmed: number}}[]} each slot with `character`
   */
  function bestRows(bests, fights, filters, look) {
    const query = textOf(filters.search).trim().toLowerCase();
    const rows = [];
    const byBoss = new Map();
    for (const best of bests) {
      if (!belongsTo(best.character, best.server, filters.character)) continue;
      if (hasText(filters.difficulty)) {
        const difficulty = difficultyOf(best, look);
        if (!difficulty || difficulty.label !== filters.difficulty) continue;
      }
      if (hasText(filters.job)) {
        const myDps = slotOf(best.myDps);
        const fastest = slotOf(best.fastest);
        if (!((myDps && myDps.job === filters.job) || (fastest && fastest.job === filters.job))) continue;
      }
      if (query !== '' && !(textOf(best.bossName) + ' ' + dungeonTitle(best, look)).toLowerCase().includes(query)) continue;

      const counts = countsOf(best.archived);
      for (const fight of fights) {
        if (isTraining(fight) || fight.myName !== best.character || !hasText(best.character)) continue;
        if (num(fight.myServer) !== 0 && num(fight.myServer) !== num(best.server)) continue;
        if (num(fight.dungeonId) !== num(best.dungeonId) || num(fight.mobCode) !== num(best.mobCode)) continue;
        if (fight.outcome === 'kill') counts.kills += 1;
        else if (fight.outcome === 'wipe') counts.wipes += 1;
        else counts.unconfirmed += 1;
      }
      const own = (slot) => {
        const held = slotOf(slot);
        return held ? Object.assign({}, held, { character: textOf(best.character) }) : null;
      };
      const row = {
        dungeonId: num(best.dungeonId),
        mobCode: num(best.mobCode),
        bossName: textOf(best.bossName),
        finalBoss: best.finalBoss === true,
        raid: best.raid === true,
        dungeonTier: num(best.dungeonTier),
        fastest: own(best.fastest),
        myDps: own(best.myDps),
        partyDps: own(best.partyDps),
        counts,
      };
      const key = row.dungeonId + ':' + row.mobCode;
      const earlier = byBoss.get(key);
      if (!earlier) {
        byBoss.set(key, row);
        rows.push(row);
        continue;
      }
      for (const kind of ['fastest', 'myDps', 'partyDps']) earlier[kind] = betterSlot(kind, earlier[kind], row[kind]);
      for (const count of ['kills', 'wipes', 'unconfirmed']) earlier.counts[count] += row.counts[count];
    }
    return rows;
  }

  /** @returns {number} the digits of the boss's level text; 0 without any */
  function levelNumber(mobCode, look) {
    const digits = textOf(look.npcLevel(mobCode)).replace(/\D/g, '');
    return digits === '' ? 0 : Number(digits);
  }

  function latestRecord(rows) {
    let latest = -Infinity;
    for (const row of rows) {
      for (const slot of [row.fastest, row.myDps]) {
        if (slot) latest = Math.max(latest, num(slot.atMs));
      }
    }
    return latest;
  }

  /**
   * The bests' rows in sections by dungeon title.
   * @param {object[]} rows from bestRows
   * @param {string} order "recent" or "tier"
   * @returns {{title: string, rows: object[], latest: number}[]}
   */
  function bestSections(rows, order, look) {
    const byTitle = new Map();
    for (const row of rows) {
      const title = dungeonTitle(row, look);
      if (!byTitle.has(title)) byTitle.set(title, { title, rows: [] });
      byTitle.get(title).rows.push(row);
    }
    const sections = Array.from(byTitle.values());
    for (const section of sections) section.latest = latestRecord(section.rows);
    const byLatest = (a, b) => b.latest - a.latest;
    if (order !== 'tier') return sections.sort(byLatest);
    const rankOf = (section) => {
      const first = section.rows[0];
      if (first.raid) return { rank: 0, tier: 0 };
      if (textOf(look.npcLevel(first.mobCode)) !== '' && textOf(look.dungeonName(first.dungeonId)) === '') return { rank: 3, tier: 0 };
      const tier = Math.max(...section.rows.map((row) => row.dungeonTier));
      return tier > 0 ? { rank: 1, tier } : { rank: 2, tier: 0 };
    };
    const difficultyRank = (section) => {
      const difficulty = difficultyOf(section.rows[0], look);
      const key = difficulty ? difficulty.key : '';
      return Object.prototype.hasOwnProperty.call(DIFFICULTY_RANK, key) ? DIFFICULTY_RANK[key] : 3;
    };
    const ranked = sections.map((section) => ({ section, place: rankOf(section), difficulty: difficultyRank(section) }));
    ranked.sort((a, b) => a.place.rank - b.place.rank || b.place.tier - a.place.tier || a.difficulty - b.difficulty || byLatest(a.section, b.section));
    return ranked.map((entry) => entry.section);
  }

  /**
   * A bests section's rows by boss: each boss's highest level leads, its lower levels fold;
   * unless every boss counts as equal, final bosses lead and the others fold.
   * @returns {{lead: {row: object, otherLevels: object[]}[], otherBosses: {row: object, otherLevels: object[]}[]}}
   */
  function bestLayout(rows, look) {
    const groups = new Map();
    for (const row of rows) {
      const key = textOf(look.npcLevel(row.mobCode)) !== '' ? 'n' + row.bossName : 'm' + row.mobCode;
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(row);
    }
    const leaders = Array.from(groups.values()).map((group) => {
      const sorted = group.slice().sort((a, b) => levelNumber(b.mobCode, look) - levelNumber(a.mobCode, look));
      return { row: sorted[0], otherLevels: sorted.slice(1) };
    });
    const equal = leaders.some((leader) => leader.row.raid || (difficultyOf(leader.row, look) || {}).key === 'hard');
    if (equal) return { lead: leaders, otherBosses: [] };
    return { lead: leaders.filter((leader) => leader.row.finalBoss), otherBosses: leaders.filter((leader) => !leader.row.finalBoss) };
  }

  function killsOf(counts) {
    return counts.kills + counts.unconfirmed;
  }

  /** @returns {string} "1 kill" or "{n} kills" */
  function killText(count, look) {
    return count === 1 ? look.text('history.killOne', '1 kill') : look.text('history.kills', '{n} kills', { n: count });
  }

  /** @returns {string} the counts line of a best row */
  function countsLine(counts, look) {
    const parts = [killText(killsOf(counts), look)];
    if (counts.wipes > 0) parts.push(counts.wipes === 1 ? look.text('history.wipeOne', '1 wipe') : look.text('history.wipes', '{n} wipes', { n: counts.wipes }));
    return parts.join(' · ');
  }

  /** @returns {string} a bests section's header summary: its first three leading bosses */
  function bestSectionSummary(layout, look) {
    const leaders = layout.lead.concat(layout.otherBosses);
    const parts = leaders.slice(0, 3).map((leader) => {
      const row = leader.row;
      let part = row.bossName !== '' ? row.bossName : '#' + row.mobCode;
      const level = textOf(look.npcLevel(row.mobCode));
      if (level !== '') part += ' ' + level;
      if (row.fastest) part += ' ' + formatDuration(row.fastest.value) + (row.fastest.confirmed === true ? '' : '?');
      return part;
    });
    return parts.join(' · ') + (leaders.length > 3 ? ' …' : '');
  }

  /**
   * The note of a written preview.
   * @returns {{slice: number, sent: number, kept: number, seen: number, blinded: number, dir: string}}
   */
  function previewFigures(reply) {
    const r = isObject(reply) ? reply : {};
    const sliceBytes = num(r.sliceBytes);
    const sentBytes = typeof r.sliceCompressedBytes === 'number' && Number.isFinite(r.sliceCompressedBytes) ? r.sliceCompressedBytes : sliceBytes;
    return {
      slice: Math.max(1, Math.round(sliceBytes / 1024)),
      sent: Math.max(1, Math.round(sentBytes / 1024)),
      kept: num(r.packetsKept),
      seen: num(r.packetsSeen),
      blinded: num(r.namesBlinded),
      dir: textOf(r.outDir),
    };
  }

  /** @returns {string} the text of a rejection: itself when text, else its message */
  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  /**
   * The stored choices, each falling back to its start.
   * @param {function(string): ?string} read the page storage (null for a missing key)
   */
  function storedChoices(read) {
    const value = (key) => {
      try {
        const stored = read(key);
        return typeof stored === 'string' ? stored : null;
      } catch (error) {
        return null;
      }
    };
    const view = value(STORAGE.view);
    return {
      tab: value(STORAGE.tab) === 'bests' ? 'bests' : 'fights',
      viewMode: VIEW_MODES.includes(view) ? view : 'dungeon',
      showTraining: value(STORAGE.training) !== '0',
      bestsSort: value(STORAGE.bestsSort) === 'tier' ? 'tier' : 'recent',
    };
  }

  const model = Object.freeze({
    readFights,
    readBests,
    totalDamage,
    partyDps,
    yourDps,
    yourShare,
    isKilled,
    characterKey,
    yourNames,
    ownPlayer,
    difficultyOf,
    dungeonTitle,
    belongsTo,
    formatDuration,
    formatDate,
    formatDamage,
    formatRelative,
    formatShortDate,
    characterChoices,
    difficultyChoices,
    classChoices,
    hasClassIcon,
    applyFilters,
    orderFights,
    sectionsOf,
    groupSummary,
    dungeonBosses,
    isLiveNow,
    liveBadgeLeft,
    rowFacts,
    bestFightIds,
    betterSlot,
    bestRows,
    levelNumber,
    bestSections,
    bestLayout,
    countsLine,
    killText,
    bestSectionSummary,
    previewFigures,
    errorText,
    storedChoices,
  });

  // ==== The view ====

  function fillText(english, vars) {
    return String(english).replace(/\{(\w+)\}/g, (match, name) => (vars && Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : match));
  }

  // The game tables and texts of the page's localisation, each answer checked.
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

  function element(tag, className, textValue) {
    const node = window.document.createElement(tag);
    if (className) node.className = className;
    if (textValue !== undefined) node.textContent = textValue;
    return node;
  }

  function button(className, textValue) {
    const node = element('button', className, textValue);
    node.type = 'button';
    return node;
  }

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
    const onOpenFight = isObject(options) && typeof options.onOpenFight === 'function' ? options.onOpenFight : () => {};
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

    function bridgeCall(name, ...args) {
      const host = window.hostBridge;
      if (!host || typeof host[name] !== 'function') throw new Error('the page bridge has no ' + name);
      return host[name](...args);
    }

    function ask(name, ...args) {
      try {
        return Promise.resolve(bridgeCall(name, ...args));
      } catch (error) {
        return Promise.reject(error);
      }
    }

    function readRecord(text) {
      let record = text;
      if (typeof text === 'string') {
        try {
          record = JSON.parse(text);
        } catch (error) {
          return null;
        }
      }
      return isObject(record) ? record : null;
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
      const classes = classChoices(st.allFights, look);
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

    function filters() {
      return {
        showTraining: st.showTraining,
        job: st.job,
        character: st.character,
        difficulty: st.difficulty,
        period: st.period,
        killsOnly: st.killsOnly,
        search: st.search,
        order: st.order,
      };
    }

    function renderList() {
      els.list.replaceChildren();
      st.drawn = 0;
      st.sectionToggle = null;
      showEmpty(false, look.text('history.empty', 'No boss fights recorded yet.'));
      if (st.tab === 'bests') {
        renderBests();
        return;
      }
      st.shown = applyFilters(st.allFights, filters(), { now: Date.now(), names: st.names, look });
      if (st.shown.length === 0) {
        showEmpty(true);
        return;
      }
      if (st.viewMode === 'list') drawMoreRows();
      else renderGrouped();
    }

    // The flat list: 30 more rows, and 30 more while the list's end is within sight (a tall
    // window shows more than 30 without any scrolling).
    function drawMoreRows() {
      const now = Date.now();
      do {
        const end = Math.min(st.shown.length, st.drawn + FLAT_STEP);
        for (; st.drawn < end; st.drawn += 1) els.list.append(buildRow(st.shown[st.drawn], { leadsWithDate: false, now }));
      } while (st.drawn < st.shown.length && els.list.clientHeight > 0 && nearListEnd());
    }

    function nearListEnd() {
      const list = els.list;
      return list.scrollTop + list.clientHeight >= list.scrollHeight - SCROLL_MARGIN_PX;
    }

    els.list.addEventListener('scroll', () => {
      if (st.tab === 'fights' && st.viewMode === 'list' && st.drawn < st.shown.length && nearListEnd()) drawMoreRows();
    });

    function renderGrouped() {
      const mode = st.viewMode === 'grouped' ? 'grouped' : 'dungeon';
      const sections = sectionsOf(st.shown, mode, look);
      const toggle = button('historyExpandAll');
      const syncToggle = () => {
        const anyClosed = sections.some((section) => !st.openSections.has(section.name));
        toggle.textContent = anyClosed ? look.text('history.expandAll', 'Expand all') : look.text('history.collapseAll', 'Collapse all');
        return anyClosed;
      };
      toggle.addEventListener('click', () => {
        if (syncToggle()) for (const section of sections) st.openSections.add(section.name);
        else st.openSections.clear();
        renderList();
      });
      syncToggle();
      st.sectionToggle = syncToggle;
      els.list.append(toggle);
      const now = Date.now();
      for (const section of sections) els.list.append(buildSection(section, mode, now));
    }

    function countText(count) {
      return count === 1 ? look.text('history.fightCountOne', '1 fight') : look.text('history.fightCount', '{n} fights', { n: count });
    }

    function sectionHeader(className, name, extra) {
      const header = button(className);
      header.append(element('span', 'historyChevron'), element('span', 'historySectionName', name), ...extra);
      return header;
    }

    function buildSection(section, mode, now) {
      const box = element('div', 'historySection');
      const withBest = mode === 'dungeon' && !section.training && !section.openWorld;
      const header = sectionHeader('historySectionHeader', section.name, [
        element('span', 'historySectionSummary', groupSummary(section.fights, { withBest, now, look })),
        element('span', 'historySectionCount', countText(section.fights.length)),
      ]);
      const content = element('div', 'historySectionRows');
      box.append(header, content);
      let built = false;
      const show = () => {
        const open = st.openSections.has(section.name);
        box.classList.toggle('open', open);
        content.hidden = !open;
        if (open && !built) {
          built = true;
          fillSection(content, section, mode, now);
        }
      };
      header.addEventListener('click', () => {
        if (st.openSections.has(section.name)) st.openSections.delete(section.name);
        else st.openSections.add(section.name);
        show();
        if (st.sectionToggle) st.sectionToggle();
      });
      show();
      return box;
    }

    function fillSection(content, section, mode, now) {
      if (mode === 'grouped') {
        content.append(rowList(section.fights, true, now));
        return;
      }
      const { equal, bosses } = dungeonBosses(section.fights, look);
      if (bosses.length === 1) {
        content.append(rowList(section.fights, true, now));
        return;
      }
      const withBest = !section.training && !section.openWorld;
      for (const boss of bosses) {
        if (boss.fights.length === 1) {
          content.append(buildRow(boss.fights[0], { leadsWithDate: false, now }));
          continue;
        }
        const group = element('div', 'historyBossGroup');
        const head = element('div', 'historyBossHeader');
        head.append(element('span', 'historyBossName', boss.name));
        if (!equal && boss.finalBoss) head.append(element('span', 'historyBadge historyFinalBoss', look.text('history.finalBoss', 'Final boss')));
        head.append(element('span', 'historySectionSummary', countText(boss.fights.length) + ' · ' + groupSummary(boss.fights, { withBest, now, look })));
        group.append(head, rowList(boss.fights, true, now));
        content.append(group);
      }
    }

    // Rows of a section: the 5 newest, the rest behind "Show all {n}".
    function rowList(fights, leadsWithDate, now) {
      const box = element('div', 'historyRows');
      fights.slice(0, SECTION_ROWS).forEach((fight) => box.append(buildRow(fight, { leadsWithDate, now })));
      if (fights.length <= SECTION_ROWS) return box;
      const rest = element('div', 'historyMoreRows');
      rest.hidden = true;
      let restBuilt = false;
      const more = button('historyShowAll', look.text('history.showAll', 'Show all {n}', { n: fights.length }));
      more.addEventListener('click', () => {
        if (!restBuilt) {
          restBuilt = true;
          fights.slice(SECTION_ROWS).forEach((fight) => rest.append(buildRow(fight, { leadsWithDate, now })));
        }
        rest.hidden = !rest.hidden;
        more.textContent = rest.hidden ? look.text('history.showAll', 'Show all {n}', { n: fights.length }) : look.text('history.showFewer', 'Show fewer');
      });
      box.append(rest, more);
      return box;
    }

    function buildRow(fight, where) {
      const facts = rowFacts(fight, { leadsWithDate: where.leadsWithDate, now: where.now, names: st.names, pbIds: st.pbIds, look });
      const row = element('div', 'historyRow');
      if (hasText(fight.id)) row.dataset.id = fight.id;
      const main = element('div', 'historyRowMain');
      const name = element('div', 'historyRowName');
      name.append(element('span', 'historyRowTitle', facts.title));
      for (const badge of facts.badges) {
        const mark = element('span', 'historyBadge historyBadge-' + badge.kind, badge.text);
        if (badge.key) mark.dataset.key = badge.key;
        if (badge.title) mark.title = badge.title;
        name.append(mark);
        // The entry may stay live for good (a fight saved while it ran): the badge goes 60 s
        // after the fight's last activity even while the list stays as drawn.
        if (badge.kind === 'live') window.setTimeout(() => mark.remove(), liveBadgeLeft(fight, where.now));
      }
      const figures = element('div', 'historyRowFigures');
      for (const part of facts.figures) figures.append(element('span', 'historyFigure', part));
      main.append(name, figures);
      const icons = element('div', 'historyRowIcons');
      for (const job of facts.icons) {
        if (hasClassIcon(job)) icons.append(classIcon(job, look));
      }
      row.append(main, icons);
      if (facts.actions) row.append(rowActions(fight, row));
      row.addEventListener('click', () => {
        if (hasText(fight.id)) openFight(fight.id);
      });
      return row;
    }

    function rowActions(fight, row) {
      const actions = element('div', 'historyRowActions');
      const preview = button('historyPreviewBtn', look.text('history.previewUpload', 'Preview upload'));
      preview.title = look.text('history.previewUploadTip', 'Write what sharing this fight would upload. Nothing is sent.');
      preview.addEventListener('click', (event) => {
        event.stopPropagation();
        previewFight(fight, preview);
      });
      const remove = button('historyDeleteBtn', look.text('history.delete', 'Delete'));
      remove.addEventListener('click', (event) => {
        event.stopPropagation();
        deleteFight(fight, row);
      });
      actions.append(preview, remove);
      return actions;
    }

    function previewFight(fight, control) {
      if (control.disabled) return;
      control.disabled = true;
      showNote(look.text('history.previewWorking', 'Building the preview…'), false);
      ask('previewShare', textOf(fight.id))
        .then(
          (reply) => {
            const figures = previewFigures(reply);
            showNote(
              look.text('history.previewDone', 'Wrote {slice} KB ({sent} KB compressed — what an upload would send). Kept {kept} of {seen} packets, blinded {blinded} names. Nothing was uploaded. Saved to {dir}', figures),
              false
            );
            try {
              bridgeCall('openBrowser', figures.dir);
            } catch (error) {
              // Opening the folder is a courtesy.
            }
          },
          (error) => showNote(errorText(error), true)
        )
        .then(() => {
          control.disabled = false;
        });
    }

    function deleteFight(fight, row) {
      try {
        bridgeCall('deleteFight', fight.id);
      } catch (error) {
        // The fight comes back with the next reading of the list.
      }
      st.allFights = st.allFights.filter((entry) => entry !== fight);
      if (st.viewMode !== 'list') {
        renderList();
        return;
      }
      const index = st.shown.indexOf(fight);
      if (index >= 0) {
        st.shown.splice(index, 1);
        if (index < st.drawn) st.drawn -= 1;
      }
      row.remove();
      if (st.shown.length === 0) showEmpty(true);
    }

    // ---- the personal bests ----

    function renderBests() {
      const rows = bestRows(st.bests, st.allFights, { character: st.character, difficulty: st.difficulty, job: st.job, search: st.search }, look);
      if (rows.length === 0) {
        showEmpty(true, look.text('history.noBests', 'No dungeon kills yet.'));
        return;
      }
      const head = element('div', 'historyBestHead');
      head.append(
        element('span', 'historyBestHeadName', look.text('history.encounter', 'Encounter')),
        element('span', 'historyBestHeadCell', look.text('history.fastestKill', 'Fastest kill')),
        element('span', 'historyBestHeadCell', look.text('history.yourBest', 'Your best DPS')),
        element('span', 'historyBestHeadCell', look.text('history.partyBest', 'Party best'))
      );
      els.list.append(head);
      for (const section of bestSections(rows, st.bestsSort, look)) els.list.append(buildBestSection(section));
    }

    function buildBestSection(section) {
      const layout = bestLayout(section.rows, look);
      const kills = section.rows.reduce((sum, row) => sum + row.counts.kills + row.counts.unconfirmed, 0);
      const box = element('div', 'historySection historyBestSection');
      const header = sectionHeader('historySectionHeader', section.title, [element('span', 'historySectionSummary', bestSectionSummary(layout, look)), element('span', 'historySectionCount', killText(kills, look))]);
      const content = element('div', 'historySectionRows');
      box.append(header, content);
      let built = false;
      const show = () => {
        const open = st.openBestSections.has(section.title);
        box.classList.toggle('open', open);
        content.hidden = !open;
        if (open && !built) {
          built = true;
          for (const leader of layout.lead) content.append(...leaderRows(leader));
          if (layout.otherBosses.length > 0) {
            content.append(fold(look.text('history.otherBosses', 'Other bosses ({n})', { n: layout.otherBosses.length }), () => layout.otherBosses.flatMap(leaderRows)));
          }
        }
      };
      header.addEventListener('click', () => {
        if (st.openBestSections.has(section.title)) st.openBestSections.delete(section.title);
        else st.openBestSections.add(section.title);
        show();
      });
      show();
      return box;
    }

    function leaderRows(leader) {
      const rows = [buildBestRow(leader.row)];
      if (leader.otherLevels.length > 0) rows.push(fold(look.text('history.otherLevels', 'Other levels ({n})', { n: leader.otherLevels.length }), () => leader.otherLevels.map(buildBestRow)));
      return rows;
    }

    // A button that opens the rows it folds and reads "Show fewer" while they show.
    function fold(label, makeRows) {
      const box = element('div', 'historyFold');
      const rows = element('div', 'historyFoldRows');
      rows.hidden = true;
      let built = false;
      const control = button('historyFoldBtn', label);
      control.addEventListener('click', () => {
        if (!built) {
          built = true;
          rows.append(...makeRows());
        }
        rows.hidden = !rows.hidden;
        control.textContent = rows.hidden ? label : look.text('history.showFewer', 'Show fewer');
      });
      box.append(control, rows);
      return box;
    }

    function buildBestRow(row) {
      const everyone = !hasText(st.character);
      const line = element('div', 'historyBestRow');
      const name = element('div', 'historyBestName');
      const title = element('div', 'historyBestTitle');
      title.append(element('span', 'historyRowTitle', row.bossName !== '' ? row.bossName : '#' + row.mobCode));
      const level = look.npcLevel(row.mobCode);
      if (level !== '') title.append(element('span', 'historyBadge historyBadge-difficulty', level));
      name.append(title, element('div', 'historyBestCounts', countsLine(row.counts, look)));
      line.append(name, bestCell(row.fastest, 'fastest', everyone), bestCell(row.myDps, 'myDps', everyone), bestCell(row.partyDps, 'partyDps', false));
      return line;
    }

    function bestCell(slot, kind, withCharacter) {
      const cell = button('historyBestCell');
      if (!slot) {
        cell.disabled = true;
        cell.textContent = '–';
        return cell;
      }
      const confirmed = slot.confirmed === true;
      const figure = kind === 'fastest' ? formatDuration(slot.value) : formatDamage(num(slot.value));
      cell.append(element('span', 'historyBestFigure', figure + (confirmed ? '' : '?')));
      const under = element('span', 'historyBestUnder');
      if (kind === 'myDps') {
        if (hasText(slot.job) && hasClassIcon(slot.job)) under.append(classIcon(slot.job, look));
      } else {
        under.textContent = formatShortDate(slot.atMs, look.language());
      }
      cell.append(under);
      if (withCharacter && hasText(slot.character)) cell.append(element('span', 'historyBestWho', slot.character));
      cell.title = confirmed ? look.text('history.openBest', 'Open this fight') : look.text('history.unconfirmedTip', "The kill wasn't recorded (a fight from before 2.0.87): judged from the damage dealt.");
      cell.addEventListener('click', () => {
        openFight(textOf(slot.fightId)).then((opened) => {
          if (!opened) showNote(look.text('history.fightGone', 'That fight is no longer saved; its best is kept.'), false);
        });
      });
      return cell;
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
          if (!isObject(reply)) return;
          st.shareStatus = reply;
          if (Object.values(reply).some((entry) => isObject(entry) && hasText(entry.url))) renderList();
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
    const i18n = window.i18n;
    if (isObject(i18n) && typeof i18n.onChange === 'function') {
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
