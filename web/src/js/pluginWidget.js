// The widget frame host of a plugin widget window: it shows the plugin's widget.html in a
// sandboxed frame, answers the widget's few calls, passes on what the plugin sends the widget,
// and while the layout is edited shows an outline the player drags the widget by and
// double-clicks to lock the plugin's widgets. It starts by itself when the window's start-up
// script has named the plugin (window.__KY_PLUGIN_ID__) and the widget (window.__KY_WIDGET__).
(function () {
  'use strict';

  // The shell's page interface, read here and nowhere else.
  const shell = window.kyShell || null;
  const { cutText, errorText, isPlainObject: isObject } = window.ky.lib;

  const PLUGIN_BASE = 'kyplugin://localhost/';
  const READY_WARNING_MS = 15000;
  const READY_WARNING = ': its page has not called ky.ready() 15 s after opening (a script error at start?)';
  const LOG_LIMIT = 1000;
  const AREA_LIMIT = 64;
  const DRAG_DISTANCE = 4;
  const LOCK_MARK = '🔒 ';
  // What the widget hears as it is sent; "gameMenu", "layout" and numbered "widget" messages have
  // rules of their own.
  const PASSED_EVENTS = new Set(['widget', 'locked', 'language', 'clock']);

  const isNumber = (value) => typeof value === 'number' && !Number.isNaN(value);

  /** A widget's click area with each side a number. */
  function area(rect) {
    const fields = isObject(rect) ? rect : {};
    return { x: Number(fields.x), y: Number(fields.y), width: Number(fields.width), height: Number(fields.height) };
  }

  /**
   * Runs the widget window of plugin `id` and widget `name` in `document`.
   * @param {string} id
   * @param {string} name
   */
  function startPluginWidget(id, name) {
    const document = window.document;
    let ready = false;
    const queue = [];
    let lastSeq = 0;
    let lastGameMenu; // undefined until one was delivered
    let frame = null;
    let title = id + ' · ' + name;
    let locked = false;
    let press = null;

    function invoke(command, args = {}) {
      if (!shell || typeof shell.invoke !== 'function') return Promise.reject(new Error('no command channel'));
      return Promise.resolve().then(() => shell.invoke(command, args));
    }

    function post(message) {
      if (frame && frame.contentWindow) frame.contentWindow.postMessage(message, '*');
    }

    function deliver(event, data) {
      const message = { ky: 1, event, data };
      if (ready) post(message);
      else queue.push(message);
    }

    const scale = () => Number(window.devicePixelRatio) || 1;

    // The outline shown while the layout is edited: the widget's title over the whole window.
    const outline = document.createElement('div');
    outline.className = 'widgetOutline';
    const label = document.createElement('span');
    label.className = 'widgetOutlineLabel';
    outline.appendChild(label);
    const showTitle = () => {
      label.textContent = (locked ? LOCK_MARK : '') + title;
      outline.title = title;
    };
    const setEditing = (on) => document.body.classList.toggle('layoutEditing', on === true);
    showTitle();

    outline.addEventListener('mousedown', (event) => {
      if (event.button === 0) press = { x: event.screenX, y: event.screenY };
    });
    outline.addEventListener('mousemove', (event) => {
      if (!press) return;
      if ((event.buttons & 1) === 0) {
        press = null;
        return;
      }
      if (Math.abs(event.screenX - press.x) + Math.abs(event.screenY - press.y) < DRAG_DISTANCE) return;
      press = null;
      invoke('plugin_widget_drag').catch(() => {});
    });
    outline.addEventListener('mouseup', () => {
      press = null;
    });
    outline.addEventListener('dblclick', () => {
      invoke('layout_toggle_widget_lock')
        .then((answer) => {
          if (typeof answer === 'boolean') {
            locked = answer;
            showTitle();
          }
        })
        .catch(() => {});
    });

    function onPluginEvent(payload) {
      if (!isObject(payload) || payload.plugin !== id || typeof payload.event !== 'string') return;
      const { event, data } = payload;
      if (event === 'widget' && isNumber(payload.seq)) {
        if (payload.seq <= lastSeq) return;
        lastSeq = payload.seq;
      }
      if (event === 'gameMenu') {
        const open = isObject(data) && typeof data.open === 'boolean' ? data.open : null;
        if (open === lastGameMenu) return;
        lastGameMenu = open;
        deliver(event, { open });
        return;
      }
      if (event === 'layout') {
        setEditing(isObject(data) && data.editing === true);
        deliver(event, data);
        return;
      }
      if (!PASSED_EVENTS.has(event)) return;
      if (event === 'locked') {
        locked = data === true;
        showTitle();
      }
      deliver(event, data);
    }

    if (shell && typeof shell.listen === 'function') {
      Promise.resolve(shell.listen('plugin-event', (message) => onPluginEvent(isObject(message) ? message.payload : null))).catch(() => {});
    }

    const CALLS = {
      ready: () => {
        if (!ready) {
          ready = true;
          for (const message of queue.splice(0)) post(message);
        }
        return true;
      },
      'widget.drag': () => invoke('plugin_widget_drag'),
      'widget.area': (args) => invoke('plugin_widget_area', { rects: [area(args[0])], scale: scale() }),
      'widget.areas': (args) => invoke('plugin_widget_area', { rects: Array.isArray(args[0]) ? args[0].slice(0, AREA_LIMIT).map(area) : [], scale: scale() }),
      'widget.post': (args) => invoke('plugin_widget_post', { data: args[0] === undefined ? null : args[0] }),
      log: (args) => invoke('plugin_log', { message: cutText(args[0], LOG_LIMIT) }),
    };

    window.addEventListener('message', (event) => {
      // Only the widget's own frame is heard, whatever a message claims.
      if (!frame || !frame.contentWindow || event.source !== frame.contentWindow) return;
      const message = event.data;
      if (!isObject(message) || message.ky !== 1 || !message.id || typeof message.call !== 'string') return;
      const args = Array.isArray(message.args) ? message.args : [];
      const callId = message.id;
      Promise.resolve()
        .then(() => {
          if (!Object.prototype.hasOwnProperty.call(CALLS, message.call)) throw new Error('unknown call ' + message.call);
          return CALLS[message.call](args);
        })
        .then(
          (result) => post({ ky: 1, id: callId, result }),
          (error) => post({ ky: 1, id: callId, error: errorText(error) })
        );
    });

    window.setTimeout(() => {
      if (!ready) invoke('plugin_log', { message: 'widget ' + name + READY_WARNING }).catch(() => {});
    }, READY_WARNING_MS);

    invoke('plugin_widget_hello')
      .then((hello) => {
        if (!isObject(hello)) throw new Error('the hello is no object');
        document.title = name;
        title = (typeof hello.pluginName === 'string' && hello.pluginName !== '' ? hello.pluginName : id) + ' · ' + name;
        locked = hello.locked === true;
        showTitle();
        setEditing(hello.layout === true);
        deliver('language', typeof hello.language === 'string' && hello.language !== '' ? hello.language : 'en');
        deliver('locked', locked);
        if (hello.layout === true) deliver('layout', { editing: true });
        if (hello.clock != null) deliver('clock', hello.clock);
        if ('gameMenu' in hello) {
          lastGameMenu = typeof hello.gameMenu === 'boolean' ? hello.gameMenu : null;
          deliver('gameMenu', { open: lastGameMenu });
        }
        const last = hello.last;
        if (isObject(last) && isNumber(last.seq) && last.seq > lastSeq) {
          lastSeq = last.seq;
          deliver('widget', last.data);
        }
        const element = document.createElement('iframe');
        element.setAttribute('sandbox', 'allow-scripts');
        element.setAttribute('allow', 'clipboard-write');
        element.setAttribute('referrerpolicy', 'no-referrer');
        element.setAttribute('allowtransparency', 'true');
        element.setAttribute('src', PLUGIN_BASE + encodeURIComponent(id) + '/widget.html?name=' + encodeURIComponent(name));
        frame = element;
        document.body.appendChild(element);
        document.body.appendChild(outline);
      })
      .catch(() => {
        // A widget whose hello fails shows nothing.
      });
  }

  if (typeof window.__KY_PLUGIN_ID__ === 'string' && typeof window.__KY_WIDGET__ === 'string') {
    startPluginWidget(window.__KY_PLUGIN_ID__, window.__KY_WIDGET__);
  }
})();
