// The pages' texts in the player's language: loads the language files, translates the
// marked elements, fills templates and names skills, NPCs, classes, buffs and dungeons.
(function () {
  'use strict';

  const SUPPORTED_LANGUAGES = ['en', 'de', 'es', 'fr', 'ja', 'ko', 'pt', 'ru', 'tr', 'zh-Hant', 'zh-Hans'];
  const ABNORMAL_LANGUAGES = ['de', 'en', 'es', 'fr', 'ja', 'ko', 'pt', 'ru'];
  const GAME_KINDS = ['skills', 'npcs', 'dungeons'];

  // The game's Korean class names and their keys in the group "classes".
  const CLASS_KEYS = {
    '검성': 'GLADIATOR',
    '수호성': 'TEMPLAR',
    '궁성': 'RANGER',
    '살성': 'ASSASSIN',
    '마도성': 'SORCERER',
    '치유성': 'CLERIC',
    '정령성': 'ELEMENTALIST',
    '호법성': 'CHANTER',
    '권성': 'FIGHTER',
  };

  // No text of ours nests deeper than this; a file that does is not a language file.
  const MAX_DEPTH = 16;

  const { hasOwn, isPlainObject, lookupText, fill } = window.ky.lib;

  /**
   * Whether a parsed value nests no deeper than `limit` levels; walked without recursion.
   * @param {*} value
   * @param {number} limit
   * @returns {boolean}
   */
  function depthWithin(value, limit) {
    const stack = [[value, 1]];
    while (stack.length > 0) {
      const [node, depth] = stack.pop();
      if (node === null || typeof node !== 'object') continue;
      if (depth > limit) return false;
      for (const key of Object.keys(node)) stack.push([node[key], depth + 1]);
    }
    return true;
  }

  /**
   * The object a language or data file holds; {} for anything else (HTML, an array, a
   * text that does not parse, a document nested past reason).
   * @param {*} text
   * @returns {object}
   */
  function parseObject(text) {
    if (typeof text !== 'string' || text === '') return {};
    let value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      return {};
    }
    if (!isPlainObject(value)) return {};
    return depthWithin(value, MAX_DEPTH) ? value : {};
  }

  function isEmptyObject(value) {
    return !isPlainObject(value) || Object.keys(value).length === 0;
  }

  /**
   * Replaces every "{word}" by vars[word] as text, or by the empty text when it is missing.
   * @param {string} text
   * @param {object} vars
   * @returns {string}
   */
  function fillPlaceholders(text, vars) {
    return fill(text, vars, '');
  }

  /**
   * A language of the list, else the fallback.
   * @param {*} language
   * @param {string[]} supported
   * @param {string} fallback
   * @returns {string}
   */
  function normaliseLanguage(language, supported, fallback) {
    return typeof language === 'string' && supported.includes(language) ? language : fallback;
  }

  const isNonBlankText = (value) => typeof value === 'string' && value.trim() !== '';

  function ownEntry(dictionary, id) {
    if (id === undefined || id === null) return undefined;
    const key = String(id);
    return isPlainObject(dictionary) && hasOwn(dictionary, key) ? dictionary[key] : undefined;
  }

  /**
   * A skill's name; skill codes 3000000 to 3099999 without an entry of their own share
   * the entry of code x 10 + 1.
   * @param {object} skills
   * @param {*} code
   * @returns {string|undefined}
   */
  function skillNameOf(skills, code) {
    const own = ownEntry(skills, code);
    if (isNonBlankText(own)) return own;
    const number = Number(code);
    if (Number.isInteger(number) && number >= 3000000 && number <= 3099999) {
      const shared = ownEntry(skills, number * 10 + 1);
      if (isNonBlankText(shared)) return shared;
    }
    return undefined;
  }

  function npcNameOf(npcs, id) {
    const entry = ownEntry(npcs, id);
    if (isNonBlankText(entry)) return entry;
    if (isPlainObject(entry) && isNonBlankText(entry.name)) return entry.name;
    return undefined;
  }

  const textOf = (value) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

  /**
   * The dungeons whose NPCs carry more than one distinct tier.
   * @param {object} npcs
   * @returns {Set<string>}
   */
  function multiLevelDungeons(npcs) {
    const tiers = new Map();
    for (const key of Object.keys(npcs)) {
      const entry = npcs[key];
      if (!isPlainObject(entry)) continue;
      const tier = textOf(entry.tier);
      const dungeon = textOf(entry.dungeonId);
      if (tier === '' || dungeon === '') continue;
      if (!tiers.has(dungeon)) tiers.set(dungeon, new Set());
      tiers.get(dungeon).add(tier);
    }
    const result = new Set();
    for (const [dungeon, set] of tiers) {
      if (set.size > 1) result.add(dungeon);
    }
    return result;
  }

  // The last digit of an instance id is its tier within the family.
  function splitDungeonId(id) {
    const number = Number(id);
    if (!Number.isSafeInteger(number) || number < 0) return null;
    const tier = number % 10;
    return { number, tier, family: number - tier };
  }

  const FIRST_NUMBER = /\d+/;

  /**
   * The stage text of each dungeon whose tiered NPCs all share one tier, with the numbers
   * made consecutive per instance name when they run past 4 ("Stage 9" becomes "Stage 4"
   * among 1, 3, 6, 9).
   * @param {object} npcs
   * @param {object} dungeons
   * @returns {Map<string, string>}
   */
  function buildStageTable(npcs, dungeons) {
    const tiers = new Map();
    for (const key of Object.keys(npcs)) {
      const entry = npcs[key];
      if (!isPlainObject(entry)) continue;
      const tier = textOf(entry.tier);
      const dungeon = textOf(entry.dungeonId);
      if (dungeon === '' || !/\d/.test(tier)) continue;
      if (!tiers.has(dungeon)) tiers.set(dungeon, new Set());
      tiers.get(dungeon).add(tier);
    }
    const stages = new Map();
    for (const [dungeon, set] of tiers) {
      if (set.size === 1) stages.set(dungeon, set.values().next().value);
    }

    const byName = new Map();
    for (const [dungeon, stage] of stages) {
      const entry = ownEntry(dungeons, dungeon);
      let name = isPlainObject(entry) && isNonBlankText(entry.name) ? entry.name : '';
      if (name === '') {
        const parts = splitDungeonId(dungeon);
        name = '#' + (parts ? parts.family : dungeon);
      }
      if (!byName.has(name)) byName.set(name, []);
      byName.get(name).push([dungeon, stage]);
    }
    for (const members of byName.values()) {
      const numbers = [...new Set(members.map(([, stage]) => Number(stage.match(FIRST_NUMBER)[0])))].sort((a, b) => a - b);
      if (numbers[numbers.length - 1] <= 4) continue;
      for (const [dungeon, stage] of members) {
        const position = numbers.indexOf(Number(stage.match(FIRST_NUMBER)[0])) + 1;
        stages.set(dungeon, stage.replace(FIRST_NUMBER, String(position)));
      }
    }
    return stages;
  }

  /**
   * Creates the pages' localisation.
   * @param {{defaultLanguage: string, storageKey: string, supportedLanguages: string[]}} options
   * @param {object} host the page's window
   * @returns {object}
   */
  function createI18n(options, host) {
    const defaultLanguage = options.defaultLanguage;
    const storageKey = options.storageKey;
    const supported = options.supportedLanguages.slice();

    let currentLanguage = defaultLanguage;
    let loadedLanguage = null;
    // The language whose ui texts are on the page: "en" while English stands in.
    let appliedUiLanguage = 'en';
    let requestNumber = 0;
    let inFlight = null; // {language, promise}
    let ui = {};
    let skills = {};
    let npcs = {};
    let dungeons = {};
    let multiLevel = null;
    let stageTable = null;
    let stageTableHadNames = false;
    const listeners = [];
    const abnormalLoads = new Map();

    const isSettingsView = () => host.KY_VIEW === 'settings';
    const bridge = () => (host.hostBridge && typeof host.hostBridge === 'object' ? host.hostBridge : null);

    function readStoredLanguage() {
      const hostBridge = bridge();
      if (hostBridge && typeof hostBridge.getSetting === 'function') {
        try {
          const value = hostBridge.getSetting(storageKey);
          if (typeof value === 'string' && value !== '') return value;
        } catch (error) {
          // The page's own copy below answers instead.
        }
      }
      try {
        const value = host.localStorage ? host.localStorage.getItem(storageKey) : null;
        return typeof value === 'string' && value !== '' ? value : null;
      } catch (error) {
        return null;
      }
    }

    function storeLanguage(language) {
      const hostBridge = bridge();
      if (hostBridge && typeof hostBridge.setSetting === 'function') {
        try {
          hostBridge.setSetting(storageKey, language);
        } catch (error) {
          // The local copy below still keeps it for this page.
        }
      }
      try {
        if (host.localStorage) host.localStorage.setItem(storageKey, language);
      } catch (error) {
        // A full or refused storage changes nothing on screen.
      }
    }

    async function fetchText(path) {
      if (typeof host.fetch !== 'function') return null;
      try {
        const response = await host.fetch(path, { cache: 'no-store' });
        if (!response || !(response.ok || response.status === 0)) return null;
        return await response.text();
      } catch (error) {
        return null;
      }
    }

    function requestBytes(path) {
      return new Promise((resolve) => {
        if (typeof host.XMLHttpRequest !== 'function') {
          resolve(null);
          return;
        }
        try {
          const request = new host.XMLHttpRequest();
          request.open('GET', path, true);
          request.responseType = 'arraybuffer';
          request.onload = () => {
            try {
              if (request.status !== 0 && request.status !== 200) {
                resolve(null);
                return;
              }
              resolve(new host.TextDecoder('utf-8').decode(request.response));
            } catch (error) {
              resolve(null);
            }
          };
          request.onerror = () => resolve(null);
          request.send();
        } catch (error) {
          resolve(null);
        }
      });
    }

    function readResource(path) {
      const hostBridge = bridge();
      if (!hostBridge || typeof hostBridge.readResource !== 'function') return null;
      try {
        return hostBridge.readResource('/' + path.replace(/^\.\//, '').replace(/^\/+/, ''));
      } catch (error) {
        return null;
      }
    }

    async function loadFile(path) {
      const fetched = parseObject(await fetchText(path));
      if (!isEmptyObject(fetched)) return fetched;
      const requested = parseObject(await requestBytes(path));
      if (!isEmptyObject(requested)) return requested;
      return parseObject(readResource(path));
    }

    // One kind in the language, else in English: {dictionary, language it came in}.
    async function loadKind(kind, language) {
      const own = await loadFile('i18n/' + kind + '/' + language + '.json');
      if (!isEmptyObject(own) || language === 'en') return { dictionary: own, language };
      return { dictionary: await loadFile('i18n/' + kind + '/en.json'), language: 'en' };
    }

    function t(key, fallback) {
      const text = lookupText(ui, key);
      if (text !== undefined) return text;
      return fallback === undefined ? '' : fallback;
    }

    function format(key, vars, fallback) {
      const spare = fallback === undefined || fallback === null ? '' : String(fallback);
      let text = t(key, spare);
      if (text === '') text = spare;
      return fillPlaceholders(text, vars);
    }

    function getClassName(job) {
      if (job === undefined || job === null || job === '') return '';
      const name = String(job);
      if (hasOwn(CLASS_KEYS, name)) {
        const text = lookupText(ui, 'classes.' + CLASS_KEYS[name]);
        return text ? text : name;
      }
      return name;
    }

    function setClassTooltip(element, job) {
      const jobText = job === undefined || job === null ? '' : String(job);
      const label = jobText === 'Unknown' ? '' : getClassName(jobText);
      if (!element || typeof element.setAttribute !== 'function') return label;
      const custom = element.hasAttribute('data-tip');
      const isImage = String(element.tagName).toUpperCase() === 'IMG';
      if (label === '') {
        element.removeAttribute('data-class-tooltip');
        element.removeAttribute('title');
        if (custom) element.removeAttribute('data-tip');
        return label;
      }
      if (custom) {
        element.setAttribute('data-tip', label);
        const image = isImage ? element : element.querySelector('img');
        if (image) image.setAttribute('alt', label);
      } else {
        element.setAttribute('title', label);
        if (isImage) element.setAttribute('alt', label);
      }
      element.setAttribute('data-class-tooltip', jobText);
      return label;
    }

    function stages() {
      const hasNames = !isEmptyObject(dungeons);
      if (stageTable === null || (!stageTableHadNames && hasNames)) {
        stageTable = buildStageTable(npcs, dungeons);
        stageTableHadNames = hasNames;
      }
      return stageTable;
    }

    function getDungeonName(id) {
      const entry = ownEntry(dungeons, id);
      return isPlainObject(entry) && isNonBlankText(entry.name) ? entry.name : '';
    }

    function getDungeonDifficulty(id) {
      const entry = ownEntry(dungeons, id);
      const parts = splitDungeonId(id);
      if (entry === undefined || parts === null) return null;
      const table = stages();
      const stage = table.get(String(parts.number));
      if (stage !== undefined) return { key: 'level', label: stage };
      let familySize = 0;
      for (let member = parts.family; member < parts.family + 10; member++) {
        if (member !== parts.number && table.has(String(member))) return null;
        if (ownEntry(dungeons, member) !== undefined) familySize++;
      }
      if (familySize >= 9) return null;
      let key = isPlainObject(entry) && isNonBlankText(entry.difficulty) ? entry.difficulty : '';
      if (key === '') key = { 1: 'exploration', 2: 'normal', 3: 'hard' }[parts.tier] || '';
      const label = key === '' ? undefined : lookupText(ui, 'dungeon.difficulty.' + key);
      return key !== '' && label ? { key, label } : null;
    }

    function getDungeonLabel(id) {
      const name = getDungeonName(id);
      if (name === '') return '';
      const difficulty = getDungeonDifficulty(id);
      return difficulty ? name + ' (' + difficulty.label + ')' : name;
    }

    function eachMarked(document, attribute, apply) {
      if (!document || typeof document.querySelectorAll !== 'function') return;
      for (const element of Array.from(document.querySelectorAll('[' + attribute + ']'))) apply(element, element.getAttribute(attribute));
    }

    function applyTexts(uiLanguage) {
      const document = host.document;
      if (document && document.documentElement) document.documentElement.lang = uiLanguage;
      eachMarked(document, 'data-class-tooltip', (element, job) => setClassTooltip(element, job));
      eachMarked(document, 'data-class-name', (element, job) => {
        element.textContent = getClassName(job);
      });
      eachMarked(document, 'data-i18n', (element, key) => {
        const text = t(key, element.textContent);
        if (text) element.textContent = text;
      });
      const attributes = [
        ['data-i18n-tip', 'data-tip'],
        ['data-i18n-title', 'title'],
        ['data-i18n-placeholder', 'placeholder'],
        ['data-i18n-aria-label', 'aria-label'],
      ];
      for (const [marker, target] of attributes) {
        eachMarked(document, marker, (element, key) => {
          const current = element.getAttribute(target);
          const text = t(key, current === null ? '' : current);
          if (text) element.setAttribute(target, text);
        });
      }
      for (const listener of listeners.slice()) {
        try {
          listener(currentLanguage);
        } catch (error) {
          if (host.console) host.console.error(error);
        }
      }
    }

    function setLanguage(language, settings) {
      const persist = !settings || settings.persist !== false;
      const chosen = normaliseLanguage(language, supported, defaultLanguage);
      currentLanguage = chosen;
      if (persist) storeLanguage(chosen);
      if (inFlight && inFlight.language === chosen) return inFlight.promise;

      const number = ++requestNumber;
      inFlight = null;
      if (chosen === loadedLanguage) {
        try {
          applyTexts(appliedUiLanguage);
          return Promise.resolve();
        } catch (error) {
          return Promise.reject(error);
        }
      }
      const kinds = isSettingsView() ? ['ui'] : ['ui'].concat(GAME_KINDS);
      const promise = Promise.all(kinds.map((kind) => loadKind(kind, chosen))).then(
        (results) => {
          if (inFlight && inFlight.promise === promise) inFlight = null;
          if (number !== requestNumber) return;
          const byKind = {};
          kinds.forEach((kind, index) => {
            byKind[kind] = results[index];
          });
          ui = byKind.ui.dictionary;
          appliedUiLanguage = isEmptyObject(ui) ? 'en' : byKind.ui.language;
          if (byKind.skills) skills = byKind.skills.dictionary;
          if (byKind.npcs) npcs = byKind.npcs.dictionary;
          if (byKind.dungeons) dungeons = byKind.dungeons.dictionary;
          multiLevel = null;
          stageTable = null;
          loadedLanguage = chosen;
          applyTexts(appliedUiLanguage);
        },
        (error) => {
          if (inFlight && inFlight.promise === promise) inFlight = null;
          throw error;
        }
      );
      inFlight = { language: chosen, promise };
      return promise;
    }

    async function init() {
      if (isSettingsView() && host.kySettingsReady && typeof host.kySettingsReady.then === 'function') {
        try {
          await host.kySettingsReady;
        } catch (error) {
          // The page's own copy of the setting answers instead.
        }
      }
      return setLanguage(readStoredLanguage() || defaultLanguage, { persist: false });
    }

    // Each language's buff names load once per page; later calls share the first load.
    function loadAbnormalNames() {
      const asked = currentLanguage;
      const wanted = ABNORMAL_LANGUAGES.includes(asked) ? asked : 'en';
      if (!abnormalLoads.has(wanted)) {
        abnormalLoads.set(
          wanted,
          loadKind('abnormals', wanted).then((loaded) => ({ names: loaded.dictionary, native: loaded.language === wanted }))
        );
      }
      return abnormalLoads.get(wanted).then((loaded) => ({ names: loaded.names, native: asked === wanted && loaded.native }));
    }

    return {
      init,
      setLanguage,
      getLanguage: () => currentLanguage,
      t,
      format,
      getSkillName(code, fallback) {
        const name = skillNameOf(skills, code);
        return name !== undefined ? name : fallback;
      },
      getNpcName(id, fallback) {
        const name = npcNameOf(npcs, id);
        return name !== undefined ? name : fallback;
      },
      getNpcLevel(id) {
        const entry = ownEntry(npcs, id);
        if (!isPlainObject(entry)) return '';
        const tier = textOf(entry.tier);
        const dungeon = textOf(entry.dungeonId);
        if (tier === '' || dungeon === '') return '';
        if (multiLevel === null) multiLevel = multiLevelDungeons(npcs);
        return multiLevel.has(dungeon) ? tier : '';
      },
      getNpcCategory(id) {
        const entry = ownEntry(npcs, id);
        return isPlainObject(entry) && typeof entry.category === 'string' ? entry.category : '';
      },
      getClassName,
      setClassTooltip,
      getDungeonName,
      getDungeonDifficulty,
      getDungeonLabel,
      loadAbnormalNames,
      onChange(listener) {
        if (typeof listener !== 'function') return () => {};
        listeners.push(listener);
        return () => {
          const index = listeners.indexOf(listener);
          if (index >= 0) listeners.splice(index, 1);
        };
      },
    };
  }

  const i18n = createI18n(
    { defaultLanguage: 'tr', storageKey: 'dpsMeter.language', supportedLanguages: SUPPORTED_LANGUAGES },
    window
  );
  window.i18n = i18n;

  // The window starts with its texts once the document is parsed; a later init() from the
  // page application finds the language loaded or loading and loads nothing again.
  const document = window.document;
  if (document && typeof document.addEventListener === 'function') {
    const start = () => {
      i18n.init().catch((error) => {
        if (window.console) window.console.error(error);
      });
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
    else start();
  }
})();
