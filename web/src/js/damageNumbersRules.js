// The floating numbers' rules, without the document: which hits show, how they add up, wait,
// rank and take their turn, where they travel, how big the window is, and the sample hits of the
// layout preview. The engine (damageNumbersCore.js) runs them over a clock.
(function () {
  'use strict';

  const RANKS = { heal: 0, normal: 0, crit: 1, big: 2 };
  const RANKED_VALUES = 60;
  const MAX_WAITING = 3;
  const DPS_RUN_GAP_MS = 8000;
  const SINGLE_MERGE_MS = 120;
  const SINGLE_REPLACE_MS = 50;
  const SHORT_FADE_MS = 120;
  const SINGLE_FADE_MS = 400;
  const STICKY_SPOTS = 3;
  const PATH_POINTS = 25;
  const SEEN_KEPT = 120;
  const MONSTER_SKILL = 2100010;
  const FALLBACK_HEAL_FAMILY = 17090000;
  const FALLBACK_POOL = [17010000, 17020000, 17030000, 17040000, 17050000, 17060000];
  const FALLBACK_PREFIX = 17;
  const REQUIRED_NUMBERS = ['at', 'skill', 'damage', 'hits'];
  const FLAGS = ['crit', 'back', 'front', 'perfect', 'double', 'dot', 'heal', 'incoming', 'item'];

  const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);
  const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
  const rankOf = (tier) => RANKS[tier] || 0;
  const higherTier = (a, b) => (rankOf(b) > rankOf(a) ? b : a);

  /**
   * Whether the on-you side is drawn: hits on the player show beside the player's own.
   * @param {object} o the options
   * @returns {boolean}
   */
  function twoSided(o) {
    return o.incoming === true && o.style !== 'single';
  }

  /**
   * Whether a hit shows at all under the options (its amount and skill list aside).
   * @param {object} hit a "damage-hits" record
   * @param {object} o the options
   * @returns {boolean}
   */
  function shown(hit, o) {
    if (hit.item === true) return o.potions === true;
    if (hit.incoming === true) {
      if (!twoSided(o)) return false;
      if (hit.heal === true) return hit.dot === true ? o.incomingHots === true : o.incomingHeals === true;
      return hit.dot === true ? o.incomingDots === true : o.incomingHits === true;
    }
    if (hit.heal === true) return o.heals === true && (hit.dot !== true || o.hots === true);
    return hit.dot !== true || o.dot === true;
  }

  /**
   * An entry's key: the family, heal or hit, over time or direct, and whether on the player.
   * @param {object} entry
   * @returns {string}
   */
  function keyOf(entry) {
    return entry.family + ':' + (entry.heal ? 'heal' : 'hit') + ':' + (entry.dot ? 'tick' : 'direct') + (entry.incoming ? ':in' : '');
  }

  /**
   * A record as an entry, or null when it is no readable hit worth drawing.
   * @param {*} hit
   * @param {object} o the options
   * @param {function(*): number} family the skill code's family
   * @param {Set<number>} hidden the families not shown
   * @returns {object|null}
   */
  function entryOf(hit, o, family, hidden) {
    if (hit === null || typeof hit !== 'object' || Array.isArray(hit)) return null;
    for (const name of REQUIRED_NUMBERS) if (!isFiniteNumber(hit[name])) return null;
    if (!(hit.damage > 0)) return null;
    const flags = {};
    for (const name of FLAGS) flags[name] = hit[name] === true;
    if (!shown(flags, o)) return null;
    const code = family(hit.skill);
    if (hidden.has(code)) return null;
    const entry = {
      skill: hit.skill,
      family: code,
      damage: hit.damage,
      hits: Math.max(1, Math.floor(hit.hits)),
      crit: flags.crit,
      crits: flags.crit ? 1 : 0,
      back: flags.back,
      front: flags.front,
      perfect: flags.perfect,
      double: flags.double,
      dot: flags.dot,
      heal: flags.heal || flags.item,
      incoming: flags.incoming || (flags.item && twoSided(o)),
      item: flags.item,
      at: hit.at,
    };
    entry.key = keyOf(entry);
    return entry;
  }

  /**
   * Adds one entry into another of the same key: amounts and counts add, flags join.
   * @param {object} target changed in place
   * @param {object} entry
   * @returns {object} the target
   */
  function addInto(target, entry) {
    target.damage += entry.damage;
    target.hits += entry.hits;
    target.crits += entry.crits;
    for (const name of ['crit', 'back', 'front', 'perfect', 'double']) target[name] = target[name] || entry[name];
    return target;
  }

  /**
   * A batch as entries: unreadable, empty, unwanted and hidden hits dropped; with merge on, the
   * hits of one key added into the first of them, which keeps its place.
   * @param {*} hits the "damage-hits" payload
   * @param {object} o the options
   * @param {function(*): number} family the skill code's family
   * @returns {object[]}
   */
  function entriesOf(hits, o, family) {
    if (!Array.isArray(hits)) return [];
    const entries = [];
    const byKey = new Map();
    const hidden = new Set(Array.isArray(o.hidden) ? o.hidden : []);
    for (const hit of hits) {
      const entry = entryOf(hit, o, family, hidden);
      if (entry === null) continue;
      if (o.merge === true && byKey.has(entry.key)) {
        addInto(byKey.get(entry.key), entry);
        continue;
      }
      byKey.set(entry.key, entry);
      entries.push(entry);
    }
    return entries;
  }

  /**
   * Whether an entry is big enough to show: heals against minHeal, the rest against minDamage.
   * @param {object} entry
   * @param {object} o the options
   * @returns {boolean}
   */
  function passes(entry, o) {
    const least = Number(entry.heal ? o.minHeal : o.minDamage) || 0;
    return entry.damage >= least;
  }

  /**
   * The middle value, the mean of the two middle ones for an even count, 0 for none.
   * @param {number[]} values
   * @returns {number}
   */
  function median(values) {
    if (values.length === 0) return 0;
    const sorted = values.slice().sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }

  function copyOf(entry) {
    return Object.assign({}, entry);
  }

  /** How long an entry waits for others of its key before it shows, in ms. */
  function waitOf(entry, o) {
    if (entry.dot) return (Number(o.dotEvery) || 0) * 1000;
    return o.merge === true ? Number(o.mergeWindow) || 0 : 0;
  }

  /**
   * Entries held back so that a skill's hits over a while, or its ticks, show as one number.
   */
  class Hold {
    constructor() {
      this.held = [];
    }

    /**
     * Takes an entry in: it adds into a held one of its key, or is held until its wait is over,
     * or (no wait) comes straight back.
     * @param {object} entry
     * @param {object} o the options
     * @param {number} now ms
     * @returns {object|null} the entry to show now, or null while it waits
     */
    add(entry, o, now) {
      const waiting = this.held.find((held) => held.entry.key === entry.key);
      if (waiting) {
        addInto(waiting.entry, entry);
        return null;
      }
      const wait = waitOf(entry, o);
      if (!(wait > 0)) return entry;
      this.held.push({ entry: copyOf(entry), due: now + wait });
      return null;
    }

    /**
     * The entries whose wait is over, in the order they were first held; they leave the hold.
     * @param {number} now ms
     * @returns {object[]}
     */
    due(now) {
      const ready = this.held.filter((held) => held.due <= now);
      if (ready.length > 0) this.held = this.held.filter((held) => held.due > now);
      return ready.map((held) => held.entry);
    }

    /** @returns {number|null} the earliest due time, null when nothing waits */
    nextDue() {
      let earliest = null;
      for (const held of this.held) if (earliest === null || held.due < earliest) earliest = held.due;
      return earliest;
    }
  }

  /**
   * One side's ranking of its recent direct hits: which crits are big and how large numbers are.
   */
  class Tiers {
    constructor() {
      this.values = [];
    }

    /**
     * @param {object} entry
     * @param {object} o the options
     * @returns {string} "heal", "normal", "crit" or "big"
     */
    tierOf(entry, o) {
      if (entry.heal) return 'heal';
      if (!entry.crit || entry.dot) return 'normal';
      const count = this.values.length;
      if (count >= 12) {
        const sorted = this.values.slice().sort((a, b) => b - a);
        const position = Math.max(0, Math.ceil((count * o.bigCritTop) / 100) - 1);
        return entry.damage >= sorted[Math.min(position, count - 1)] ? 'big' : 'crit';
      }
      const middle = median(this.values);
      return middle > 0 && entry.damage >= 2 * middle ? 'big' : 'crit';
    }

    /**
     * Ranks the entry's damage when it is a direct hit (shown or not).
     * @param {object} entry
     * @returns {void}
     */
    add(entry) {
      if (entry.heal || entry.dot) return;
      this.values.push(entry.damage);
      if (this.values.length > RANKED_VALUES) this.values.shift();
    }

    /**
     * The font size in px of a number of this tier.
     * @param {object} entry
     * @param {string} tier
     * @param {object} o the options
     * @returns {number}
     */
    fontSize(entry, tier, o) {
      const overTime = entry.dot ? 0.75 : 1;
      if (tier === 'big') return (o.size * o.bigCritSize) / 100;
      if (tier === 'heal') return o.size * overTime;
      const middle = median(this.values);
      const scale = middle > 0 ? clamp(Math.pow(entry.damage / middle, 0.25), 0.8, 1.3) : 1;
      return o.size * scale * (tier === 'crit' ? o.critSize / 100 : 1) * overTime;
    }
  }

  /**
   * One side's pacing: numbers start one by one, at most one per duration / count, and no more
   * than count are on screen; up to three wait, the weakest giving way.
   */
  class Release {
    constructor() {
      this.queue = [];
      this.lastStart = -Infinity;
    }

    /**
     * @param {object} o the options
     * @returns {number} ms between two starts
     */
    static gap(o) {
      return (o.duration * 1000) / o.count;
    }

    ready(now, o, room) {
      return room && now - this.lastStart >= Release.gap(o);
    }

    /**
     * Offers a number to start: it starts now, waits, adds into a waiting one or is dropped.
     * @param {{entry: object, tier: string}} item
     * @param {number} now ms
     * @param {object} o the options
     * @param {boolean} room whether fewer than count of the side are on screen
     * @returns {object|null} the item when it starts now
     */
    offer(item, now, o, room) {
      if (this.queue.length === 0 && this.ready(now, o, room)) {
        this.lastStart = now;
        return item;
      }
      const same = this.queue.find((waiting) => waiting.entry.key === item.entry.key);
      if (same) {
        addInto(same.entry, item.entry);
        same.tier = higherTier(same.tier, item.tier);
        return null;
      }
      if (this.queue.length < MAX_WAITING) {
        this.queue.push(item);
        return null;
      }
      let weakest = 0;
      for (let index = 1; index < this.queue.length; index += 1) if (Release.stronger(this.queue[weakest], this.queue[index])) weakest = index;
      if (Release.stronger(item, this.queue[weakest])) this.queue[weakest] = item;
      return null;
    }

    /** Whether a outranks b: a higher rank, then more damage. */
    static stronger(a, b) {
      const difference = rankOf(a.tier) - rankOf(b.tier);
      return difference !== 0 ? difference > 0 : a.entry.damage > b.entry.damage;
    }

    /**
     * The first waiting number when its turn has come.
     * @param {number} now ms
     * @param {object} o the options
     * @param {boolean} room whether fewer than count of the side are on screen
     * @returns {object|null}
     */
    next(now, o, room) {
      if (this.queue.length === 0 || !this.ready(now, o, room)) return null;
      this.lastStart = now;
      return this.queue.shift();
    }

    get waiting() {
      return this.queue.length;
    }

    clear() {
      this.queue = [];
    }
  }

  /**
   * The options as the on-player side uses them: the arc bulging the other way.
   * @param {object} o
   * @returns {object}
   */
  function mirrored(o) {
    return Object.assign({}, o, { side: o.side === 'left' ? 'right' : 'left' });
  }

  /**
   * A point of a number's path, relative to where it starts.
   * @param {number} t 0 to 1 of its life
   * @param {object} o the options (mirrored for the on-player side)
   * @param {{heal?: boolean}} entry
   * @returns {{x: number, y: number}}
   */
  function pathAt(t, o, entry) {
    const bulge = o.side === 'left' ? -1 : 1;
    const x = o.style === 'arc' ? bulge * o.curve * Math.sqrt(Math.max(0, Math.sin(Math.PI * t))) : 0;
    let y;
    if (o.motion === 'rise') y = o.distance * (1 - t);
    else if (o.motion === 'middle') y = o.distance / 2 + (entry && entry.heal ? -1 : 1) * (o.distance / 2) * t;
    else y = o.distance * t;
    return { x, y };
  }

  /**
   * The path laid as keyframes at even times: each point at the eased time, fully visible to
   * 0.7, then fading to nothing.
   * @param {object} o the options
   * @param {object} entry
   * @param {function(number): number} [ease] the easing of the time, none when left out
   * @returns {{offset: number, x: number, y: number, opacity: number}[]}
   */
  function positionsOf(o, entry, ease) {
    const frames = [];
    for (let index = 0; index < PATH_POINTS; index += 1) {
      const offset = index / (PATH_POINTS - 1);
      const point = pathAt(ease ? ease(offset) : offset, o, entry);
      const opacity = offset <= 0.7 ? 1 : Math.max(0, (1 - offset) / 0.3);
      frames.push({ offset, x: point.x, y: point.y, opacity });
    }
    return frames;
  }

  /**
   * The CSS cubic-bezier timing function as a function of time.
   * @returns {function(number): number}
   */
  function cubicBezier(x1, y1, x2, y2) {
    const along = (a, b, t) => 3 * a * (1 - t) * (1 - t) * t + 3 * b * (1 - t) * t * t + t * t * t;
    const slope = (a, b, t) => 3 * a * (1 - t) * (1 - t) + 6 * (b - a) * (1 - t) * t + 3 * (1 - b) * t * t;
    return function (x) {
      if (x <= 0) return 0;
      if (x >= 1) return 1;
      let t = x;
      for (let round = 0; round < 8; round += 1) {
        const error = along(x1, x2, t) - x;
        if (Math.abs(error) < 1e-6) break;
        const d = slope(x1, x2, t);
        if (Math.abs(d) < 1e-6) break;
        t = clamp(t - error / d, 0, 1);
      }
      let low = 0;
      let high = 1;
      for (let round = 0; round < 30 && Math.abs(along(x1, x2, t) - x) >= 1e-6; round += 1) {
        if (along(x1, x2, t) < x) low = t;
        else high = t;
        t = (low + high) / 2;
      }
      return along(y1, y2, t);
    };
  }

  /**
   * How many steps an animation of this length takes at the frame rate: it draws no more often.
   * @param {number} ms
   * @param {*} fps the option's text
   * @returns {number}
   */
  function stepsFor(ms, fps) {
    return Math.max(2, Math.round((ms / 1000) * (Number(fps) || 30)));
  }

  /** Where the numbers start: 26 px down with the DPS line, else 8. */
  function topOf(o) {
    return o.dps === true ? 26 : 8;
  }

  /**
   * The window's size for the options and the point of it that stays still on screen.
   * @param {object} o the options
   * @returns {{width: number, height: number, anchor: {x: number, y: number}}}
   */
  function fitOf(o) {
    const big = (o.size * o.bigCritSize) / 100;
    const text = Math.max(big * 4.4 + (o.icon ? o.size * 1.6 : 0), o.size * 0.58 * 24 + (o.name ? o.size * 4 : 0));
    const top = topOf(o);
    if (o.style === 'single') {
      const width = Math.ceil(text + 40);
      const height = Math.ceil(top + big * 2.6 + 24);
      return { width, height, anchor: { x: width / 2, y: height / 2 } };
    }
    const lane = text + (o.style === 'arc' ? o.curve : 0) + 40;
    const width = Math.ceil(twoSided(o) ? 2 * lane + Math.max(0, o.gap - 32) : lane);
    const height = Math.ceil(top + o.distance + big * 2.4 + 16);
    let x = 0;
    if (twoSided(o)) x = width / 2;
    else if (o.side === 'left') x = width;
    return { width, height, anchor: { x, y: top } };
  }

  /**
   * Remembers the last fit and answers what to ask of the window for the next one: the new size
   * and the shift that keeps the numbers' start where it was on screen, or nothing when the size
   * is the same.
   * @returns {{fit: function(object): ({width: number, height: number, shiftX: number,
   *   shiftY: number}|null)}}
   */
  function createFitter() {
    let last = null;
    return {
      fit(o) {
        const next = fitOf(o);
        const before = last;
        last = next;
        if (before !== null && before.width === next.width && before.height === next.height) return null;
        const shiftX = before === null ? 0 : before.anchor.x - next.anchor.x;
        const shiftY = before === null ? 0 : before.anchor.y - next.anchor.y;
        return { width: next.width, height: next.height, shiftX, shiftY };
      },
    };
  }

  /**
   * Where a side's numbers start in a window of this size, and whether they line up on the right.
   * @param {object} o the options
   * @param {string} side "player" or "you"
   * @param {{width: number, height: number}} size
   * @returns {{x: number, y: number, alignRight: boolean}}
   */
  function originOf(o, side, size) {
    if (o.style === 'single') return { x: size.width / 2, y: size.height / 2, alignRight: false };
    const lane = side === 'you' ? mirrored(o) : o;
    const left = lane.side === 'left';
    const top = topOf(o);
    if (twoSided(o)) return { x: size.width / 2 + (left ? -1 : 1) * (o.gap / 2), y: top, alignRight: left };
    return { x: left ? size.width - 16 : 16, y: top, alignRight: left };
  }

  /**
   * The player's DPS since the first hit after a pause of more than 8 s.
   */
  class DpsRun {
    constructor() {
      this.run = null;
    }

    add(amount, now) {
      if (this.run === null || now - this.run.last > DPS_RUN_GAP_MS) this.run = { first: now, last: now, total: 0 };
      this.run.total += amount;
      this.run.last = now;
    }

    /** @returns {number|null} damage per second, null once the run is over */
    value(now) {
      if (this.run === null || now - this.run.last > DPS_RUN_GAP_MS) return null;
      return this.run.total / Math.max(1, (this.run.last - this.run.first) / 1000);
    }
  }

  /**
   * The stored seen list with the newest times added: newest first, at most 120.
   * @param {*} storedText the JSON list of [family, ms] pairs as stored (anything else counts as none)
   * @param {Map<number, number>} seen family → last seen ms
   * @returns {number[][]}
   */
  function mergeSeen(storedText, seen) {
    const times = new Map();
    let stored = [];
    try {
      stored = JSON.parse(storedText);
    } catch (error) {
      stored = [];
    }
    if (Array.isArray(stored)) {
      for (const pair of stored) {
        if (!Array.isArray(pair) || !isFiniteNumber(pair[0]) || !isFiniteNumber(pair[1])) continue;
        times.set(pair[0], Math.max(pair[1], times.get(pair[0]) || 0));
      }
    }
    for (const [family, at] of seen) times.set(family, Math.max(at, times.get(family) || 0));
    return Array.from(times)
      .sort((a, b) => b[1] - a[1])
      .slice(0, SEEN_KEPT);
  }

  /**
   * @param {*} code
   * @returns {number} the class prefix (11 to 19) of a player skill family, else 0
   */
  function prefixOf(code) {
    const prefix = Math.floor(Number(code) / 1000000);
    return prefix >= 11 && prefix <= 19 ? prefix : 0;
  }

  /**
   * The class whose skills samples show: the player's, else the one seen most, else the cleric.
   * @param {*} playerClass damage_numbers_class's answer
   * @param {number[]} seenFamilies
   * @returns {number}
   */
  function sampleClass(playerClass, seenFamilies) {
    if (Number.isInteger(playerClass) && playerClass >= 11 && playerClass <= 19) return playerClass;
    const counts = new Map();
    for (const family of seenFamilies) {
      const prefix = prefixOf(family);
      if (prefix) counts.set(prefix, (counts.get(prefix) || 0) + 1);
    }
    let best = 0;
    for (const [prefix, count] of counts) if (best === 0 || count > counts.get(best)) best = prefix;
    return best || FALLBACK_PREFIX;
  }

  /**
   * The skills samples are made of, for a class.
   * @param {{prefix: number, seen: number[], names: (object|function(): object|null), damage: number[],
   *   heal: number[]}} source seen families, the English skill names by code (or what reads them,
   *   asked only when the damage table has nothing for the class), the damage and heal family tables
   * @returns {{pool: number[], healPool: number[]}}
   */
  function samplePools(source) {
    const ofClass = (code) => prefixOf(code) === source.prefix;
    const heal = new Set(source.heal);
    let pool = source.damage.filter(ofClass);
    if (pool.length === 0) {
      const chosen = new Set(source.seen.filter((code) => ofClass(code) && !heal.has(code)));
      const table = typeof source.names === 'function' ? source.names() : source.names;
      const names = table && typeof table === 'object' ? Object.keys(table) : [];
      for (const name of names) {
        if (!/^\d{8}$/.test(name)) continue;
        const code = Number(name);
        if (ofClass(code) && code % 10000 === 0 && Math.floor(code / 10000) % 100 < 70 && !heal.has(code)) chosen.add(code);
      }
      pool = Array.from(chosen);
    }
    return { pool: pool.length > 0 ? pool : FALLBACK_POOL.slice(), healPool: source.heal.filter(ofClass) };
  }

  /**
   * One sample hit, as the core would send it.
   * @param {function(): number} random 0 to under 1
   * @param {object} o the options
   * @param {{pool: number[], healPool: number[]}} pools
   * @param {number} number the sample's number, from 1
   * @param {number} now ms
   * @returns {object}
   */
  function sampleHit(random, o, pools, number, now) {
    const pick = (list) => list[Math.min(list.length - 1, Math.floor(random() * list.length))];
    const big = number % 9 === 0;
    const crit = big || random() < 0.3;
    const base = 4000 + random() * 9000;
    const hit = { at: now, skill: 0, damage: 0, hits: 1, crit, back: false, front: false, perfect: false, double: false, dot: false, target: 0, heal: false, incoming: false, item: false };
    if (o.heals === true && pools.healPool.length > 0 && random() < 0.25) {
      return Object.assign(hit, { skill: pick(pools.healPool), damage: Math.round(base * 0.8), heal: true, crit: false, dot: random() < 0.3 });
    }
    if (twoSided(o) && random() < 0.25) {
      if (o.incomingHeals === true && random() < 0.3) {
        const family = pools.healPool.length > 0 ? pools.healPool[0] : FALLBACK_HEAL_FAMILY;
        return Object.assign(hit, { skill: family, damage: Math.round(base * 0.6), heal: true, incoming: true, crit: false });
      }
      return Object.assign(hit, { skill: MONSTER_SKILL, damage: Math.round(base * 0.4), incoming: true, crit: random() < 0.2 });
    }
    const side = random();
    return Object.assign(hit, {
      skill: pick(pools.pool),
      damage: Math.round(big ? base * 6 : crit ? base * 1.8 : base),
      hits: random() < 0.25 ? 2 + Math.floor(random() * 6) : 1,
      back: side < 0.35,
      front: side >= 0.35 && side < 0.7,
      perfect: random() < 0.2,
      double: random() < 0.12,
    });
  }

  window.damageNumbersRules = Object.freeze({
    RANKS,
    SHORT_FADE_MS,
    SINGLE_FADE_MS,
    SINGLE_MERGE_MS,
    SINGLE_REPLACE_MS,
    STICKY_SPOTS,
    rankOf,
    higherTier,
    entriesOf,
    shown,
    twoSided,
    addInto,
    passes,
    copyOf,
    Hold,
    Tiers,
    Release,
    pathAt,
    positionsOf,
    median,
    cubicBezier,
    stepsFor,
    mirrored,
    originOf,
    fitOf,
    createFitter,
    DpsRun,
    mergeSeen,
    sampleClass,
    samplePools,
    sampleHit,
  });
})();
