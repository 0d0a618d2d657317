/*
 * ky.js: the plugin interface of the Solvey DPS meter, apiVersion 1.
 *
 * Load it in your plugin page with
 *
 *     <script src="/_sdk/ky.js"></script>
 *
 * It defines one frozen global, `ky`. Your page runs in a sandboxed frame (scripts only: no
 * same-origin access, no pop-ups, no network, no navigation of the meter). Everything it asks of
 * the meter goes to the page around the frame, which passes on only what your manifest's
 * "permissions" allow; a call without its permission rejects with
 * 'the plugin lacks the "<permission>" permission', an unknown call with "unknown call <name>".
 * On an older meter a newer member may be missing or answer "unknown call": guard new members
 * (`if (ky.log) ky.log('...')`).
 *
 * Keep your page's background transparent: the window paints its panel at the opacity the
 * player picks. The theme colours are CSS variables on the root element: --ky-bg, --ky-panel and
 * --ky-accent (#rrggbb), kept current with the meter's Settings colours. A small base style
 * (dark form controls, a quiet select, thin scrollbars) comes first in the head with zero
 * specificity, so any rule of yours wins.
 *
 * ---------------------------------------------------------------------------------------------
 * Events: ky.on(name, fn). fn(payload, { character, at }); character is who was playing (needs
 * "events:character", else null) and at the meter's reading time in Unix ms, for numbered events;
 * both null otherwise. Handlers run in the order registered; one that throws is reported to the
 * meter's log and the others still run. There is no way to remove a handler. Events wait until
 * you call ky.ready(), so handlers registered before it miss nothing.
 *
 *   decoded:<decoder>  needs "decoder:<decoder>". One event per game message your decoder read,
 *                      numbered; each arrives once and in order, also those from while your
 *                      window was closed (since the meter started).
 *   character          needs "events:character". Your character: name, serverId, class, level,
 *                      combat power, gear score, odyle energy, content counts, shop limits,
 *                      crafts, kinah today, Abyss points, content times and additions, cooldown
 *                      reduction, membership end; at start and on change. `inventory` only with
 *                      "events:inventory".
 *   bossMap            needs "feed:boss-timers". A map just opened and its field bosses:
 *                      { map, bosses }.
 *   deathRecap         needs "events:death-recap". A player killed you: { at, killer, damage,
 *                      hits, durationMs, dps, skills, assists }; once each, kept.
 *   lootRoll           needs "events:loot-rolls". Dice-roll loot with `at`: types "open", "mine",
 *                      "roll", "pass", "won"; once each, kept.
 *   loot               needs "events:loot". Your loot: kinds "items", "gather", "drops", "kill",
 *                      each with `at` and `atPlace`; once each, kept.
 *   blackMarket        needs "events:black-market". The black-market stock when a tab of that
 *                      shop opens: { at, kind, refreshAt, goods }; kept.
 *   kda                needs "events:kda". "kill", "assist", "death", "points" (Abyss points
 *                      gained, `amount`) and "zone" (`abyss` true or false); numbered by `seq`
 *                      from 1; once each, kept.
 *   stats              needs "events:stats". { entity, stats, cooldownReduction } at login and
 *                      on change; the latest reaches a window opened later.
 *   characterSheets    needs "events:stats". The kept sheets, as ky.characterSheets() gives
 *                      them, whenever one changes.
 *   hp                 needs "events:character". { hp, max }, each null until known.
 *   party              needs "events:party". [{ id, name, class }], at start and on change;
 *                      names are null for a plugin loaded from a developer folder.
 *   game               { running }: whether the game is open, at start and on change.
 *   gameMenu           { open }: a game menu open (true), not (false) or unknown (null: the
 *                      game not in front, or Alt held); after 250 ms steady.
 *   second             About every second, the meter's time in ms. A clock driven by it keeps
 *                      going when the page's own timers are throttled.
 *   ping               { ms, jitter } to the game server, about every 10 s; null while
 *                      unknown; jitter to 0.1 ms, null until three readings.
 *   supplyBoards       { boards }: the Supply Requests boards as the game sends them at login.
 *   pairings           { server, abyss, rift, from }: your server's opponents in the Abyss and
 *                      the Spacetime Rift.
 *   abyssPairing       { kind, servers }: the servers sharing your Abyss, [{ server, side }].
 *   language           The meter's language code ("en", "ko", "zh-Hans", ...).
 *   theme              { bg, panel, accent } as #rrggbb; the CSS variables follow by themselves.
 *   compact            The window's fold button: show only the essentials.
 *   visible            Whether your page is on view (its window shown, or its dock tab open and
 *                      the dock shown and not folded). The page keeps running either way.
 *   clock              { offset, known }: real time minus the PC's clock in ms, when it moves
 *                      by more than 250 ms; known false (offset 0) until the meter has a reading.
 *                      ky.now() applies it for you.
 *   layout             { editing }: the player is arranging the meter and every widget; your
 *                      widgets are unlocked and outlined meanwhile.
 *   hotkey             needs "hotkeys". { id }: one of your global hotkeys was pressed, whether
 *                      your page is on view or not; not kept for a window opened later.
 *   fps                needs "fps". { fps, state } while ky.watchFps(true) is on.
 *   bossLive           needs "feed:boss-timers". Live boss changes while following.
 *   widget-message     needs "widgets". { name, data }: what one of your widgets posted.
 *   widget-moved       needs "widgets". One of your widgets was moved.
 *   abyss              needs "feed:boss-timers". The Abyss artifact state.
 *   widget             (widget pages) What your plugin page sent this widget.
 *   locked             (widget pages) Whether your widgets are locked, at start and on change.
 *
 * ---------------------------------------------------------------------------------------------
 * Methods. Each one that talks to the meter returns a promise of the meter's reply, rejected
 * with an Error whose message is the meter's error text.
 *
 *   ky.on(event, fn)             Adds a handler (above).
 *   ky.ready()                   Call once your handlers are set: events wait until then.
 *   ky.storage.get(key)          needs "storage". Your saved value (any JSON), null if none.
 *   ky.storage.set(key, value)   needs "storage". Saves any JSON value; null deletes it.
 *   ky.log(message)              One line in the meter's debug log, which players' log reports
 *                                carry: at most 300 characters, 30 lines a minute.
 *   ky.notify(text)              needs "notify". A short message in your window or dock panel.
 *   ky.clockOffset()             The clock offset in ms (0 until known).
 *   ky.now()                     The PC's clock plus the clock offset: compare it with the game
 *                                server's times; keep the PC's clock for elapsed times.
 *   ky.characterSheets()         needs "events:stats". Every character the meter has seen, kept
 *                                across restarts: key, name, serverId, class, level,
 *                                combatPower, gearScore, stats (by stat id), statsAt, genus,
 *                                genusAt, seenAt, code (the character share code).
 *   ky.bossTimers(server)        needs "feed:boss-timers". A server's field boss timers as
 *                                players' meters share them online; refused in this build.
 *   ky.abyssSiege(server)        needs "feed:boss-timers". The server's Abyss siege; refused in
 *                                this build.
 *   ky.followBosses(server, ids) needs "feed:boss-timers". Follow field bosses live as
 *                                "bossLive" events; an empty list stops; refused in this build.
 *   ky.watchFps(on)              needs "fps". The game's frame rate about every second as "fps"
 *                                events { fps, state }: state "ok", "noGame", "needsAdmin" or
 *                                "unsupported"; resolves to the reading now; false stops.
 *   ky.fpsAdmin()                needs "fps". Asks the player to restart the meter with the
 *                                rights the frame rate needs.
 *   ky.screenshot(rect)          needs "screenshot". A region of your page (CSS pixels; none: all of
 *                                it) to the clipboard and a PNG in the screenshot folder:
 *                                { clipboard, file }, file null when not saved.
 *   ky.window.show()             needs "window". Your window on top, without taking the focus.
 *   ky.window.hide()             needs "window". Hides your window.
 *   ky.window.fit(height)        needs "window". Fits the window to that much content (an
 *                                alert), title bar hidden; without a height, back to normal.
 *   ky.widgets.open(name, size)  needs "widgets". A small window of your own showing your
 *                                widget.html?name=<name>; names of 1 to 32 of a-z, 0-9 and "-";
 *                                at most 16 open; size { width, height } in CSS pixels.
 *   ky.widgets.close(name)       needs "widgets".
 *   ky.widgets.send(name, data)  needs "widgets". The widget hears it as "widget".
 *   ky.widgets.lock(locked)      needs "widgets". Locked widgets let clicks through and stay put.
 *   ky.widgets.locked()          needs "widgets". Whether your widgets are locked.
 *   ky.widgets.where(name)       needs "widgets". The widget's place in physical screen pixels,
 *                                or null.
 *   ky.widgets.place(name, at)   needs "widgets". Moves it to { x, y } in physical pixels.
 *   ky.widget.name               (widget pages) This widget's name, "" elsewhere.
 *   ky.widget.drag()             (widget pages) On mouse-down: the widget follows the pointer
 *                                (not while locked).
 *   ky.widget.area(rect)         (widget pages) The region of the page that takes the mouse (CSS
 *   ky.widget.areas(rects)       pixels, up to 64 rectangles); elsewhere clicks fall through.
 *   ky.widget.post(data)         (widget pages) Sends data to your plugin page as
 *                                "widget-message".
 *
 * Links: a click on a link to an https:// address opens it in the player's browser; other links
 * do nothing in the sandbox. Errors of your page (uncaught errors, unhandled rejections, throwing
 * handlers) go to the meter's log as "page error: ..." lines, so a plugin broken on a player's PC
 * shows in that player's log report.
 *
 * Manifest hotkeys: "hotkeys": [{ "id", "label", "default" }], at most 8; id of a-z, 0-9 and "-";
 * label a text or a map by language with "en" required, up to 60 characters; default a key
 * combination as the settings write it (1 to 3 keys, such as "Ctrl+Alt+N" or "F9"), or "" for
 * none. The meter's own keybinds win a key both use, then plugins in order of id; the loser shows
 * as taken. Turning keybinds off in the settings turns these off too.
 */
