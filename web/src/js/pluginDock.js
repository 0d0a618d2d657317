// The plugin dock page (plugin-dock.html in the window "plugins-dock"): every docked plugin in one
// window, as tabs (one plugin on view at a time) or stacked, each in its own sandboxed frame made
// by the frame controller with `docked` set, so every call it makes names its plugin. The core
// says which plugins are docked ("dock-layout") and which tab to open ("dock-focus",
// "dock-return"); the page keeps the tab order, the open tab, the layout, the fold and the
// opacity (kyplugin.dock). The rules and the dock's behaviour are plain functions over an injected
// host, published as window.ky.pluginDock; the last lines bind them to the page.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, isSafeKey, hasOwn, fill, errorText, readLocal, writeLocal, readStoredObject } = ky.lib;
  const { opacityOf, themeVariables, forPlugin, payloadsOf, createToaster } = ky.pluginHost;

  const PREFS_KEY = 'kyplugin.dock';
  const LAYOUTS = Object.freeze(['tabs', 'stack']);
  const FOLD_MARGIN = 2;

  /** The dock's labels in English: the page's own, where the language's file lacks one. */
  const ENGLISH = Object.freeze({
    tabs: 'Show the plugins as tabs',
    stack: 'Stack the plugins',
    fold: 'Fold the dock',
    unfold: 'Unfold the dock',
    hideControls: 'Hide the controls',
    showControls: 'Show the controls',
    popOut: 'Open in its own window',
    pluginSettings: 'Plugin settings',
    editLayout: 'Edit layout',
    hide: 'Hide (the plugin keeps running)',
    close: 'Hide the dock (the plugins keep running)',
    hideMeter: 'Hide the DPS meter',
    showMeter: 'Show the DPS meter',
    opacity: 'Background opacity',
    failed: 'This plugin could not start: {error}',
  });

  /**
   * The dock's preferences: the stored object's fields over the defaults; a field of the wrong
   * type, or an unreadable text, keeps its default.
   * @param {?string} stored the text kept under kyplugin.dock
   * @returns {{order: string[], active: ?string, layout: string, folded: boolean, opacity: number,
   *   compact: Object<string, boolean>}}
   */
  function dockPrefs(stored) {
    const fields = readStoredObject(stored);
    const order = fields.get('order');
    const active = fields.get('active');
    const layout = fields.get('layout');
    const folded = fields.get('folded');
    const compact = {};
    const kept = fields.get('compact');
    if (isPlainObject(kept)) for (const id of Object.keys(kept)) if (isSafeKey(id) && kept[id] === true) compact[id] = true;
    return {
      order: Array.isArray(order) ? order.filter((id) => typeof id === 'string') : [],
      active: typeof active === 'string' ? active : null,
      layout: LAYOUTS.includes(layout) ? layout : 'tabs',
      folded: typeof folded === 'boolean' ? folded : false,
      opacity: opacityOf(fields.get('opacity'), 100),
      compact,
    };
  }

  /**
   * @param {*} language the hello's language
   * @returns {string} the path of its interface texts; "en" for an empty code or one that is no
   *   plain language name
   */
  function labelsPath(language) {
    const code = typeof language === 'string' && /^[A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*$/.test(language) ? language : 'en';
    return 'i18n/ui/' + code + '.json';
  }

  /**
   * @param {*} file a parsed interface texts file
   * @returns {object} its "pluginDock" labels over the English ones; one that is no text stays
   *   English
   */
  function labelsOf(file) {
    const group = isPlainObject(file) && isPlainObject(file.pluginDock) ? file.pluginDock : {};
    const labels = {};
    for (const key of Object.keys(ENGLISH)) labels[key] = hasOwn(group, key) && typeof group[key] === 'string' ? group[key] : ENGLISH[key];
    return labels;
  }

  /**
   * @param {*} tabs a layout's "tabs"
   * @returns {Array<{id: string, name: string, version: string, shown: boolean}>} its entries
   *   with a text id, each once
   */
  function layoutTabs(tabs) {
    const seen = new Set();
    const out = [];
    for (const tab of Array.isArray(tabs) ? tabs : []) {
      if (!isPlainObject(tab) || typeof tab.id !== 'string' || tab.id === '' || seen.has(tab.id)) continue;
      seen.add(tab.id);
      out.push({
        id: tab.id,
        name: typeof tab.name === 'string' ? tab.name : '',
        version: typeof tab.version === 'string' ? tab.version : '',
        shown: tab.shown === true,
      });
    }
    return out;
  }

  /**
   * The plugins in the dock's order: by their place in `order` (unlisted ones after every listed
   * one), ties by name in locale order.
   * @param {Array<{id: string, name: string}>} plugins
   * @param {string[]} order
   * @returns {Array} a new sorted array
   */
  function sortPlugins(plugins, order) {
    const place = (id) => {
      const at = order.indexOf(id);
      return at < 0 ? order.length : at;
    };
    return plugins.slice().sort((a, b) => place(a.id) - place(b.id) || String(a.name).localeCompare(String(b.name)));
  }

  /**
   * The order after a tab was dragged onto another: the dragged plugin before the target, the
   * docked plugins in their current order first, then the remembered ids of plugins not docked.
   * @param {string[]} current the docked plugins' ids in the current order
   * @param {string[]} order the kept order
   * @param {string} dragged
   * @param {string} target
   * @returns {?string[]} the new order, or null when nothing changes
   */
  function orderAfterDrag(current, order, dragged, target) {
    if (dragged === target || !current.includes(dragged) || !current.includes(target)) return null;
    const moved = current.filter((id) => id !== dragged);
    moved.splice(moved.indexOf(target), 0, dragged);
    return moved.concat(order.filter((id) => !current.includes(id)));
  }

  /**
   * The dock's behaviour.
   * @param {{invoke: function(string, object=): Promise, listen: function(string, function): *,
   *   createFrame: function(object): object, read: function(string): ?string, write:
   *   function(string, string): *, fetchLabels: function(string): Promise<*>, makePanel:
   *   function(object): {stage: *}, removePanel: function(object): void, draw: function(object):
   *   void, theme: function(Array): void, later: function(function, number): *, cancel:
   *   function(*): void, barHeight: function(): number, scrollTo: function(object): void}} host
   * @returns {object} the dock's state and its controls
   */
  function createDock(host) {
    const prefs = dockPrefs(host.read(PREFS_KEY));
    const plugins = new Map();
    const returnTo = new Map();
    const state = { prefs, plugins, labels: Object.assign({}, ENGLISH), meterShown: true, failure: null, toast: null };
    const send = (name, args) => Promise.resolve().then(() => host.invoke(name, args));
    const quiet = (name, args) => send(name, args).catch(() => null);
    const toast = createToaster({
      show: (text) => {
        state.toast = text;
        redraw();
      },
      later: host.later,
      cancel: host.cancel,
    });

    const storePrefs = () => host.write(PREFS_KEY, JSON.stringify(prefs));
    const ordered = () => sortPlugins(Array.from(plugins.values()), prefs.order);
    const isHidden = (plugin) => !plugin.shown || (prefs.layout === 'tabs' && plugin.id !== prefs.active);
    const onView = (plugin) => plugin.windowShown && plugin.shown && !isHidden(plugin) && !prefs.folded;

    // Tells each started plugin whether it is on view, when that changed since it was last told.
    function tellOnView() {
      for (const plugin of plugins.values()) {
        if (!plugin.started) continue;
        const now = onView(plugin);
        if (plugin.told === now) continue;
        plugin.told = now;
        plugin.frame.receive({ plugin: plugin.id, event: 'visible', data: now });
      }
    }

    function redraw() {
      const list = ordered();
      const shown = list.filter((plugin) => plugin.shown);
      if (!shown.some((plugin) => plugin.id === prefs.active)) prefs.active = shown.length > 0 ? shown[0].id : null;
      const panels = list.map((plugin, index) => ({
        id: plugin.id,
        name: plugin.name,
        version: plugin.version,
        order: index,
        hidden: isHidden(plugin),
        alert: plugin.alert,
        compact: prefs.compact[plugin.id] === true,
        failure: plugin.failure === null ? null : fill(state.labels.failed, { error: plugin.failure }),
        first: false,
      }));
      const firstShown = panels.find((panel) => !panel.hidden);
      if (firstShown) firstShown.first = true;
      host.draw({
        layout: prefs.layout,
        folded: prefs.folded,
        opacity: prefs.opacity,
        labels: state.labels,
        meterShown: state.meterShown,
        failure: state.failure,
        toast: state.toast,
        panels,
        tabs: shown.map((plugin) => ({
          id: plugin.id,
          name: plugin.name,
          active: prefs.layout === 'tabs' && plugin.id === prefs.active,
          alert: plugin.alert,
        })),
      });
      tellOnView();
      storePrefs();
    }

    function fold(on) {
      prefs.folded = on;
      storePrefs();
      const height = on ? Math.ceil(Number(host.barHeight()) || 0) + FOLD_MARGIN : null;
      quiet('dock_fold', { height });
      redraw();
    }

    function activate(id) {
      const plugin = plugins.get(id);
      if (!plugin) return;
      prefs.active = id;
      if (prefs.folded) fold(false);
      else redraw();
      if (prefs.layout === 'stack') host.scrollTo(plugin);
    }

    function addPlugin(tab) {
      const plugin = { id: tab.id, name: tab.name, version: tab.version, shown: tab.shown, alert: false, windowShown: true, told: undefined, started: false, failure: null, panel: null, frame: null };
      plugins.set(plugin.id, plugin);
      plugin.panel = host.makePanel(plugin);
      plugin.frame = host.createFrame({
        id: plugin.id,
        stage: plugin.panel.stage,
        docked: true,
        compact: prefs.compact[plugin.id] === true,
        toast: (text) => toast(plugin.name + ': ' + text),
        onFit: (on) => {
          if (!plugins.has(plugin.id)) return;
          plugin.alert = on === true;
          if (plugin.alert) activate(plugin.id);
          else redraw();
        },
      });
      plugin.frame.start().then(
        () => {
          if (plugins.get(plugin.id) !== plugin) return;
          plugin.started = true;
          plugin.told = undefined;
          tellOnView();
        },
        (error) => {
          if (plugins.get(plugin.id) !== plugin) return;
          plugin.failure = errorText(error);
          redraw();
        }
      );
    }

    function applyLayout(layout) {
      const tabs = layoutTabs(isPlainObject(layout) ? layout.tabs : undefined);
      const wanted = new Map(tabs.map((tab) => [tab.id, tab]));
      for (const plugin of Array.from(plugins.values())) {
        if (wanted.has(plugin.id)) continue;
        plugins.delete(plugin.id);
        plugin.frame.destroy();
        host.removePanel(plugin);
      }
      for (const tab of tabs) {
        const plugin = plugins.get(tab.id);
        if (!plugin) addPlugin(tab);
        else Object.assign(plugin, { name: tab.name, version: tab.version, shown: tab.shown });
        if (!prefs.order.includes(tab.id)) prefs.order.push(tab.id);
      }
      redraw();
    }

    function receive(payload) {
      if (!isPlainObject(payload) || typeof payload.event !== 'string') return;
      let targets;
      if (payload.plugin === undefined) {
        if (payload.event === 'theme') host.theme(themeVariables(payload.data));
        targets = Array.from(plugins.values());
      } else {
        const plugin = plugins.get(payload.plugin);
        if (!plugin) return;
        targets = [plugin];
      }
      if (payload.event === 'visible') {
        for (const plugin of targets) plugin.windowShown = payload.data !== false;
        tellOnView();
        return;
      }
      for (const plugin of targets) if (forPlugin(payload, plugin.id)) plugin.frame.receive(payload);
    }

    function setMeterShown(value) {
      state.meterShown = value !== false;
      redraw();
    }

    function onFocus(id) {
      if (typeof id !== 'string' || !plugins.has(id)) return;
      if (prefs.active !== null && prefs.active !== id && !returnTo.has(id)) returnTo.set(id, prefs.active);
      activate(id);
    }

    function onReturn(id) {
      if (typeof id !== 'string' || !returnTo.has(id)) return;
      const target = returnTo.get(id);
      returnTo.delete(id);
      if (plugins.has(target)) activate(target);
    }

    const payloadOf = (message) => (isPlainObject(message) ? message.payload : undefined);

    return {
      state,

      /** Listens, greets the core and builds the docked plugins' frames. */
      async start() {
        await Promise.all([
          host.listen('dock-layout', (message) => applyLayout(payloadOf(message))),
          host.listen('dock-focus', (message) => onFocus(payloadOf(message))),
          host.listen('dock-return', (message) => onReturn(payloadOf(message))),
          host.listen('meter-shown', (message) => setMeterShown(payloadOf(message))),
          host.listen('plugin-event', (message) => payloadsOf(message, false).forEach(receive)),
          host.listen('plugin-events', (message) => payloadsOf(message, true).forEach(receive)),
        ]).catch(() => null);
        send('meter_shown', {}).then(setMeterShown, () => null);
        let hello;
        try {
          hello = await send('dock_hello', {});
        } catch (error) {
          state.failure = errorText(error);
          redraw();
          return;
        }
        const given = isPlainObject(hello) ? hello : {};
        const file = await Promise.resolve()
          .then(() => host.fetchLabels(labelsPath(given.language)))
          .catch(() => null);
        state.labels = labelsOf(file);
        host.theme(themeVariables(given.theme));
        applyLayout(given);
        if (typeof given.focus === 'string' && plugins.has(given.focus)) activate(given.focus);
        if (prefs.folded) fold(true);
      },

      applyLayout,
      receive,
      onFocus,
      onReturn,
      activate,
      toggleFold: () => fold(!prefs.folded),
      toggleLayout() {
        prefs.layout = prefs.layout === 'stack' ? 'tabs' : 'stack';
        redraw();
      },
      setOpacity(value) {
        prefs.opacity = opacityOf(Number(value), prefs.opacity);
        redraw();
      },
      /** Puts `dragged` before `target` in the tab order. */
      moveTab(dragged, target) {
        const next = orderAfterDrag(
          ordered().map((plugin) => plugin.id),
          prefs.order,
          dragged,
          target
        );
        if (next === null) return;
        prefs.order = next;
        redraw();
      },
      toggleMeter: () => quiet('set_meter_shown', { shown: !state.meterShown, toggle: true }),
      openSettings: () => quiet('open_settings_at', { section: 'plugins' }),
      editLayout: () => send('layout_edit_start', {}).catch((error) => toast(errorText(error))),
      close: () => quiet('dock_close', {}),
      toggleControls(id) {
        const plugin = plugins.get(id);
        if (!plugin) return;
        const on = prefs.compact[id] !== true;
        if (on) prefs.compact[id] = true;
        else delete prefs.compact[id];
        plugin.frame.setCompact(on);
        redraw();
      },
      popOut: (id) => send('plugin_set_docked', { id, docked: false }).catch((error) => toast(errorText(error))),
      hidePlugin: (id) => quiet('plugin_close', { plugin: id }),
      /** @returns {boolean} whether the press started the window's drag */
      press(button, onControl) {
        if (button !== 0 || onControl) return false;
        quiet('start_tool_drag', {});
        return true;
      },
    };
  }

  ky.pluginDock = Object.freeze({ PREFS_KEY, ENGLISH, dockPrefs, labelsPath, labelsOf, layoutTabs, sortPlugins, orderAfterDrag, createDock });

  // ---- the page ----

  const doc = window.document;
  const root = doc && doc.querySelector ? doc.querySelector('.dockRoot') : null;
  const shell = window.kyShell || null;
  if (!root || !shell || typeof window.createPluginFrame !== 'function') return;

  const { element, icon } = ky.lib;
  const part = (name) => doc.querySelector('[data-part="' + name + '"]');
  const stage = part('stage');
  const tabStrip = part('tabs');
  const template = part('panel');
  const views = new Map();
  const lucide = window.lucide;

  function label(target, text) {
    target.title = text;
    target.setAttribute('aria-label', text);
  }

  function drawIcons(within) {
    if (lucide && typeof lucide.createIcons === 'function' && lucide.icons) lucide.createIcons({ icons: lucide.icons, root: within });
  }

  let dock = null;

  function makePanel(plugin) {
    const panel = template.content.firstElementChild.cloneNode(true);
    const view = { panel, frameArea: panel.querySelector('.dockFrame'), name: panel.querySelector('.dockPanelName'), failure: null };
    panel.querySelector('[data-act="controls"]').addEventListener('click', () => dock.toggleControls(plugin.id));
    panel.querySelector('[data-act="popout"]').addEventListener('click', () => dock.popOut(plugin.id));
    panel.querySelector('[data-act="hide"]').addEventListener('click', () => dock.hidePlugin(plugin.id));
    stage.appendChild(panel);
    drawIcons(panel);
    views.set(plugin.id, view);
    return { stage: view.frameArea };
  }

  function removePanel(plugin) {
    const view = views.get(plugin.id);
    if (view) view.panel.remove();
    views.delete(plugin.id);
  }

  let dragged = null;

  function makeTab(tab) {
    const mark = window.KY_PLUGIN_ICON(tab.id, tab.name);
    const button = element('button', 'dockTab');
    button.type = 'button';
    button.setAttribute('role', 'tab');
    button.setAttribute('aria-selected', String(tab.active));
    button.classList.toggle('dockTabActive', tab.active);
    button.classList.toggle('dockTabAlert', tab.alert);
    button.style.setProperty('--hue', String(mark.hue));
    label(button, tab.name !== '' ? tab.name : tab.id);
    button.appendChild(mark.glyph ? icon(mark.glyph) : element('span', 'dockTabLetter', mark.letter));
    button.draggable = true;
    button.addEventListener('click', () => dock.activate(tab.id));
    button.addEventListener('dragstart', (event) => {
      dragged = tab.id;
      if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
    });
    button.addEventListener('dragover', (event) => event.preventDefault());
    button.addEventListener('drop', (event) => {
      event.preventDefault();
      if (dragged !== null) dock.moveTab(dragged, tab.id);
      dragged = null;
    });
    return button;
  }

  // Every outside text (names, versions, errors) goes in as textContent or an attribute only.
  function drawDock(view) {
    const labels = view.labels;
    doc.body.classList.toggle('dockStacked', view.layout === 'stack');
    doc.body.classList.toggle('dockFolded', view.folded);
    doc.documentElement.style.setProperty('--panel-opacity', String(view.opacity / 100));
    const slider = part('opacity');
    if (Number(slider.value) !== view.opacity) slider.value = String(view.opacity);
    label(slider, labels.opacity);
    const meter = part('meter');
    meter.classList.toggle('off', !view.meterShown);
    label(meter, view.meterShown ? labels.hideMeter : labels.showMeter);
    label(part('settings'), labels.pluginSettings);
    label(part('arrange'), labels.editLayout);
    const layoutButton = part('layout');
    layoutButton.setAttribute('aria-pressed', String(view.layout === 'stack'));
    label(layoutButton, view.layout === 'stack' ? labels.tabs : labels.stack);
    const foldButton = part('fold');
    foldButton.classList.toggle('folded', view.folded);
    foldButton.setAttribute('aria-pressed', String(view.folded));
    label(foldButton, view.folded ? labels.unfold : labels.fold);
    label(part('close'), labels.close);

    for (const panel of view.panels) {
      const shown = views.get(panel.id);
      if (!shown) continue;
      shown.panel.style.order = String(panel.order);
      shown.panel.hidden = panel.hidden;
      shown.panel.classList.toggle('dockPanelFirst', panel.first);
      shown.panel.classList.toggle('dockPanelAlert', panel.alert);
      shown.name.textContent = panel.name !== '' ? panel.name : panel.id;
      const controls = shown.panel.querySelector('[data-act="controls"]');
      controls.classList.toggle('folded', panel.compact);
      label(controls, panel.compact ? labels.showControls : labels.hideControls);
      label(shown.panel.querySelector('[data-act="popout"]'), labels.popOut);
      label(shown.panel.querySelector('[data-act="hide"]'), labels.hide);
      if (panel.failure !== null) {
        if (!shown.failure) {
          shown.failure = element('div', 'pluginFailure');
          shown.frameArea.appendChild(shown.failure);
        }
        shown.failure.textContent = panel.failure;
      }
    }

    tabStrip.replaceChildren(...view.tabs.map(makeTab));

    let failure = stage.querySelector(':scope > .pluginFailure');
    if (view.failure !== null) {
      if (!failure) {
        failure = element('div', 'pluginFailure');
        stage.appendChild(failure);
      }
      failure.textContent = view.failure;
    }
    const toastBox = part('toast');
    toastBox.textContent = view.toast === null ? '' : view.toast;
    toastBox.hidden = view.toast === null;
  }

  dock = createDock({
    invoke: (name, args) => shell.invoke(name, args),
    listen: (name, handler) => shell.listen(name, handler),
    createFrame: (options) => window.createPluginFrame(options),
    read: readLocal,
    write: writeLocal,
    fetchLabels: (path) => window.fetch(path, { cache: 'no-store' }).then((response) => (response.ok ? response.json() : null)),
    makePanel,
    removePanel,
    draw: drawDock,
    theme: (variables) => {
      for (const [name, value] of variables) doc.documentElement.style.setProperty(name, value);
    },
    later: (step, ms) => window.setTimeout(step, ms),
    cancel: (timer) => window.clearTimeout(timer),
    barHeight: () => part('bar').getBoundingClientRect().height,
    scrollTo: (plugin) => {
      const view = views.get(plugin.id);
      if (view) view.panel.scrollIntoView({ behavior: 'smooth', block: 'start' });
    },
  });
  ky.pluginDockPage = dock;

  drawIcons(root);
  part('meter').addEventListener('click', () => dock.toggleMeter());
  part('settings').addEventListener('click', () => dock.openSettings());
  part('arrange').addEventListener('click', () => dock.editLayout());
  part('layout').addEventListener('click', () => dock.toggleLayout());
  part('fold').addEventListener('click', () => dock.toggleFold());
  part('close').addEventListener('click', () => dock.close());
  part('opacity').addEventListener('input', (event) => dock.setOpacity(event.target.value));
  tabStrip.addEventListener('dblclick', (event) => {
    if (event.target === tabStrip) dock.toggleFold();
  });
  part('bar').addEventListener('mousedown', (event) => {
    const onControl = !!(event.target && event.target.closest && event.target.closest('button, input'));
    if (dock.press(event.button, onControl)) event.preventDefault();
  });
  dock.start();
})();
