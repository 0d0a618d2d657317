// The plugin window page (plugin-host.html in the window "plugin-<id>"): a slim title bar around
// one plugin's sandboxed frame. The bar names the plugin, sets the panel's opacity, shows or hides
// the meter, opens the meter's settings, puts the plugin into the dock, folds the plugin's own
// controls away and hides the window while the plugin keeps running. The rules and the page's
// behaviour are plain functions over an injected host, published as window.ky.pluginHost; the
// last lines bind them to the page when it has its bar.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, cutText, errorText, readLocal, writeLocal, readStoredObject } = ky.lib;

  const PANEL_KEY = 'kyplugin.panel.';
  const PANEL_DEFAULTS = Object.freeze({ opacity: 100, compact: false });
  const OPACITY_MIN = 20;
  const OPACITY_MAX = 100;
  const DEFAULT_TITLE = 'Plugin';
  const FAILED = 'This plugin could not start:';
  const TOAST_LIMIT = 200;
  const TOAST_MS = 4000;

  /** The bar's words. */
  const LABELS = Object.freeze({
    opacity: 'Background opacity',
    hideMeter: 'Hide the DPS meter',
    showMeter: 'Show the DPS meter',
    settings: 'Meter settings',
    dock: 'Put it in the plugin dock',
    hideControls: 'Hide the controls',
    showControls: 'Show the controls',
    hide: 'Hide (the plugin keeps running)',
  });

  /**
   * @param {*} value a stored or chosen opacity in percent
   * @param {number} fallback
   * @returns {number} the value within 20-100, or the fallback when it is no number
   */
  function opacityOf(value, fallback) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
    return Math.min(OPACITY_MAX, Math.max(OPACITY_MIN, value));
  }

  /**
   * The panel preferences: the stored object's fields over the defaults; a field of the wrong
   * type, or an unreadable text, keeps the default.
   * @param {?string} stored the text kept under kyplugin.panel.<id>
   * @returns {{opacity: number, compact: boolean}}
   */
  function panelPrefs(stored) {
    const fields = readStoredObject(stored);
    const compact = fields.get('compact');
    return {
      opacity: opacityOf(fields.get('opacity'), PANEL_DEFAULTS.opacity),
      compact: typeof compact === 'boolean' ? compact : PANEL_DEFAULTS.compact,
    };
  }

  /**
   * @param {*} colour
   * @returns {?string} the red, green and blue components of a "#rrggbb" colour in decimal,
   *   separated by ", "; null for anything else
   */
  function rgbComponents(colour) {
    if (typeof colour !== 'string' || !/^#[0-9a-fA-F]{6}$/.test(colour)) return null;
    return [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16)).join(', ');
  }

  /**
   * The page's style variables for a plugin theme. A colour that is no "#rrggbb" text is left
   * out, so the page keeps the one it had: an outside text never reaches the style sheet.
   * @param {*} theme {bg, panel, accent}
   * @returns {Array<[string, string]>}
   */
  function themeVariables(theme) {
    const given = isPlainObject(theme) ? theme : {};
    const variables = [];
    const bg = rgbComponents(given.bg);
    const panel = rgbComponents(given.panel);
    if (bg !== null) variables.push(['--theme-bg', bg]);
    if (panel !== null) variables.push(['--theme-panel', panel]);
    if (rgbComponents(given.accent) !== null) variables.push(['--theme-accent', given.accent]);
    return variables;
  }

  /**
   * @param {*} manifest the hello's manifest
   * @returns {{name: string, version: string}} its name and version as texts ('' when missing)
   */
  function nameAndVersion(manifest) {
    const given = isPlainObject(manifest) ? manifest : {};
    return {
      name: typeof given.name === 'string' ? given.name : '',
      version: typeof given.version === 'string' ? given.version : '',
    };
  }

  /**
   * @param {string} name
   * @param {string} version
   * @returns {string} the bar's name: the name and the version separated by one space
   */
  function barName(name, version) {
    return [name, version].filter((part) => part !== '').join(' ');
  }

  /**
   * @param {*} payload a plugin-event payload
   * @param {string} id this window's plugin
   * @returns {boolean} whether the payload is for this window: an event name, and no plugin or
   *   this one
   */
  function forPlugin(payload, id) {
    return isPlainObject(payload) && typeof payload.event === 'string' && (payload.plugin === undefined || payload.plugin === id);
  }

  /**
   * A toast that shows each text cut to 200 characters and hides 4000 ms after the latest one.
   * @param {{show: function(?string): void, later: function(function, number): *,
   *   cancel: function(*): void}} host show(null) hides the toast
   * @returns {function(*): void}
   */
  function createToaster(host) {
    let timer = null;
    return (text) => {
      if (timer !== null) host.cancel(timer);
      host.show(cutText(text, TOAST_LIMIT));
      timer = host.later(() => {
        timer = null;
        host.show(null);
      }, TOAST_MS);
    };
  }

  /**
   * The payloads in a shell listener's message: the one of "plugin-event", or each of
   * "plugin-events".
   * @param {*} message the shell's {event, payload}
   * @param {boolean} many whether the payload is a list
   * @returns {Array<*>} the payloads
   */
  function payloadsOf(message, many) {
    const payload = isPlainObject(message) ? message.payload : undefined;
    if (!many) return [payload];
    return Array.isArray(payload) ? payload : [];
  }

  /**
   * The plugin window's behaviour.
   * @param {{id: string, invoke: function(string, object=): Promise, listen: function(string,
   *   function): *, createFrame: function(object): object, read: function(string): ?string,
   *   write: function(string, string): *, draw: function(object): void, theme: function(Array):
   *   void, later: function(function, number): *, cancel: function(*): void, stage: *}} host
   * @returns {object} the window's state and its controls
   */
  function createPluginHost(host) {
    const id = String(host.id);
    const prefs = panelPrefs(host.read(PANEL_KEY + id));
    const state = {
      id,
      title: DEFAULT_TITLE,
      name: '',
      opacity: prefs.opacity,
      compact: prefs.compact,
      meterShown: true,
      fitted: false,
      failure: null,
      toast: null,
      labels: LABELS,
    };
    const draw = () => host.draw(state);
    const send = (name, args) => Promise.resolve().then(() => host.invoke(name, args));
    const quiet = (name, args) => send(name, args).catch(() => null);
    const storePrefs = () => host.write(PANEL_KEY + id, JSON.stringify({ opacity: state.opacity, compact: state.compact }));
    const toast = createToaster({
      show: (text) => {
        state.toast = text;
        draw();
      },
      later: host.later,
      cancel: host.cancel,
    });
    const frame = host.createFrame({
      id,
      stage: host.stage,
      compact: state.compact,
      toast,
      onFit: (on) => {
        state.fitted = on === true;
        draw();
      },
    });

    function receive(payload) {
      if (!forPlugin(payload, id)) return;
      if (payload.event === 'theme') host.theme(themeVariables(payload.data));
      frame.receive(payload);
    }

    function setMeterShown(value) {
      state.meterShown = value !== false;
      draw();
    }

    return {
      state,
      frame,

      /** Listens, asks whether the meter is shown and starts the frame. */
      async start() {
        draw();
        await Promise.all([
          host.listen('plugin-event', (message) => payloadsOf(message, false).forEach(receive)),
          host.listen('plugin-events', (message) => payloadsOf(message, true).forEach(receive)),
          host.listen('meter-shown', (message) => setMeterShown(isPlainObject(message) ? message.payload : undefined)),
        ]).catch(() => null);
        send('meter_shown', {}).then(setMeterShown, () => null);
        try {
          const hello = await frame.start();
          const { name, version } = nameAndVersion(hello.manifest);
          state.title = name !== '' ? name : DEFAULT_TITLE;
          state.name = barName(name, version);
          host.theme(themeVariables(hello.theme));
        } catch (error) {
          state.failure = FAILED + ' ' + errorText(error);
        }
        draw();
      },

      toggleMeter() {
        return quiet('set_meter_shown', { shown: !state.meterShown, toggle: true });
      },
      openSettings() {
        return quiet('open_settings_window', {});
      },
      dock() {
        return send('plugin_set_docked', { id, docked: true }).catch((error) => toast(errorText(error)));
      },
      hide() {
        return quiet('plugin_close', {});
      },
      toggleFold() {
        state.compact = !state.compact;
        storePrefs();
        frame.setCompact(state.compact);
        draw();
      },
      setOpacity(value) {
        state.opacity = opacityOf(Number(value), state.opacity);
        storePrefs();
        draw();
      },
      /** @returns {boolean} whether the press started the window's drag */
      press(button, onControl) {
        if (button !== 0 || onControl) return false;
        quiet('start_tool_drag', {});
        return true;
      },
      receive,
    };
  }

  ky.pluginHost = Object.freeze({
    PANEL_KEY,
    PANEL_DEFAULTS,
    LABELS,
    FAILED,
    TOAST_LIMIT,
    TOAST_MS,
    opacityOf,
    panelPrefs,
    rgbComponents,
    themeVariables,
    nameAndVersion,
    barName,
    forPlugin,
    payloadsOf,
    createToaster,
    createPluginHost,
  });

  // ---- the page ----

  const doc = window.document;
  const root = doc && doc.querySelector ? doc.querySelector('.pluginHost') : null;
  const shell = window.kyShell || null;
  if (!root || !shell || typeof window.createPluginFrame !== 'function') return;

  const part = (name) => root.querySelector('[data-part="' + name + '"]');
  const toastBox = doc.querySelector('[data-part="toast"]');
  const stage = part('stage');

  function label(element, text) {
    element.title = text;
    element.setAttribute('aria-label', text);
  }

  // Every outside text (the plugin's name, version and errors) goes in as textContent only.
  function drawHost(state) {
    doc.title = state.title;
    part('name').textContent = state.name;
    doc.documentElement.style.setProperty('--panel-opacity', String(state.opacity / 100));
    const slider = part('opacity');
    if (Number(slider.value) !== state.opacity) slider.value = String(state.opacity);
    label(slider, state.labels.opacity);
    const meter = part('meter');
    meter.classList.toggle('off', !state.meterShown);
    label(meter, state.meterShown ? state.labels.hideMeter : state.labels.showMeter);
    label(part('settings'), state.labels.settings);
    label(part('dock'), state.labels.dock);
    const fold = part('fold');
    fold.classList.toggle('folded', state.compact);
    fold.setAttribute('aria-pressed', String(state.compact));
    label(fold, state.compact ? state.labels.showControls : state.labels.hideControls);
    label(part('hide'), state.labels.hide);
    doc.body.classList.toggle('pluginFitted', state.fitted);
    if (state.failure !== null) {
      let failure = stage.querySelector('.pluginFailure');
      if (!failure) {
        failure = doc.createElement('div');
        failure.className = 'pluginFailure';
        stage.appendChild(failure);
      }
      failure.textContent = state.failure;
    }
    if (toastBox) {
      toastBox.textContent = state.toast === null ? '' : state.toast;
      toastBox.hidden = state.toast === null;
    }
  }

  function applyTheme(variables) {
    for (const [name, value] of variables) doc.documentElement.style.setProperty(name, value);
  }

  const page = createPluginHost({
    id: typeof window.__KY_PLUGIN_ID__ === 'string' ? window.__KY_PLUGIN_ID__ : '',
    invoke: (name, args) => shell.invoke(name, args),
    listen: (name, handler) => shell.listen(name, handler),
    createFrame: (options) => window.createPluginFrame(options),
    read: readLocal,
    write: writeLocal,
    draw: drawHost,
    theme: applyTheme,
    later: (step, ms) => window.setTimeout(step, ms),
    cancel: (timer) => window.clearTimeout(timer),
    stage,
  });
  ky.pluginHostPage = page;

  const lucide = window.lucide;
  if (lucide && typeof lucide.createIcons === 'function' && lucide.icons) lucide.createIcons({ icons: lucide.icons, root });

  part('meter').addEventListener('click', () => page.toggleMeter());
  part('settings').addEventListener('click', () => page.openSettings());
  part('dock').addEventListener('click', () => page.dock());
  part('fold').addEventListener('click', () => page.toggleFold());
  part('hide').addEventListener('click', () => page.hide());
  part('opacity').addEventListener('input', (event) => page.setOpacity(event.target.value));
  part('bar').addEventListener('mousedown', (event) => {
    const onControl = !!(event.target && event.target.closest && event.target.closest('button, input'));
    if (page.press(event.button, onControl)) event.preventDefault();
  });
  page.start();
})();