(function () {
  'use strict';

  // The page around the frame: the only window this script talks to or listens to.
  const host = window.parent;
  const ERROR_REPORT_MAX = 1000;
  const ALIVE_EVERY = 5;
  const COLOUR = /^#[0-9a-fA-F]{6}$/;
  const THEME_VARIABLES = [
    ['bg', '--ky-bg'],
    ['panel', '--ky-panel'],
    ['accent', '--ky-accent'],
  ];

  const handlers = new Map();
  const pending = new Map();
  let lastCall = 0;
  let clockOffset = 0;
  let seconds = 0;

  // ---- calls ----

  function call(name, args) {
    return new Promise((resolve, reject) => {
      lastCall += 1;
      const id = lastCall;
      pending.set(id, { resolve, reject });
      try {
        host.postMessage({ ky: 1, id, call: name, args }, '*');
      } catch (error) {
        // Data the message cannot carry (a function, a DOM node) fails here, not at the host.
        pending.delete(id);
        reject(error);
      }
    });
  }

  // The script's own calls: their outcome never reaches the plugin.
  function callQuietly(name, args) {
    call(name, args).catch(() => {});
  }

  function settle(message) {
    const waiting = pending.get(message.id);
    pending.delete(message.id);
    if (message.error !== undefined && message.error !== null) waiting.reject(new Error(String(message.error)));
    else waiting.resolve(message.result);
  }

  // ---- error reports ----

  // Cut by characters, never inside one: a lone half of a surrogate pair is no text.
  function cut(text, limit) {
    if (text.length <= limit) return text;
    return Array.from(text.slice(0, limit * 2)).slice(0, limit).join('');
  }

  function report(text) {
    callQuietly('log', [cut('page error: ' + text, ERROR_REPORT_MAX)]);
  }

  function textOf(value) {
    try {
      return String(value);
    } catch (error) {
      return '';
    }
  }

  function messageOf(value) {
    if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
      try {
        const message = value.message;
        if (message !== undefined && message !== null && textOf(message) !== '') return textOf(message);
      } catch (error) {
        // A getter that throws leaves the value's own text.
      }
    }
    return '';
  }

  // The last segment of the address split at "/", "?" and "#": "app.js" of ".../clock/js/app.js".
  function fileName(address) {
    const segments = textOf(address)
      .split(/[/?#]/)
      .filter((segment) => segment !== '');
    return segments.length > 0 ? segments[segments.length - 1] : '';
  }

  function reportHandlerError(event, error) {
    console.error('[ky] the "' + event + '" handler failed:', error);
    report('in its ky.on("' + event + '") handler: ' + (messageOf(error) || textOf(error)));
  }

  window.addEventListener('error', (event) => {
    let text = event.message ? textOf(event.message) : '';
    if (text === '' && event.error !== undefined && event.error !== null) text = textOf(event.error);
    if (text === '') text = 'error';
    const file = event.filename ? fileName(event.filename) : '';
    if (file !== '') text += ' (' + file + ':' + (Number(event.lineno) || 0) + ':' + (Number(event.colno) || 0) + ')';
    report(text);
  });

  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    let text = messageOf(reason);
    if (text === '' && reason !== undefined && reason !== null) text = textOf(reason);
    report('unhandled rejection: ' + (text === '' ? '?' : text));
  });

  // ---- events ----

  function applyTheme(theme) {
    if (theme === null || typeof theme !== 'object') return;
    const root = document.documentElement;
    for (const [member, variable] of THEME_VARIABLES) {
      const value = theme[member];
      if (typeof value === 'string' && COLOUR.test(value)) root.style.setProperty(variable, value);
    }
  }

  function deliver(message) {
    const event = message.event;
    const data = message.data;
    if (event === 'theme') applyTheme(data);
    else if (event === 'clock') {
      const offset = Number(data !== null && typeof data === 'object' ? data.offset : undefined);
      clockOffset = Number.isFinite(offset) ? offset : 0;
    } else if (event === 'second') {
      seconds += 1;
      // The meter's watchdog counts a page as running while these come.
      if (seconds % ALIVE_EVERY === 0) callQuietly('alive', []);
    }
    const list = handlers.get(event);
    if (!list) return;
    const extra = {
      character: message.character === undefined ? null : message.character,
      at: message.at === undefined ? null : message.at,
    };
    for (const handler of list.slice()) {
      try {
        handler(data, extra);
      } catch (error) {
        reportHandlerError(event, error);
      }
    }
  }

  window.addEventListener('message', (event) => {
    if (event.source !== host) return;
    const message = event.data;
    if (message === null || typeof message !== 'object' || message.ky !== 1) return;
    // A call message is never a reply, even when a page outside a frame hears its own.
    if (message.call === undefined && pending.has(message.id)) {
      settle(message);
      return;
    }
    if (typeof message.event === 'string') deliver(message);
  });

  // ---- links ----

  document.addEventListener('click', (event) => {
    const target = event.target;
    const link = target && typeof target.closest === 'function' ? target.closest('a') : null;
    if (!link) return;
    const address = typeof link.href === 'string' ? link.href : textOf(link.getAttribute('href'));
    if (!/^https:\/\//i.test(address)) return;
    event.preventDefault();
    call('openUrl', [address]).catch((error) => console.warn('[ky] the link was not opened:', error));
  });

  // ---- base style ----

  const CHEVRON =
    "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' height='6' viewBox='0 0 10 6'%3E%3Cpath d='M1 1l4 4 4-4' fill='none' stroke='%23fff' stroke-opacity='0.7' stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round'/%3E%3C/svg%3E\")";
  const BASE_STYLE = [
    // Dark controls only: on the whole page it would paint the frame opaque.
    ':where(select, input, textarea, progress) { color-scheme: dark; }',
    ':where(input[type="checkbox"], input[type="radio"], input[type="range"], progress) { accent-color: var(--ky-accent, #8fc2ff); }',
    ':where(select) { appearance: none; -webkit-appearance: none; box-sizing: border-box; min-height: 26px; padding: 3px 26px 3px 8px;' +
      ' border: 1px solid rgba(255, 255, 255, 0.16); border-radius: 6px; background: rgba(255, 255, 255, 0.06) ' +
      CHEVRON +
      ' no-repeat right 9px center / 10px 6px; color: inherit; font: inherit; cursor: pointer;' +
      ' transition: border-color 120ms ease, background-color 120ms ease; }',
    ':where(select):where(:hover) { border-color: rgba(255, 255, 255, 0.3); background-color: rgba(255, 255, 255, 0.09); }',
    ':where(select):where(:focus-visible) { outline: 2px solid var(--ky-accent, #8fc2ff); outline-offset: 1px; }',
    ':where(select):where(:disabled) { opacity: 0.5; cursor: default; }',
    ':where(select option, select optgroup) { background: var(--ky-panel, #0e1420); color: #fff; }',
    ':where(::-webkit-scrollbar) { width: 8px; height: 8px; }',
    ':where(::-webkit-scrollbar-track, ::-webkit-scrollbar-corner) { background: transparent; }',
    ':where(::-webkit-scrollbar-thumb) { min-height: 28px; border: 2px solid transparent; border-radius: 999px;' +
      ' background: rgba(255, 255, 255, 0.22); background-clip: padding-box; }',
    ':where(::-webkit-scrollbar-thumb:hover, ::-webkit-scrollbar-thumb:active) { background-color: rgba(255, 255, 255, 0.35); }',
  ].join('\n');

  function insertBaseStyle() {
    const style = document.createElement('style');
    style.textContent = BASE_STYLE;
    const parent = document.head || document.documentElement;
    if (parent) parent.insertBefore(style, parent.firstChild);
  }

  insertBaseStyle();

  // ---- the interface ----

  function widgetName() {
    try {
      return new URLSearchParams(window.location.search).get('name') || '';
    } catch (error) {
      return '';
    }
  }

  function orEmpty(value) {
    return value === undefined || value === null ? {} : value;
  }

  const ky = {
    on(event, fn) {
      if (typeof fn !== 'function') return;
      const name = String(event);
      if (!handlers.has(name)) handlers.set(name, []);
      handlers.get(name).push(fn);
    },
    storage: Object.freeze({
      get: (key) =>
        call('storage.get', [key]).then((reply) => {
          if (reply === undefined || reply === null) return null;
          return typeof reply === 'string' ? JSON.parse(reply) : reply;
        }),
      set: (key, value) => call('storage.set', [key, JSON.stringify(value)]),
    }),
    clockOffset: () => clockOffset,
    now: () => Date.now() + clockOffset,
    notify: (text) => call('notify', [String(text)]),
    log: (message) => call('log', [String(message)]),
    bossTimers: (server) => call('bossTimers', [Number(server)]),
    characterSheets: () => call('characterSheets', []),
    abyssSiege: (server) => call('abyssSiege', [Number(server)]),
    followBosses: (server, bosses) => call('bossTimers.follow', [Number(server), Array.isArray(bosses) ? bosses.map(String) : []]),
    watchFps: (on) => call('fps.watch', [on !== false]),
    screenshot: (rect) => call('screenshot', [orEmpty(rect)]),
    fpsAdmin: () => call('fps.admin', []),
    window: Object.freeze({
      show: () => call('window.show', []),
      hide: () => call('window.hide', []),
      fit: (height) => call('window.fit', [height === undefined ? null : height]),
    }),
    widgets: Object.freeze({
      open: (name, size) => call('widgets.open', [String(name), orEmpty(size)]),
      close: (name) => call('widgets.close', [String(name)]),
      send: (name, data) => call('widgets.send', [String(name), data]),
      lock: (locked) => call('widgets.lock', [Boolean(locked)]),
      locked: () => call('widgets.locked', []),
      where: (name) => call('widgets.where', [String(name)]),
      place: (name, at) => {
        const place = orEmpty(at);
        return call('widgets.place', [String(name), { x: Number(place.x), y: Number(place.y) }]);
      },
    }),
    widget: Object.freeze({
      name: widgetName(),
      drag: () => call('widget.drag', []),
      area: (rect) => call('widget.area', [orEmpty(rect)]),
      areas: (rects) => call('widget.areas', [Array.isArray(rects) ? rects : []]),
      post: (data) => call('widget.post', [data]),
    }),
    ready: () => call('ready', []),
  };

  Object.defineProperty(window, 'ky', { value: Object.freeze(ky), enumerable: true });
})();
