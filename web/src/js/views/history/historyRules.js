// The Battle History list's rules as functions from values to values: the figures of a saved
// fight, the formats, the filter lists, the filters and orders, the sections and the facts of a
// row. They reach the game tables and the texts only through a `look` object:
//
//   look.text(key, english, vars)  a localised text ({word} placeholders filled from vars)
//   look.language()                the meter's language ("en", "ko", …)
//   look.npcLevel(mobCode)         the boss's own level text, '' when it has none
//   look.dungeonDifficulty(id)     {key, label} of the dungeon's difficulty, or null
//   look.dungeonLabel(id)          the dungeon's name with its difficulty, '' when unknown
//   look.dungeonName(id)           the dungeon's name, '' when unknown
//   look.npcCategory(mobCode)      the boss's category text, '' when none
//   look.className(job)            the class's name in the meter's language
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, numberOr, textOr } = ky.lib;

  const DAY_MS = 86400000;
  const LIVE_MS = 60000;
  const MAX_ICONS = 12;
  // The classes that have an icon among the page's assets.
  const ICON_CLASSES = Object.freeze(['검성', '궁성', '마도성', '살성', '수호성', '정령성', '치유성', '호법성', '권성']);
  const VIEW_MODES = Object.freeze(['dungeon', 'grouped', 'list']);
  const STORAGE = Object.freeze({ tab: 'historyTab', view: 'historyViewMode', training: 'historyShowTraining', bestsSort: 'historyBestsSort' });

  // A figure of a summary: a finite number, anything else 0.
  const num = (value) => numberOr(value, 0);
  const textOf = (value) => textOr(value, '');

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
    return Array.isArray(value) ? value.filter(isPlainObject) : [];
  }

  /**
   * A loaded fight out of the core's reply.
   * @param {*} text JSON text (or an already parsed value)
   * @returns {?object} the record; null for anything that is not an object
   */
  function readRecord(text) {
    let record = text;
    if (typeof text === 'string') {
      try {
        record = JSON.parse(text);
      } catch (error) {
        return null;
      }
    }
    return isPlainObject(record) ? record : null;
  }

  /** @returns {object[]} the personal bests' entries that are objects */
  function readBests(value) {
    return Array.isArray(value) ? value.filter(isPlainObject) : [];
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
      if (isPlainObject(difficulty) && hasText(difficulty.key) && hasText(difficulty.label)) return { key: difficulty.key, label: difficulty.label };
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


  /**
   * The note of a written preview.
   * @returns {{slice: number, sent: number, kept: number, seen: number, blinded: number, dir: string}}
   */
  function previewFigures(reply) {
    const r = isPlainObject(reply) ? reply : {};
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

  ky.historyRules = Object.freeze({
    VIEW_MODES,
    STORAGE,
    num,
    textOf,
    hasText,
    readFights,
    readRecord,
    readBests,
    totalDamage,
    partyDps,
    yourDps,
    yourShare,
    isKilled,
    isTraining,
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
    previewFigures,
    errorText,
    storedChoices,
  });
})();
