// The plugin frame controller, window.createPluginFrame: one per plugin frame, in a plugin's own
// window and once per docked plugin in the dock. It creates the plugin's sandboxed frame, answers
// the calls the plugin posts by invoking the core's commands, hands the frame the meter's events
// its manifest permits, and hands each numbered event to the plugin once across reloads and
// reopenings within one run of the meter. It is the first line of the permission checks; the core
// checks again where it matters.
(function () {
  'use strict';

  // The shell's page interface, read here and nowhere else.
  const shell = window.kyShell || null;
  const { cutText, errorText, isPlainObject: isObject } = window.ky.lib;

  // The plugin scheme's base address; the plugin's path is appended plainly (never converted as
  // a whole) so that its page's relative links stay inside its folder.
  const PLUGIN_BASE = 'kyplugin://localhost/';
  const CURSOR_KEY = 'kyplugin.cursor.';
  const READY_WARNING_MS = 15000;
  const READY_WARNING = 'its page has not called ky.ready() 15 s after opening (a script error at start?)';
  const LOG_LIMIT = 1000;
  const LINK_LIMIT = 2048;
  const LINK_GAP_MS = 1000;
  const DEFAULT_WIDGET_SIDE = 64;

  // Events that reach the plugin only with a permission; the rest pass.
  const EVENT_PERMISSIONS = Object.freeze({
    character: 'events:character',
    bossMap: 'feed:boss-timers',
    bossLive: 'feed:boss-timers',
    abyss: 'feed:boss-timers',
    deathRecap: 'events:death-recap',
    lootRoll: 'events:loot-rolls',
    loot: 'events:loot',
    blackMarket: 'events:black-market',
    kda: 'events:kda',
    stats: 'events:stats',
    party: 'events:party',
    hotkey: 'hotkeys',
    'widget-message': 'widgets',
    'widget-moved': 'widgets',
  });
  // For the plugin's widgets only, never its main page.
  const WIDGET_ONLY_EVENTS = new Set(['widget', 'locked']);

  const isNumber = (value) => typeof value === 'number' && !Number.isNaN(value);
  const numberOrNull = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

  /** The permission an event needs, or '' when it needs none. */
  function eventPermission(event) {
    if (event.startsWith('decoded:')) return 'decoder:' + event.slice('decoded:'.length);
    return Object.prototype.hasOwnProperty.call(EVENT_PERMISSIONS, event) ? EVENT_PERMISSIONS[event] : '';
  }

  /** The character payload without its inventory, unless the plugin may see the inventory. */
  function characterFor(character, holds) {
    if (!isObject(character) || !holds('events:character')) return null;
    if (holds('events:inventory') || !Object.prototype.hasOwnProperty.call(character, 'inventory')) return character;
    const copy = Object.assign({}, character);
    delete copy.inventory;
    return copy;
  }

  /** A number of the plugin's widget size, 64 when missing, zero or not a number. */
  function widgetSide(value) {
    const side = Number(value);
    return Number.isFinite(side) && side !== 0 ? side : DEFAULT_WIDGET_SIDE;
  }

  /**
   * The screenshot rectangle in the host page from the frame's rectangle and the plugin's one,
   * which is relative to the frame and never reaches outside it.
   * @param {{left: number, top: number, width: number, height: number}} frame
   * @param {*} rect
   * @param {number} scale the page's device pixel ratio
   */
  function screenshotRect(frame, rect, scale) {
    const asked = isObject(rect) ? rect : {};
    const x = Math.max(0, Number(asked.x) || 0);
    const y = Math.max(0, Number(asked.y) || 0);
    const width = Math.min(Number(asked.width) || frame.width, frame.width - x);
    const height = Math.min(Number(asked.height) || frame.height, frame.height - y);
    return { x: frame.left + x, y: frame.top + y, width, height, scale: Number(scale) || 1 };
  }

  /**
   * Checks a plugin's link: an absolute https address without user name or password, at most
   * 2,048 characters once normalised.
   * @returns {string} the normalised address
   * @throws the address parser's own error, or "only https links open"
   */
  function checkedLink(address) {
    const url = new URL(String(address));
    if (url.protocol !== 'https:' || url.username !== '' || url.password !== '' || url.href.length > LINK_LIMIT) {
      throw new Error('only https links open');
    }
    return url.href;
  }

  /**
   * @param {{id: string, stage: object, docked?: boolean, compact?: boolean,
   *   toast?: function(string), onFit?: function(boolean)}} options
   * @returns {{deliver: function(string, *, object=), receive: function(object),
   *   start: function(): Promise<object>, setCompact: function(boolean), destroy: function()}}
   */
  function createPluginFrame(options) {
    const id = String(options.id);
    const stage = options.stage;
    const docked = options.docked === true;
    const toast = typeof options.toast === 'function' ? options.toast : () => {};
    const onFit = typeof options.onFit === 'function' ? options.onFit : () => {};
    let compact = options.compact === true;
    let manifest = null;
    let ready = false;
    const queue = [];
    let run = null;
    let delivered = 0;
    let early = [];
    let lastGameMenu; // undefined until one was handed over
    let lastLinkAt = null;
    let frame = null;
    let destroyed = false;

    const holds = (permission) => isObject(manifest) && Array.isArray(manifest.permissions) && manifest.permissions.includes(permission);

    function invoke(name, args = {}) {
      if (!shell || typeof shell.invoke !== 'function') return Promise.reject(new Error('no command channel'));
      // The plugin is always the controller's own, never one a message names.
      const sent = docked && name !== 'open_url' ? Object.assign({}, args, { plugin: id }) : args;
      return Promise.resolve().then(() => shell.invoke(name, sent));
    }

    function post(message) {
      if (frame && frame.contentWindow) frame.contentWindow.postMessage(message, '*');
    }

    function saveCursor() {
      try {
        window.localStorage.setItem(CURSOR_KEY + id, JSON.stringify({ run, seq: delivered }));
      } catch (error) {
        // A cursor that cannot be kept only means replayed events are seen again after a reopen.
      }
    }

    function readCursor() {
      try {
        const cursor = JSON.parse(window.localStorage.getItem(CURSOR_KEY + id));
        if (isObject(cursor) && cursor.run === run) return isNumber(cursor.seq) ? cursor.seq : 0;
      } catch (error) {
        // An unreadable cursor counts as none.
      }
      return 0;
    }

    function deliver(event, data, extra) {
      if (destroyed || typeof event !== 'string' || WIDGET_ONLY_EVENTS.has(event)) return;
      const permission = eventPermission(event);
      if (permission !== '' && !holds(permission)) return;
      const message = { ky: 1, event, data: event === 'character' ? characterFor(data, holds) : data };
      if (extra !== undefined) {
        const fields = isObject(extra) ? extra : {};
        message.character = characterFor(fields.character, holds);
        message.at = fields.at === undefined ? null : fields.at;
      }
      if (ready) post(message);
      else queue.push(message);
    }

    function handOver(logged) {
      if (!isObject(logged) || !isNumber(logged.seq) || logged.seq <= delivered) return;
      delivered = logged.seq;
      deliver(logged.event, logged.data, { character: logged.character === undefined ? null : logged.character, at: logged.at });
      if (ready) saveCursor();
    }

    function startState(hello) {
      const state = [];
      state.push(['language', typeof hello.language === 'string' && hello.language !== '' ? hello.language : 'en']);
      state.push(['theme', hello.theme]);
      state.push(['compact', compact]);
      if (isObject(hello.character) && holds('events:character')) state.push(['character', hello.character]);
      if (typeof hello.game === 'boolean') state.push(['game', { running: hello.game }]);
      if ('gameMenu' in hello) {
        lastGameMenu = typeof hello.gameMenu === 'boolean' ? hello.gameMenu : null;
        state.push(['gameMenu', { open: lastGameMenu }]);
      }
      if ('hp' in hello && holds('events:character')) state.push(['hp', isObject(hello.hp) ? hello.hp : { hp: null, max: null }]);
      if (Array.isArray(hello.party) && holds('events:party')) state.push(['party', hello.party]);
      if (typeof hello.visible === 'boolean') state.push(['visible', hello.visible]);
      for (const key of ['supplyBoards', 'pairings', 'abyssPairing']) if (hello[key] != null) state.push([key, hello[key]]);
      if (hello.layout === true) state.push(['layout', { editing: true }]);
      if (hello.clock != null) state.push(['clock', hello.clock]);
      if ('ping' in hello) state.push(['ping', { ms: numberOrNull(hello.ping), jitter: numberOrNull(hello.jitter) }]);
      return state;
    }

    function becomeReady() {
      if (!ready) {
        ready = true;
        for (const message of queue.splice(0)) post(message);
        saveCursor();
        return Promise.resolve(true);
      }
      // A second ready: the page was reloaded and lost what it had been told.
      invoke('plugin_hello')
        .then((hello) => {
          if (isObject(hello)) for (const [event, data] of startState(hello)) deliver(event, data);
        })
        .catch(() => {});
      return Promise.resolve(true);
    }

    function requirePermission(permission) {
      if (!holds(permission)) throw new Error('the plugin lacks the "' + permission + '" permission');
    }

    function takeScreenshot(rect) {
      if (!frame) throw new Error('no frame');
      const box = frame.getBoundingClientRect();
      return invoke('plugin_screenshot', screenshotRect(box, rect, window.devicePixelRatio));
    }

    function openLink(address) {
      const url = checkedLink(address);
      const now = typeof window.performance === 'object' && window.performance ? window.performance.now() : Date.now();
      if (lastLinkAt !== null && now - lastLinkAt < LINK_GAP_MS) throw new Error('one link a second');
      lastLinkAt = now;
      return invoke('open_url', { url });
    }

    // Each call: the permission the controller checks first ('' for none) and what it does.
    const CALLS = {
      ready: ['', () => becomeReady()],
      'storage.get': ['', (args) => invoke('plugin_storage_get', { key: String(args[0]) })],
      'storage.set': ['', (args) => invoke('plugin_storage_set', { key: String(args[0]), value: String(args[1]) })],
      log: ['', (args) => invoke('plugin_log', { message: cutText(args[0], LOG_LIMIT) })],
      alive: ['', () => invoke('plugin_alive', {})],
      notify: [
        'notify',
        (args) => {
          toast(String(args[0]));
          return true;
        },
      ],
      bossTimers: ['feed:boss-timers', (args) => invoke('plugin_boss_timers', { server: Number(args[0]) })],
      abyssSiege: ['feed:boss-timers', (args) => invoke('plugin_abyss_siege', { server: Number(args[0]) })],
      'bossTimers.follow': [
        'feed:boss-timers',
        (args) => invoke('plugin_boss_follow', { server: Number(args[0]), bosses: Array.isArray(args[1]) ? args[1].map(String) : [] }),
      ],
      characterSheets: ['events:stats', () => invoke('plugin_character_sheets', {})],
      'fps.watch': ['fps', (args) => invoke('plugin_fps_watch', { on: Boolean(args[0]) })],
      'fps.admin': ['fps', () => invoke('plugin_fps_admin')],
      screenshot: ['screenshot', (args) => takeScreenshot(args[0])],
      'window.show': ['window', () => invoke('plugin_window', { visible: true })],
      'window.hide': ['window', () => invoke('plugin_window', { visible: false })],
      'window.fit': [
        'window',
        (args) => {
          const asked = Number(args[0]);
          const height = Number.isFinite(asked) && asked > 0 ? asked : null;
          onFit(height !== null);
          return invoke('plugin_window_fit', { height });
        },
      ],
      'widgets.open': [
        'widgets',
        (args) => {
          const size = isObject(args[1]) ? args[1] : {};
          return invoke('plugin_widget_open', { name: String(args[0]), width: widgetSide(size.width), height: widgetSide(size.height) });
        },
      ],
      'widgets.close': ['widgets', (args) => invoke('plugin_widget_close', { name: String(args[0]) })],
      'widgets.send': ['widgets', (args) => invoke('plugin_widget_send', { name: String(args[0]), data: args[1] === undefined ? null : args[1] })],
      'widgets.lock': ['widgets', (args) => invoke('plugin_widgets_lock', { locked: Boolean(args[0]) })],
      'widgets.locked': ['widgets', () => invoke('plugin_widgets_locked')],
      'widgets.where': ['widgets', (args) => invoke('plugin_widget_where', { name: String(args[0]) })],
      'widgets.place': [
        'widgets',
        (args) => {
          const at = isObject(args[1]) ? args[1] : {};
          return invoke('plugin_widget_place', { name: String(args[0]), x: Math.round(Number(at.x)), y: Math.round(Number(at.y)) });
        },
      ],
      openUrl: ['', (args) => openLink(args[0])],
    };

    function answer(call, args) {
      if (!Object.prototype.hasOwnProperty.call(CALLS, call)) throw new Error('unknown call ' + call);
      const [permission, act] = CALLS[call];
      if (permission !== '') requirePermission(permission);
      return act(args);
    }

    function onMessage(event) {
      // Only the plugin's own frame speaks for it, whatever a message claims.
      if (!frame || !frame.contentWindow || event.source !== frame.contentWindow) return;
      const message = event.data;
      if (!isObject(message) || message.ky !== 1 || !message.id || typeof message.call !== 'string') return;
      const args = Array.isArray(message.args) ? message.args : [];
      const callId = message.id;
      Promise.resolve()
        .then(() => answer(message.call, args))
        .then(
          (result) => post({ ky: 1, id: callId, result }),
          (error) => post({ ky: 1, id: callId, error: errorText(error) })
        );
    }

    window.addEventListener('message', onMessage);

    const readyTimer = window.setTimeout(() => {
      if (!ready && !destroyed) invoke('plugin_log', { message: READY_WARNING }).catch(() => {});
    }, READY_WARNING_MS);

    function createFrame() {
      const element = window.document.createElement('iframe');
      element.setAttribute('sandbox', 'allow-scripts');
      element.setAttribute('referrerpolicy', 'no-referrer');
      element.setAttribute('src', PLUGIN_BASE + encodeURIComponent(id) + '/index.html');
      return element;
    }

    return {
      deliver,

      receive(payload) {
        if (destroyed || !isObject(payload) || typeof payload.event !== 'string') return;
        // Another plugin's event never passes, even one whose name this plugin may hear.
        if (payload.plugin !== undefined && payload.plugin !== id) return;
        const event = payload.event;
        if (event === 'gameMenu') {
          const open = isObject(payload.data) && typeof payload.data.open === 'boolean' ? payload.data.open : null;
          // Every window hears the same broadcast: the plugin gets each change once.
          if (open === lastGameMenu) return;
          lastGameMenu = open;
          deliver(event, { open });
          return;
        }
        if (WIDGET_ONLY_EVENTS.has(event)) return;
        if (!isNumber(payload.seq)) deliver(event, payload.data);
        else if (early) early.push(payload);
        else handOver(payload);
      },

      start() {
        return invoke('plugin_hello', { fresh: true }).then((hello) => {
          if (!isObject(hello)) throw new Error('the hello is no object');
          manifest = isObject(hello.manifest) ? hello.manifest : null;
          for (const [event, data] of startState(hello)) deliver(event, data);
          run = hello.run;
          delivered = readCursor();
          const numbered = (Array.isArray(hello.replay) ? hello.replay : []).concat(early).filter((each) => isObject(each) && isNumber(each.seq));
          early = null;
          numbered.sort((a, b) => a.seq - b.seq);
          for (const logged of numbered) handOver(logged);
          if (destroyed) return hello;
          frame = createFrame();
          stage.appendChild(frame);
          return hello;
        });
      },

      setCompact(on) {
        compact = on === true;
        deliver('compact', compact);
      },

      destroy() {
        destroyed = true;
        window.removeEventListener('message', onMessage);
        window.clearTimeout(readyTimer);
        if (frame) {
          if (typeof frame.remove === 'function') frame.remove();
          else if (frame.parentNode) frame.parentNode.removeChild(frame);
        }
        frame = null;
      },
    };
  }

  window.createPluginFrame = createPluginFrame;
})();
