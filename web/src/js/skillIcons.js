// Skill and buff icons for every page: candidate images for a skill code or a buff icon,
// loaded through the page's and the disk's caches, with fallbacks down to a neutral icon.
(function () {
  'use strict';

  // Where the game publisher keeps its icon files, below the asset host's origin.
  const RESOURCE_PATH = '/static-aion2-gamedata/resources/';
  const ICON_TABLE_PATH = '/data/skill_icons.json';
  const MAX_LOG_LINES = 5;

  function lineIcon(stroke, body) {
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="' +
      stroke +
      '" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
      body +
      '</svg>';
    return 'data:image/svg+xml,' + encodeURIComponent(svg);
  }

  // The icon set's "swords" and "wand" line icons, drawn without the icon library so that an
  // image element can show them.
  const SWORDS_ICON = lineIcon(
    '#c0c8d8',
    '<polyline points="14.5 17.5 3 6 3 3 6 3 17.5 14.5"/><line x1="13" x2="19" y1="19" y2="13"/>' +
      '<line x1="16" x2="20" y1="16" y2="20"/><line x1="19" x2="21" y1="21" y2="19"/>' +
      '<polyline points="14.5 6.5 18 3 21 3 21 6 17.5 9.5"/><line x1="5" x2="9" y1="14" y2="18"/>' +
      '<line x1="7" x2="4" y1="17" y2="20"/><line x1="3" x2="5" y1="19" y2="21"/>'
  );
  const WAND_ICON = lineIcon(
    '#8890a4',
    '<path d="M15 4V2"/><path d="M15 16v-2"/><path d="M8 9h2"/><path d="M20 9h2"/><path d="M17.8 11.8 19 13"/>' +
      '<path d="M15 9h.01"/><path d="M17.8 6.2 19 5"/><path d="m3 21 9-9"/><path d="M12.2 6.2 11 5"/>'
  );
  const NEUTRAL_DOT = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><circle cx="12" cy="12" r="5" fill="#8890a4"/></svg>');

  const CLASS_BY_DIGITS = { 11: 'GL', 12: 'TE', 13: 'AS', 14: 'RA', 15: 'SO', 16: 'EL', 17: 'CL', 18: 'CH', 19: 'GT' };
  const CLASS_BY_NAME = {
    gladiator: 'GL',
    검성: 'GL',
    templar: 'TE',
    수호성: 'TE',
    assassin: 'AS',
    살성: 'AS',
    ranger: 'RA',
    궁성: 'RA',
    sorcerer: 'SO',
    마도성: 'SO',
    spiritmaster: 'EL',
    elementalist: 'EL',
    정령성: 'EL',
    cleric: 'CL',
    치유성: 'CL',
    chanter: 'CH',
    호법성: 'CH',
    brawler: 'GT',
    fighter: 'GT',
    권성: 'GT',
    拳星: 'GT',
  };
  const THEOSTONE_COLOURS = { 0: '#52b35c', 1: '#3d94d8', 2: '#e9a43a' };

  // The asset host's origin ("https://host") as the shell hands it to the page; none means
  // no remote candidate at all, and the fallbacks carry every icon.
  function readAssetOrigin(value) {
    if (typeof value !== 'string') return '';
    const origin = value.trim().replace(/\/+$/, '');
    return /^https?:\/\/[A-Za-z0-9.-]+(:\d+)?$/.test(origin) ? origin : '';
  }
  const assetOrigin = readAssetOrigin(window.__KY_ASSET_ORIGIN__);

  /**
   * @param {string} file an icon file name with its extension
   * @returns {string} its address on the asset host, '' without a host
   */
  function assetAddress(file) {
    return assetOrigin ? assetOrigin + RESOURCE_PATH + file : '';
  }

  function isRemote(url) {
    return typeof url === 'string' && /^https?:\/\//i.test(url);
  }

  /**
   * @param {*} code a skill code as a number or text ("12240007-dot")
   * @returns {string} its digits made 8 long (cut, or padded with "0" on the right); '' for none
   */
  function codeDigits(code) {
    const digits = String(code === undefined || code === null ? '' : code).replace(/\D/g, '');
    if (digits === '') return '';
    return digits.length >= 8 ? digits.slice(0, 8) : digits.padEnd(8, '0');
  }

  function skillCodeOf(skill) {
    if (skill === null || typeof skill !== 'object') return skill;
    return skill.code !== undefined ? skill.code : skill.skillCode;
  }

  function classCodeOf(digits, job) {
    const byDigits = CLASS_BY_DIGITS[digits.slice(0, 2)];
    if (byDigits) return byDigits;
    const name = typeof job === 'string' ? job.trim() : '';
    return CLASS_BY_NAME[name.toLowerCase()] || CLASS_BY_NAME[name] || '';
  }

  function isBasicAttack(digits) {
    const lead = Number(digits.slice(0, 2));
    if (lead >= 11 && lead <= 18 && digits.slice(2, 6) === '0000' && digits.slice(6, 8) !== '00') return true;
    return digits.startsWith('1000') || digits.startsWith('1699');
  }

  // ---- the icon table ----

  let iconTable = null;

  /**
   * @param {*} text the icon table's JSON text
   * @returns {Object<string, string>} four-digit code -> icon file name; empty when unreadable
   */
  function parseIconTable(text) {
    const table = Object.create(null);
    let parsed = null;
    try {
      parsed = typeof text === 'string' ? JSON.parse(text) : null;
    } catch (error) {
      parsed = null;
    }
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return table;
    for (const key of Object.keys(parsed)) {
      const value = parsed[key];
      if (/^\d{4}$/.test(key) && typeof value === 'string' && /^[A-Za-z0-9_]+$/.test(value)) table[key] = value;
    }
    return table;
  }

  function loadedIconTable() {
    if (iconTable !== null) return iconTable;
    let text = null;
    try {
      const bridge = window.hostBridge;
      if (bridge && typeof bridge.readResource === 'function') text = bridge.readResource(ICON_TABLE_PATH);
    } catch (error) {
      text = null;
    }
    iconTable = parseIconTable(text);
    return iconTable;
  }

  // ---- candidates ----

  const missing = new Set();
  const refused = new Set();
  const blobs = new Map();
  const fetches = new Map();
  // Addresses shown from the disk cache, and those whose cached entry would not show: an entry
  // is never replaced, so such an address is fetched from the host for the rest of the page.
  const fromDisk = new Set();
  const badEntries = new Set();

  function withoutMissing(list) {
    return list.filter((url) => typeof url === 'string' && url !== '' && !missing.has(url));
  }

  /**
   * The candidate images of a skill before known-missing addresses are taken out.
   * @param {string} digits the code's 8 digits
   * @param {string} job the skill's class name
   * @param {Object<string, string>} table the icon table
   * @returns {string[]}
   */
  function skillCandidatesOf(digits, job, table) {
    if (digits.startsWith('30')) {
      const number = Number(digits.slice(5, 7));
      if (number > 0) return [assetAddress('Icon_Item_Usable_Godstone_WP_r_' + number.toString(16).padStart(3, '0') + '.png')];
    }
    if (digits === '') return [SWORDS_ICON];
    if (isBasicAttack(digits)) return [SWORDS_ICON];
    const icon = table[digits.slice(0, 4)];
    if (icon) return [assetAddress(icon + '.png'), WAND_ICON];
    const classCode = classCodeOf(digits, job);
    if (!classCode) return [WAND_ICON];
    return [assetAddress('ICON_' + classCode + '_SKILL_' + String(Number(digits.slice(2, 4))).padStart(3, '0') + '.png'), WAND_ICON];
  }

  /**
   * @param {*} skill a skill row ({code, job}), a code, or {candidates} with the caller's own list
   * @returns {string[]} the image addresses to try in order, without known-missing ones
   */
  function getIconCandidates(skill) {
    if (skill && typeof skill === 'object' && Array.isArray(skill.candidates)) return withoutMissing(skill.candidates);
    const digits = codeDigits(skillCodeOf(skill));
    const job = skill && typeof skill === 'object' ? skill.job : '';
    return withoutMissing(skillCandidatesOf(digits, job, loadedIconTable()));
  }

  /**
   * @param {*} iconName the buff's icon file name without extension
   * @param {*} skillCode the skill that applies the buff, 0 for none
   * @returns {string[]} the buff's image addresses, ending in a neutral dot
   */
  function getAbnormalIconCandidates(iconName, skillCode) {
    const list = [];
    const name = typeof iconName === 'string' ? iconName : '';
    if (/^[A-Za-z0-9_]+$/.test(name)) {
      list.push(assetAddress(name + '.png'));
      const bare = name.replace(/_(de)?buff$/i, '');
      if (bare !== name && bare !== '') list.push(assetAddress(bare + '.png'));
    }
    const code = Number(skillCode);
    if (Number.isFinite(code) && code > 0) {
      for (const url of skillCandidatesOf(codeDigits(Math.trunc(code)), '', loadedIconTable())) {
        if (url !== SWORDS_ICON && url !== WAND_ICON) list.push(url);
      }
    }
    list.push(NEUTRAL_DOT);
    return withoutMissing(Array.from(new Set(list)));
  }

  /**
   * @param {*} skill a skill row or code
   * @returns {string} the name colour of a Theostone skill by its quality, else ''
   */
  function getTheostoneNameColor(skill) {
    const digits = codeDigits(skillCodeOf(skill));
    if (!digits.startsWith('30')) return '';
    return THEOSTONE_COLOURS[digits.charAt(4)] || '';
  }

  // ---- the debug log ----

  let logLines = 0;

  function logIcon(line) {
    if (logLines >= MAX_LOG_LINES) return;
    logLines += 1;
    try {
      const bridge = window.hostBridge;
      if (bridge && typeof bridge.logToDebug === 'function') bridge.logToDebug(line);
    } catch (error) {
      // The log is best effort.
    }
  }

  // ---- fetching through the caches ----

  /**
   * @param {string} url an icon address
   * @returns {string} the disk cache's key: the address's last path part when it names a PNG
   */
  function cacheKeyOf(url) {
    const path = String(url).split(/[?#]/)[0];
    const last = path.slice(path.lastIndexOf('/') + 1);
    return /\.png$/i.test(last) ? last : '';
  }

  function readDiskCache(key) {
    const bridge = window.hostBridge;
    if (!key || !bridge) return Promise.resolve(null);
    try {
      if (typeof bridge.readCachedIconAsync === 'function') return Promise.resolve(bridge.readCachedIconAsync(key)).catch(() => null);
    } catch (error) {
      return Promise.resolve(null);
    }
    return Promise.resolve(null);
  }

  function pngBlobOf(base64) {
    if (typeof base64 !== 'string' || base64 === '') return null;
    try {
      const bytes = atob(base64);
      const buffer = new Uint8Array(bytes.length);
      for (let i = 0; i < bytes.length; i += 1) buffer[i] = bytes.charCodeAt(i);
      return new Blob([buffer], { type: 'image/png' });
    } catch (error) {
      return null;
    }
  }

  function base64Of(buffer) {
    const bytes = new Uint8Array(buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function writeDiskCache(key, blob) {
    const bridge = window.hostBridge;
    if (!key || !bridge || typeof bridge.writeCachedIcon !== 'function') return;
    Promise.resolve()
      .then(() => blob.arrayBuffer())
      .then((buffer) => {
        if (buffer.byteLength > 0) bridge.writeCachedIcon(key, base64Of(buffer));
      })
      .catch(() => {});
  }

  async function fetchIcon(url) {
    const key = cacheKeyOf(url);
    const cached = badEntries.has(url) ? null : pngBlobOf(await readDiskCache(key));
    if (cached) {
      fromDisk.add(url);
      return URL.createObjectURL(cached);
    }
    let status = 0;
    try {
      const response = await fetch(url, { credentials: 'omit' });
      status = Number(response.status) || 0;
      if (!response.ok) throw new Error('status ' + status);
      const blob = await response.blob();
      writeDiskCache(key, blob);
      return URL.createObjectURL(blob);
    } catch (error) {
      refused.add(url);
      if (status === 404 || status === 410) {
        missing.add(url);
        logIcon('Skill icon: not found (' + status + '); using fallback: ' + url);
      }
      return null;
    }
  }

  /**
   * @param {string} url an icon address
   * @returns {Promise<?string>} the icon as an in-page blob address; null for an address that
   *   is missing, refused or not remote
   */
  function _fetchAsBlob(url) {
    if (blobs.has(url)) return Promise.resolve(blobs.get(url));
    if (fetches.has(url)) return fetches.get(url);
    if (!isRemote(url) || missing.has(url) || refused.has(url)) return Promise.resolve(null);
    const pending = fetchIcon(url)
      .catch(() => null)
      .then((blobUrl) => {
        fetches.delete(url);
        if (blobUrl) blobs.set(url, blobUrl);
        return blobUrl;
      });
    fetches.set(url, pending);
    return pending;
  }

  // ---- images ----

  /**
   * @param {*} text the list kept on an image
   * @returns {string[]} the list; plain JSON, or once URI-decoded JSON; [] when unreadable
   */
  function readKeptList(text) {
    if (typeof text !== 'string' || text === '') return [];
    for (const attempt of [(value) => value, (value) => decodeURIComponent(value)]) {
      try {
        const list = JSON.parse(attempt(text));
        if (Array.isArray(list)) return list.filter((url) => typeof url === 'string');
      } catch (error) {
        // Try the next form.
      }
    }
    return [];
  }

  function keptList(img) {
    return readKeptList(img.dataset ? img.dataset.iconCandidates : '');
  }

  function keptIndex(img) {
    const index = Number(img.dataset ? img.dataset.iconIndex : NaN);
    return Number.isInteger(index) && index >= 0 ? index : 0;
  }

  function wantedBy(img, url) {
    return !!img.dataset && img.dataset.iconWant === url;
  }

  function setSource(img, url) {
    if (img.getAttribute && img.getAttribute('src') === url) return;
    img.src = url;
  }

  // Images without an inline error handler of their own move on through this listener.
  function watchErrors(img) {
    if (!img.dataset || img.dataset.iconWatched === '1') return;
    if (img.getAttribute && img.getAttribute('onerror')) return;
    img.dataset.iconWatched = '1';
    img.addEventListener('error', () => handleImgError(img));
  }

  function showCandidate(img, list, index) {
    img.dataset.iconIndex = String(index);
    if (index >= list.length) {
      img.dataset.iconWant = '';
      setSource(img, WAND_ICON);
      return;
    }
    const url = list[index];
    img.dataset.iconWant = url;
    if (blobs.has(url)) {
      setSource(img, blobs.get(url));
      return;
    }
    if (!isRemote(url)) {
      setSource(img, url);
      return;
    }
    setSource(img, WAND_ICON);
    _fetchAsBlob(url).then((blobUrl) => {
      if (!wantedBy(img, url)) return;
      if (blobUrl) setSource(img, blobUrl);
      else if (missing.has(url)) showCandidate(img, list, nextIndex(list, index));
      else setSource(img, url);
    });
  }

  function nextIndex(list, index) {
    let next = index + 1;
    while (next < list.length && missing.has(list[next])) next += 1;
    return next;
  }

  /**
   * Shows a skill's icon in an image: the first candidate that loads, the wand meanwhile.
   * @param {HTMLImageElement} img
   * @param {*} skill as getIconCandidates takes it
   * @returns {void}
   */
  function applyIconToImage(img, skill) {
    if (!img) return;
    const list = getIconCandidates(skill);
    if (!img.dataset) img.dataset = {};
    if (list.length === 0) {
      img.dataset.iconCandidates = '[]';
      img.dataset.iconWant = '';
      setSource(img, WAND_ICON);
      return;
    }
    if (img.dataset.iconWant === list[0] && img.dataset.iconCandidates === JSON.stringify(list)) return;
    img.dataset.iconCandidates = JSON.stringify(list);
    watchErrors(img);
    showCandidate(img, list, 0);
  }

  /**
   * Moves an image whose picture failed on to its next candidate; past the last, the wand.
   * @param {HTMLImageElement} img
   * @returns {void}
   */
  function handleImgError(img) {
    if (!img || !img.dataset) return;
    const list = keptList(img);
    const index = keptIndex(img);
    const failed = list[index];
    if (fromDisk.has(failed) && index < list.length) {
      // The cached entry did not show: ask the host instead.
      fromDisk.delete(failed);
      badEntries.add(failed);
      blobs.delete(failed);
      showCandidate(img, list, index);
      return;
    }
    if (isRemote(failed) && !missing.has(failed)) {
      missing.add(failed);
      logIcon('Skill icon: could not load ' + failed);
    }
    if (index >= list.length) {
      setSource(img, WAND_ICON);
      return;
    }
    showCandidate(img, list, nextIndex(list, index));
  }

  window.skillIcons = {
    getIconCandidates,
    getAbnormalIconCandidates,
    getTheostoneNameColor,
    applyIconToImage,
    handleImgError,
    _fetchAsBlob,
    codeDigits,
    cacheKeyOf,
    parseIconTable,
    readKeptList,
    readAssetOrigin,
    SWORDS_ICON,
    WAND_ICON,
    NEUTRAL_DOT,
  };
})();
