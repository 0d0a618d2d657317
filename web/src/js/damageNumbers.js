// The floating numbers window: hears the core's batches of hits and the settings, runs the
// engine of damageNumbersCore over the page's clock and frames, and draws what it starts as
// elements that move by transforms and opacity. While the layout is edited it draws its paths
// and sample hits so that it can be placed, and a press drags the window.
(function () {
  'use strict';

  const shell = window.kyShell || null;
  const core = window.damageNumbersCore;
  const { text: pageText } = window.ky.lib;
  const options = window.damageNumbersOptions;
  const settings = window.__dnSettings;
  const document = window.document;
  const root = document.documentElement;

  const LANGUAGE_KEY = 'dpsMeter.language';
  const SKILL_NAMES_PATH = '/i18n/skills/en.json';
  const SEEN_EVERY_MS = 5000;
  const DPS_EVERY_MS = 500;
  const PREVIEW_MS = 10000;
  const PREVIEW_MOST_MS = 60000;
  const HEAL_COLOR = '#5dff8a';
  const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
  const SVG = 'http://www.w3.org/2000/svg';

  const stage = document.querySelector('.dnStage');
  const layer = document.querySelector('.dnLayer');
  const dpsLine = document.querySelector('.dnDps');
  const guides = document.querySelector('.dnGuides');
  const editLabel = document.querySelector('.dnEditLabel');

  // ---- the shell ----

  function invoke(name, args) {
    if (!shell) return Promise.reject(new Error('the window shell is not available'));
    try {
      return Promise.resolve(shell.invoke(name, args === undefined ? {} : args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function readPayload(message) {
    const payload = message && typeof message === 'object' ? message.payload : undefined;
    if (typeof payload !== 'string') return payload;
    try {
      return JSON.parse(payload);
    } catch (error) {
      return undefined;
    }
  }

  function listen(event, handler) {
    if (!shell) return;
    try {
      Promise.resolve(
        shell.listen(event, (message) => {
          try {
            handler(readPayload(message));
          } catch (error) {
            console.error('[Kyrdane] ' + event + ' handler failed:', error);
          }
        })
      ).catch(() => {});
    } catch (error) {
      console.error('[Kyrdane] could not listen to ' + event + ':', error);
    }
  }

  // ---- texts ----

  function text(key, english) {
    const i18n = window.i18n;
    return i18n && typeof i18n.t === 'function' ? i18n.t(key, english) || english : english;
  }

  function skillName(entry) {
    const i18n = window.i18n;
    if (!i18n || typeof i18n.getSkillName !== 'function') return '';
    const name = i18n.getSkillName(entry.family, '') || i18n.getSkillName(entry.skill, '');
    return typeof name === 'string' ? name : '';
  }

  // ---- state ----

  let o = options.normalize(null);
  let editing = false;
  let previewUntil = 0;
  let wishTimer = null;
  let sampleGeneration = 0;
  let dpsTimer = null;
  let dpsText = '';
  let fitted = core.fitOf(o);
  const fitter = core.createFitter();

  function windowSize() {
    const width = window.innerWidth > 0 ? window.innerWidth : fitted.width;
    const height = window.innerHeight > 0 ? window.innerHeight : fitted.height;
    return { width, height };
  }

  // ---- drawing a number ----

  function element(tag, className, content) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (content !== undefined) made.textContent = content;
    return made;
  }

  function showsIcon(entry) {
    return (!entry.incoming && !entry.item) || (entry.family >= 11000000 && entry.family < 20000000);
  }

  function valueText(number) {
    const entry = number.entry;
    const sign = entry.heal ? '+' : entry.incoming ? '-' : '';
    const mark = number.tier === 'big' && o.look === 'ink' ? '!' : '';
    return sign + options.formatDamage(entry.damage, o.numbers, o.decimals) + mark;
  }

  function labelsOf(entry) {
    const labels = [];
    const sides = [];
    if (entry.back) sides.push(['back', text('damageNumbers.tags.back', 'Back')]);
    if (entry.front) sides.push(['front', text('damageNumbers.tags.front', 'Front')]);
    if (o.position === 'mark') for (const [kind, label] of sides) labels.push(['dnBadge dn-' + kind, label]);
    else if (o.position === 'tag' && o.tags) for (const [kind, label] of sides) labels.push(['dnTag dn-' + kind, label]);
    if (!o.tags) return labels;
    if (entry.crit) labels.push(['dnTag dn-crit', text('damageNumbers.tags.crit', 'Crit')]);
    if (entry.double) labels.push(['dnTag dn-double', text('damageNumbers.tags.double', 'Double hit')]);
    if (entry.perfect) labels.push(['dnTag dn-perfect', text('damageNumbers.tags.perfect', 'Perfect')]);
    if (entry.hits > 1) {
      let count = '×' + entry.hits;
      if (entry.crits > 0) count += ' · ' + pageText('damageNumbers.tags.crits', '{n} crit', { n: entry.crits });
      labels.push(['dnTag dn-count', count]);
    }
    return labels;
  }

  // The number's parts inside its pop element: the line with the value and the icon, then the
  // line under it with the name and the labels.
  function fillNumber(number) {
    const { entry } = number;
    const pop = number.dom.pop;
    while (pop.firstChild) pop.removeChild(pop.firstChild);
    const line = element('div', 'dnLine');
    const value = element('span', 'dnValue', valueText(number));
    line.appendChild(value);
    const withIcon = showsIcon(entry);
    if (o.icon && withIcon) {
      const icon = element('img', 'dnIcon');
      icon.alt = '';
      const before = o.iconSide === 'left' || (o.iconSide === 'auto' && number.origin.alignRight);
      if (before) line.insertBefore(icon, value);
      else line.appendChild(icon);
      if (window.skillIcons) window.skillIcons.applyIconToImage(icon, entry.family);
    }
    pop.appendChild(line);
    const under = element('div', 'dnUnder');
    const name = o.name && withIcon ? skillName(entry) : '';
    if (name !== '') under.appendChild(element('span', 'dnName', name));
    for (const [className, label] of labelsOf(entry)) under.appendChild(element('span', className, label));
    if (under.firstChild) pop.appendChild(under);
    const classes = ['dnNum', 'dn-' + number.tier];
    if (entry.dot) classes.push('dn-dot');
    if (entry.incoming) classes.push('dn-you');
    if (number.origin.alignRight) classes.push('dn-right');
    if (number.mode === 'single') classes.push('dn-single');
    if (o.position === 'mark' && entry.back) classes.push('dn-markBack');
    else if (o.position === 'mark' && entry.front) classes.push('dn-markFront');
    number.dom.root.className = classes.join(' ');
    number.dom.root.style.fontSize = number.fontSize.toFixed(1) + 'px';
  }

  function stepped(ms, extra) {
    return Object.assign({ duration: ms, easing: 'steps(' + core.stepsFor(ms, o.fps) + ', end)', fill: 'forwards' }, extra || {});
  }

  function animate(target, frames, timing) {
    if (!target || typeof target.animate !== 'function') return null;
    try {
      return target.animate(frames, timing);
    } catch (error) {
      return null;
    }
  }

  // The pop as a number appears: bigger for crits and big crits, smaller with subtle effects.
  function pop(number) {
    if (o.effects === 'off') return;
    const subtle = o.effects === 'subtle';
    const target = number.dom.pop;
    if (number.tier === 'big') {
      const ms = subtle ? 300 : 460;
      animate(
        target,
        [
          { offset: 0, transform: 'scale(' + (subtle ? 1.6 : 2.6) + ')' },
          { offset: 0.45, transform: 'scale(' + (subtle ? 0.95 : 0.88) + ')' },
          { offset: 0.6, transform: 'translateX(-3px) scale(1)' },
          { offset: 0.75, transform: 'translateX(3px) scale(1)' },
          { offset: 0.88, transform: 'translateX(-2px) scale(1)' },
          { offset: 1, transform: 'scale(1)' },
        ],
        stepped(ms)
      );
      if (!subtle) {
        const flash = element('div', 'dnFlash');
        number.dom.body.insertBefore(flash, target);
        animate(flash, [{ transform: 'scale(0.3)', opacity: 0.95 }, { transform: 'scale(1.8)', opacity: 0 }], stepped(520));
      }
    } else if (number.tier === 'crit') {
      animate(target, [{ offset: 0, transform: 'scale(' + (subtle ? 1.3 : 1.7) + ')' }, { offset: 0.65, transform: 'scale(0.92)' }, { offset: 1, transform: 'scale(1)' }], stepped(240));
    } else {
      animate(target, [{ transform: 'scale(' + (subtle ? 0.8 : 0.55) + ')' }, { transform: 'scale(1)' }], stepped(140));
    }
  }

  function removeLater(number, ms) {
    if (number.dom.timer !== null) window.clearTimeout(number.dom.timer);
    number.dom.timer = window.setTimeout(() => view.remove(number), Math.max(0, ms));
  }

  const translate = (x, y) => 'translate(' + x.toFixed(1) + 'px, ' + y.toFixed(1) + 'px)';

  const view = {
    start(number) {
      const rootElement = element('div');
      const align = element('div', 'dnAlign');
      const body = element('div', 'dnBody');
      const popElement = element('div', 'dnPop');
      body.appendChild(popElement);
      align.appendChild(body);
      rootElement.appendChild(align);
      number.dom = { root: rootElement, body, pop: popElement, timer: null, fade: null };
      fillNumber(number);
      rootElement.style.left = number.origin.x.toFixed(1) + 'px';
      rootElement.style.top = number.origin.y.toFixed(1) + 'px';
      layer.appendChild(rootElement);
      if (number.mode === 'path') {
        const frames = number.frames.map((frame) => ({ offset: frame.offset, transform: translate(frame.x, frame.y), opacity: frame.opacity }));
        animate(rootElement, frames, stepped(number.life));
        pop(number);
        removeLater(number, number.life);
      } else if (number.mode === 'sticky' || number.mode === 'rest') {
        rootElement.style.transform = translate(number.point.x, number.point.y);
        if (number.mode === 'sticky' && o.effects !== 'off') {
          animate(body, [{ offset: 0, opacity: 1 }, { offset: 0.75, opacity: 1 }, { offset: 1, opacity: 0 }], stepped(number.life));
          pop(number);
        }
        removeLater(number, number.life);
      } else {
        pop(number);
        view.update(number, true);
      }
    },
    // The single number drawn again (added into) without a new pop; its time starts again.
    update(number, fresh) {
      if (!number.dom) return;
      if (!fresh) fillNumber(number);
      if (number.dom.fade) number.dom.fade.cancel();
      number.dom.fade = number.fade > 0 ? animate(number.dom.body, [{ opacity: 1 }, { opacity: 0 }], stepped(number.fade, { delay: number.stay })) : null;
      removeLater(number, number.stay + number.fade);
    },
    fade(number, ms, grow) {
      if (!number.dom) return;
      if (number.dom.fade) number.dom.fade.cancel();
      number.dom.fade = animate(number.dom.body, [{ opacity: 1, transform: 'scale(1)' }, { opacity: 0, transform: 'scale(' + grow + ')' }], stepped(ms));
      removeLater(number, ms);
    },
    remove(number) {
      if (!number.dom) return;
      if (number.dom.timer !== null) window.clearTimeout(number.dom.timer);
      if (number.dom.root.parentNode) number.dom.root.parentNode.removeChild(number.dom.root);
      number.dom = null;
    },
  };

  const engine = core.createEngine({
    now: () => window.performance.now(),
    random: Math.random,
    requestFrame: (fn) => window.requestAnimationFrame(fn),
    setTimer: (fn, ms) => window.setTimeout(fn, ms),
    clearTimer: (id) => window.clearTimeout(id),
    family: options.family,
    size: windowSize,
    view,
  });

  // ---- the DPS line ----

  function drawDps() {
    const value = engine.dps();
    const next = value === null ? '' : text('damageNumbers.dps', 'DPS') + ' ' + options.formatDamage(value, 'short', o.decimals);
    if (next === dpsText) return;
    dpsText = next;
    dpsLine.textContent = next;
  }

  function switchDps() {
    dpsLine.hidden = !o.dps;
    if (o.dps && dpsTimer === null) dpsTimer = window.setInterval(drawDps, DPS_EVERY_MS);
    if (!o.dps && dpsTimer !== null) {
      window.clearInterval(dpsTimer);
      dpsTimer = null;
      dpsText = '';
      dpsLine.textContent = '';
    }
  }

  // ---- options ----

  function fontOf(choice) {
    return options.FONTS[choice] || options.FONTS.meter;
  }

  function fit() {
    const change = fitter.fit(o);
    fitted = core.fitOf(o);
    if (change === null) return;
    invoke('damage_numbers_fit', change).catch(() => {});
  }

  function apply(next) {
    o = next;
    const style = root.style;
    style.setProperty('--dn-color', o.color);
    style.setProperty('--dn-crit', o.critColor);
    style.setProperty('--dn-big', o.bigCritColor);
    style.setProperty('--dn-back', o.backColor);
    style.setProperty('--dn-front', o.frontColor);
    style.setProperty('--dn-you', o.incomingColor);
    style.setProperty('--dn-heal', HEAL_COLOR);
    style.setProperty('--dn-icon', Math.round(o.size * 1.35) + 'px');
    style.setProperty('--dn-label', Math.max(10, Math.round(o.size * 0.58)) + 'px');
    style.setProperty('--dn-font', fontOf(o.font));
    style.setProperty('--dn-crit-font', o.critFont === 'same' ? fontOf(o.font) : fontOf(o.critFont));
    style.setProperty('--dn-opacity', String(o.opacity / 100));
    for (const look of ['classic', 'clean', 'neon', 'ink']) root.classList.toggle('dn-look-' + look, o.look === look);
    root.classList.toggle('dn-outline', o.outline === true);
    root.classList.toggle('dn-outline-thick', o.outline === true && o.outlineWeight === 'thick');
    root.classList.toggle('dn-shadow', o.shadow === true);
    switchDps();
    engine.setOptions(o);
    fit();
    drawGuides();
  }

  // ---- sample hits ----

  function storedPreviewUntil() {
    try {
      const stored = Number(window.localStorage.getItem(options.PREVIEW_KEY));
      return Number.isFinite(stored) ? stored : 0;
    } catch (error) {
      return 0;
    }
  }

  function storedSeen() {
    try {
      const list = JSON.parse(window.localStorage.getItem(options.SEEN_KEY));
      return Array.isArray(list) ? list.filter((pair) => Array.isArray(pair) && Number.isFinite(pair[0])).map((pair) => pair[0]) : [];
    } catch (error) {
      return [];
    }
  }

  function skillNames() {
    try {
      const parsed = JSON.parse(window.hostBridge.readResource(SKILL_NAMES_PATH));
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null;
    } catch (error) {
      return null;
    }
  }

  function startSamples() {
    const generation = ++sampleGeneration;
    invoke('damage_numbers_class')
      .catch(() => null)
      .then((playerClass) => {
        if (generation !== sampleGeneration) return;
        const seen = storedSeen().concat(engine.seenFamilies());
        const prefix = core.sampleClass(playerClass, seen);
        const pools = core.samplePools({ prefix, seen, names: skillNames, damage: options.DAMAGE_FAMILIES, heal: options.HEAL_FAMILIES });
        engine.setSamples(pools);
      });
  }

  // Looks at whether samples are wanted: while editing or until a preview's end.
  function checkWish() {
    const now = Date.now();
    const until = Math.max(previewUntil, storedPreviewUntil());
    const wanted = editing || now < until;
    if (wishTimer !== null) {
      window.clearTimeout(wishTimer);
      wishTimer = null;
    }
    if (!wanted) {
      sampleGeneration += 1;
      engine.setSamples(null);
      return;
    }
    if (!editing) wishTimer = window.setTimeout(checkWish, until - now + 10);
    if (!engine.sampling()) startSamples();
  }

  // ---- seen families ----

  function storeSeen() {
    const changed = engine.takeSeen();
    if (changed === null) return;
    try {
      const merged = core.mergeSeen(window.localStorage.getItem(options.SEEN_KEY), changed);
      window.localStorage.setItem(options.SEEN_KEY, JSON.stringify(merged));
    } catch (error) {
      // The list is a convenience of the settings' skill list; a full store changes nothing here.
    }
  }

  // ---- layout editing ----

  function svgElement(tag, attributes) {
    const made = document.createElementNS(SVG, tag);
    for (const name of Object.keys(attributes)) made.setAttribute(name, String(attributes[name]));
    return made;
  }

  function drawGuides() {
    while (guides.firstChild) guides.removeChild(guides.firstChild);
    if (!editing) return;
    const size = windowSize();
    guides.setAttribute('width', String(size.width));
    guides.setAttribute('height', String(size.height));
    if (o.style === 'single') {
      const centre = core.originOf(o, 'player', size);
      guides.appendChild(svgElement('path', { class: 'dnGuide', d: 'M' + (centre.x - 14) + ' ' + centre.y + 'h28M' + centre.x + ' ' + (centre.y - 14) + 'v28' }));
      return;
    }
    const sides = core.twoSided(o) ? ['player', 'you'] : ['player'];
    for (const side of sides) {
      const origin = core.originOf(o, side, size);
      const lane = side === 'you' ? core.mirrored(o) : o;
      const points = core.positionsOf(lane, {}).map((point) => (origin.x + point.x).toFixed(1) + ',' + (origin.y + point.y).toFixed(1));
      const className = side === 'you' ? 'dnGuide dn-you' : 'dnGuide';
      guides.appendChild(svgElement('polyline', { class: className, points: points.join(' ') }));
      guides.appendChild(svgElement('circle', { class: className + ' dnGuideStart', cx: origin.x, cy: origin.y, r: 4 }));
    }
  }

  function setEditing(on) {
    editing = on;
    root.classList.toggle('dn-editing', on);
    drawGuides();
    checkWish();
  }

  function drawEditLabel() {
    editLabel.textContent = '🔒 ' + text('damageNumbers.title', 'Floating Numbers');
  }

  // ---- wiring ----

  function keepSetting(key, value) {
    if (typeof key !== 'string' || UNSAFE_KEYS.has(key) || typeof value !== 'string') return false;
    settings[key] = value;
    return true;
  }

  listen('damage-hits', (hits) => engine.take(hits, false));
  listen('setting-changed', (change) => {
    if (!change || typeof change !== 'object' || !keepSetting(change.key, change.value)) return;
    if (change.key === options.KEY) apply(options.normalize(change.value));
    else if (change.key === LANGUAGE_KEY && window.i18n) window.i18n.setLanguage(change.value, { persist: false }).catch(() => {});
  });
  listen('damage-numbers-preview', (payload) => {
    const ms = payload && typeof payload === 'object' && Number.isFinite(payload.ms) ? payload.ms : PREVIEW_MS;
    previewUntil = Date.now() + Math.min(PREVIEW_MOST_MS, ms);
    checkWish();
  });
  listen('layout-editing', (payload) => setEditing(payload === true));

  window.addEventListener('storage', (event) => {
    if (event && event.key === options.PREVIEW_KEY) checkWish();
  });
  window.addEventListener('resize', drawGuides);
  stage.addEventListener('mousedown', (event) => {
    if (event.button === 0) invoke('damage_numbers_drag').catch(() => {});
  });
  window.setInterval(storeSeen, SEEN_EVERY_MS);

  function start() {
    invoke('get_settings')
      .then((reply) => {
        if (reply && typeof reply === 'object' && !Array.isArray(reply)) for (const key of Object.keys(reply)) keepSetting(key, reply[key]);
      })
      .catch(() => {})
      .then(() => {
        const i18n = window.i18n;
        if (i18n) {
          i18n.onChange(drawEditLabel);
          i18n.init().catch(() => i18n.setLanguage('en', { persist: false }).catch(() => {}));
        }
        drawEditLabel();
        apply(options.normalize(settings[options.KEY]));
        checkWish();
      });
  }

  start();
})();
