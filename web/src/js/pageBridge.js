// The one way the views of index.html reach the core: window.hostBridge (host
// operations) and window.dpsData (combat data). It also settles which view the
// page is, keeps a synchronous settings cache, relays the core's events to the
// page application through its hub (hostBridge.on, by a fixed table of names)
// and polls the capture status.
(function () {
  'use strict';

  // The shell's page interface, read here and nowhere else.
  const shell = window.kyShell || null;

  const ky = window.ky;
  const isPositiveNumber = ky.lib.positive;
  const { isPlainObject, chooseView, readBuildFeatures, selectedTargets, mergeSkillDetails, hotkeyKeyName, buildHotkeyLabel } = ky.bridgeValues;
  const windowSizing = ky.windowSizing;
  const { showPageError } = ky.pageNotices;
  const captureNotice = ky.captureNotice;
  const VIEW_CLASSES = { details: 'detailsWindow', settings: 'settingsWindow', history: 'historyWindow' };
  const VIEW_PANELS = { details: ['.detailsPanel', 'open'], settings: ['.settingsPanel', 'isOpen'], history: ['.historyPanel', 'open'] };
  const STATUS_POLL_MS = 3000;
  const HISTORY_REFRESH_MS = 10000;
  const DEVICE_LIST_MAX_AGE_MS = 10000;
  const MAX_DETAIL_REQUESTS = 4;
  const NOT_IN_THIS_BUILD = 'not in this build';

  // ---- the shell ----

  function invoke(name, args) {
    if (!shell) return Promise.reject('the window shell is not available');
    try {
      return Promise.resolve(shell.invoke(name, args === undefined ? {} : args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function fire(name, args) {
    invoke(name, args).catch(() => {});
  }

  // The page application's handlers, by event; a handler that throws is reported once.
  const events = ky.bridgeHub.createEventHub((event, error) => console.error('[Kyrdane] ' + event + ' handler failed:', error));
  const { emit } = events;

  // A core event: its payload read once as the hub reads it, then the bridge's own step, which
  // hands it on with emit() where the page application should hear of it.
  function listen(event, step) {
    if (!shell) return;
    try {
      Promise.resolve(shell.listen(event, (message) => {
        try {
          const payload = ky.bridgeHub.readPayload(event, message && typeof message === 'object' ? message.payload : undefined);
          if (payload !== ky.bridgeHub.REFUSED) step(payload);
        } catch (error) {
          console.error('[Kyrdane] ' + event + ' handler failed:', error);
        }
      })).catch(() => {});
    } catch (error) {
      console.error('[Kyrdane] could not listen to ' + event + ':', error);
    }
  }

  // A core event the bridge only hands on.
  function relay(event) {
    listen(event, (payload) => emit(event, payload));
  }

  // The meter application's fields the bridge reads (its player name); null until it loaded.
  function meterApp() {
    const current = window._dpsApp;
    return current && typeof current === 'object' ? current : null;
  }

  // ---- the view ----

  const windowLabel = shell && shell.window ? shell.window.label : undefined;
  const view = chooseView(window.__KY_VIEW__, window.location ? window.location.search : '', windowLabel);
  window.KY_VIEW = view;
  const root = document.documentElement;
  if (VIEW_CLASSES[view] && root) root.classList.add(VIEW_CLASSES[view]);
  const inSettings = view === 'settings';

  // The start-up flags are maps by window label; a window is marked only by an exact true.
  function startupFlag(name) {
    const flags = window.__KY_WINDOW_STARTUP__;
    if (!isPlainObject(flags)) return false;
    const map = flags[name];
    return isPlainObject(map) && typeof windowLabel === 'string' && Object.prototype.hasOwnProperty.call(map, windowLabel) && map[windowLabel] === true;
  }
  const loadsHidden = startupFlag('loadsHidden');
  const reusesSettings = startupFlag('reusesSettings');

  // ---- build features ----

  window.kyBuild = { online: true, updater: true };

  function applyBuildClasses(build) {
    if (!root) return;
    root.classList.toggle('ky-offline', build.online === false);
    root.classList.toggle('ky-noparse', build.parse === false);
  }

  // ---- the settings cache ----

  const settingsCache = ky.settingsCache.create({ invoke, fire, emit });
  const { readSettings, settingsReady, getSetting, setSetting, clearAllSettings, onSettingChanged } = settingsCache;

  // ---- combat data ----

  let snapshotText = null;
  let snapshot = null;
  let snapshotHeard = false;
  // The snapshot last handed on to the page ("dps-update"), and its text.
  let handed = null;
  let handedText = null;
  let detailsContextText = null;
  let pingPayload;
  let captureStatusText = null;
  let appVersion = '';
  let lastDetailProblem = null;
  let captureSuspended = false;

  function keepSnapshot(payload) {
    if (!isPlainObject(payload)) return false;
    snapshot = payload;
    snapshotText = JSON.stringify(payload);
    return true;
  }

  // Keeps a snapshot and hands it on to the page ("dps-update") when its text is not the one
  // handed last: the bridge alone decides whether the snapshot changed. The core sends an
  // unchanged snapshot again every 2 s; the page drew that text already, so it wakes no step.
  function takeSnapshot(payload) {
    if (!keepSnapshot(payload)) return false;
    if (snapshotText !== handedText) {
      handed = payload;
      handedText = snapshotText;
      emit('dps-update', payload);
    }
    return true;
  }

  // The page application's subscription to an event. A handler of "dps-update" gets the
  // snapshot handed on before it listened at once: the start-up snapshot can come before the
  // page application does.
  function subscribe(event, handler) {
    const off = events.on(event, handler);
    if (event === 'dps-update' && handed !== null) {
      try {
        handler(handed);
      } catch (error) {
        console.error('[Kyrdane] ' + event + ' handler failed:', error);
      }
    }
    return off;
  }

  function forgetSnapshot() {
    snapshot = null;
    snapshotText = null;
    handed = null;
    handedText = null;
    emit('combat-reset');
  }

  function noteDetailProblem(problem) {
    if (problem === lastDetailProblem) return;
    lastDetailProblem = problem;
    fire('log_from_ui', { message: 'Skill details: ' + problem });
  }

  function parseActorIds(actorIdsJson) {
    if (actorIdsJson === null || actorIdsJson === undefined) return null;
    let list = actorIdsJson;
    if (typeof actorIdsJson === 'string') {
      try {
        list = JSON.parse(actorIdsJson);
      } catch (error) {
        return null;
      }
    }
    return Array.isArray(list) ? list.map(Number).filter(Number.isFinite) : null;
  }

  async function getBattleDetail(actorId, options) {
    const summaryOnly = !!(options && options.summaryOnly);
    const current = snapshot;
    const targets = selectedTargets(current);
    if (targets.length === 0) {
      const rows = current && isPlainObject(current.map) ? Object.keys(current.map).length : 0;
      const mode = current && typeof current.targetMode === 'string' ? current.targetMode : 'unknown';
      noteDetailProblem('no selected target (mode=' + mode + ', rows=' + rows + ')');
      return null;
    }
    const actorIds = isPositiveNumber(actorId) ? [actorId] : null;
    const replies = new Array(targets.length);
    let next = 0;
    let failed = false;
    async function worker() {
      while (!failed && next < targets.length) {
        const index = next;
        next += 1;
        try {
          replies[index] = await invoke('get_skill_details', { targetId: targets[index], actorIds, summaryOnly });
        } catch (error) {
          // The first failure ends the call; the other workers take no new target.
          failed = true;
          throw error;
        }
      }
    }
    const workers = [];
    for (let count = 0; count < Math.min(MAX_DETAIL_REQUESTS, targets.length); count += 1) workers.push(worker());
    await Promise.all(workers);

    const result = targets.length === 1 ? replies[0] : mergeSkillDetails(replies, current.battleTime);
    if (!isPlainObject(result) || !Array.isArray(result.skills) || result.skills.length === 0) {
      noteDetailProblem('empty response for targets=' + targets.join(','));
    } else {
      lastDetailProblem = null;
    }
    return summaryOnly ? result : JSON.stringify(result);
  }

  // get_skill_details for one target: {reply} (null for no reply), or null after a failure.
  function targetDetails(targetId, actorIdsJson) {
    return invoke('get_skill_details', { targetId: Number(targetId), actorIds: parseActorIds(actorIdsJson) }).then(
      (reply) => ({ reply: reply === undefined ? null : reply }),
      (error) => {
        console.error('[Kyrdane] getTargetDetails error:', error);
        return null;
      },
    );
  }

  window.dpsData = {
    getDpsData: () => snapshotText,
    getDetailsContext() {
      const previous = detailsContextText;
      invoke('get_details_context').then((reply) => {
        detailsContextText = JSON.stringify(reply === undefined ? null : reply);
      }, () => {});
      return previous;
    },
    getTargetDetails(targetId, actorIdsJson) {
      return targetDetails(targetId, actorIdsJson).then((got) => (got ? JSON.stringify(got.reply) : null));
    },
    // The same reply as a value, for the page's own figures: a long fight's reply is megabytes,
    // and writing it out as text to read it straight back cost more than the figures themselves.
    // Undefined on failure.
    getTargetDetailsValue(targetId, actorIdsJson) {
      return targetDetails(targetId, actorIdsJson).then((got) => (got ? got.reply : undefined));
    },
    getFightBuffs(targetId) {
      return invoke('get_fight_buffs', { targetId: Number(targetId), targetIds: selectedTargets(snapshot) }).then(
        (reply) => (isPlainObject(reply) ? reply : null),
        (error) => {
          console.error('[Kyrdane] getFightBuffs error:', error);
          return null;
        },
      );
    },
    getBattleDetail,
    getVersion: () => appVersion,
  };

  // ---- host operations ----

  let devices = null;
  let devicesAt = -Infinity;
  let devicesInFlight = null;
  let accountInFlight = null;
  let historyText = '[]';
  let aionTitle = null;
  let defaultScreenshotFolder = '';
  // Skill icons by key, as the disk cache answered them (null: not there).
  const iconCache = Object.create(null);

  function loadAvailableDevices() {
    if (devicesInFlight) return devicesInFlight;
    devicesInFlight = invoke('get_available_devices').then((reply) => {
      devicesInFlight = null;
      if (Array.isArray(reply)) {
        devices = reply;
        devicesAt = Date.now();
      }
      return Array.isArray(reply) ? reply : devices || [];
    }, (error) => {
      devicesInFlight = null;
      throw error;
    });
    return devicesInFlight;
  }

  function refreshFightHistory() {
    return invoke('get_fight_history').then((reply) => {
      historyText = JSON.stringify(reply === undefined ? null : reply);
      return true;
    }, () => false);
  }

  function characterName() {
    const current = meterApp();
    for (const field of ['userName', 'USER_NAME']) {
      if (current && typeof current[field] === 'string' && current[field].trim()) return current[field].trim();
    }
    const input = document.querySelector ? document.querySelector('.characterNameInput') : null;
    return input && typeof input.value === 'string' ? input.value.trim() : '';
  }

  function bindLocalNickname(actorId, nickname) {
    if (!isPositiveNumber(actorId) || typeof nickname !== 'string' || !nickname) return;
    fire('bind_local_nickname', { actorId, nickname });
  }

  function bindLocalActorId(actorId, manual) {
    if (!isPositiveNumber(actorId)) return;
    fire('bind_local_actor_id', { actorId, manual: !!manual });
    const name = characterName();
    if (name) bindLocalNickname(actorId, name);
    invoke('get_dps_snapshot').then(takeSnapshot, () => {});
  }

  function captureScreenshot(options) {
    const value = isPlainObject(options) ? options : {};
    const scale = Number(value.scale) || Number(window.devicePixelRatio) || 1;
    return invoke('capture_screenshot', {
      x: Number(value.x) || 0,
      y: Number(value.y) || 0,
      width: Number(value.width) || 0,
      height: Number(value.height) || 0,
      scale,
      includeMeter: !!value.includeMeter,
      saveFile: !!value.saveFile,
      folder: value.folder ? String(value.folder) : null,
      filename: value.filename ? String(value.filename) : null,
    }).catch(() => ({ clipboard: false, file: null }));
  }

  const HOTKEYS = [
    ['HotKey', 'dpsMeter.hotkey', 'Ctrl+Alt+R'],
    ['ToggleWindowHotKey', 'dpsMeter.toggleWindowHotkey', 'Ctrl+Alt+Up'],
    ['LockHotKey', 'dpsMeter.lockHotkey', 'Ctrl+Alt+L'],
    ['PluginWindowsHotKey', 'dpsMeter.pluginWindowsHotkey', ''],
    ['LayoutHotKey', 'dpsMeter.layoutHotkey', ''],
  ];

  function currentHotkey(key, fallback) {
    const value = getSetting(key);
    return value === null ? fallback : value;
  }

  function setHotkeySetting(key) {
    return (mods, vk) => {
      const label = buildHotkeyLabel(mods, vk);
      if (label !== null) setSetting(key, label);
    };
  }

  function readResource(path) {
    const text = String(path);
    // A file the store lacks is answered with index.html; that page is never the
    // resource asked for, so the next place is tried.
    const asksForPage = /\.html?$/i.test(text.split('?')[0]);
    for (const candidate of [text, '/src/data' + text, '/src' + text]) {
      try {
        const request = new XMLHttpRequest();
        request.open('GET', candidate, false);
        request.send(null);
        const type = String(request.getResponseHeader('Content-Type') || '');
        if (request.status === 200 && request.responseText && (asksForPage || !/^text\/html/i.test(type))) return request.responseText;
      } catch (error) {
        // Unreadable here: try the next place.
      }
    }
    return null;
  }

  function readCachedIconAsync(key) {
    const name = String(key);
    if (name in iconCache) return Promise.resolve(iconCache[name]);
    return invoke('read_cached_icon', { key: name }).then((reply) => {
      const data = reply === undefined ? null : reply;
      iconCache[name] = data;
      return data;
    }, () => {
      iconCache[name] = null;
      return null;
    });
  }

  function fetchUrlAsync(url, callbackId) {
    const answer = (text) => {
      if (typeof window._fetchUrlCallback === 'function') window._fetchUrlCallback(callbackId, text);
    };
    if (window.kyBuild.online === false) {
      answer(JSON.stringify({ error: NOT_IN_THIS_BUILD }));
      return;
    }
    const address = String(url) + (String(url).indexOf('?') >= 0 ? '&' : '?') + '_t=' + Date.now();
    Promise.resolve()
      .then(() => fetch(address, { cache: 'no-store' }))
      .then((response) => response.text())
      .then(answer, () => answer(JSON.stringify({ error: 'fetch failed' })));
  }

  function accountStatus() {
    if (accountInFlight) return accountInFlight;
    accountInFlight = invoke('account_status').finally(() => {
      accountInFlight = null;
    });
    return accountInFlight;
  }

  const hostBridge = {
    listMonitors: () => invoke('list_monitors').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    openDetailsWindow: (monitorIndex) => invoke('open_details_window', { monitorIndex: Number(monitorIndex) || 0 }),
    closeDetailsWindow: () => invoke('close_details_window').catch(() => {}),
    requestDetailsView: (payload) => invoke('request_details_view', { payload: payload || {} }),
    takePendingDetailsRequest: () => invoke('take_pending_details_request').catch(() => null),
    closeToolWindow: () => invoke('close_tool_window').catch(() => {}),
    // The core places and reveals the window; the page asks the shell for nothing.
    detailsWindowReady: () => invoke('details_window_ready'),
    // The Details view's own events ("details-request", "details-placed"): the promise settles
    // once the listener is registered (true) or could not be (false).
    listenEvent(event, handler) {
      if (!shell || typeof handler !== 'function') return Promise.resolve(false);
      return new Promise((resolve) => {
        try {
          Promise.resolve(shell.listen(String(event), (message) => {
            try {
              handler(message && typeof message === 'object' ? message.payload : undefined);
            } catch (error) {
              console.error('[Kyrdane] ' + event + ' handler failed:', error);
            }
          })).then(() => resolve(true), () => resolve(false));
        } catch (error) {
          resolve(false);
        }
      });
    },
    windowLabel: () => (typeof windowLabel === 'string' ? windowLabel : ''),
    openSettingsWindow: () => invoke('open_settings_window'),
    closeSettingsWindow: () => invoke('close_settings_window'),
    toolWindowReady: (label) => invoke('tool_window_ready', { label: String(label) }),
    takeSettingsSection: () => invoke('take_settings_section'),
    // The meter window is visible from its creation, so there is nothing to tell.
    notifyUiReady: () => Promise.resolve(),

    getSetting,
    setSetting,
    clearAllSettings,

    resetDps() {
      fire('reset_combat');
      forgetSnapshot();
    },
    restartTargetSelection() {
      fire('reset_combat');
      forgetSnapshot();
    },
    setTargetSelection: (mode) => fire('set_target_mode', { mode }),
    setCharacterName: (name, manual) => fire('set_character_name', { name, manual: !!manual }),
    bindLocalActorId,
    setLocalPlayerId: (actorId) => bindLocalActorId(actorId, false),
    bindLocalNickname,
    setFpPin: (on) => fire('fp_pin_show', { on: !!on }),
    dockToggle: () => invoke('dock_toggle'),
    pluginPendingUpdates: () => invoke('plugin_pending_updates').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    offerPluginUpdates: () => invoke('plugin_offer_updates'),
    editLayout: () => invoke('layout_edit_start'),
    exitApp: () => fire('quit_app'),
    openBrowser: (url) => fire('open_url', { url: String(url) }),

    getPingMs: () => pingPayload,
    getConnectionInfo: () => captureStatusText,
    getAvailableDevices() {
      if (devices === null || Date.now() - devicesAt > DEVICE_LIST_MAX_AGE_MS) loadAvailableDevices().catch(() => {});
      return devices === null ? '[]' : JSON.stringify(devices);
    },
    loadAvailableDevices,
    setManualDevice: (device) => fire('set_manual_device', { device: device ? String(device) : '' }),
    resetAutoDetection: () => fire('reset_auto_detection'),

    captureScreenshot,
    captureScreenshotToClipboard(x, y, width, height, scale) {
      captureScreenshot({ x, y, width, height, scale });
      return true;
    },
    chooseScreenshotFolder: (current) => invoke('choose_screenshot_folder', { current: current || null }).then((reply) => (typeof reply === 'string' && reply ? reply : null), () => null),
    getDefaultScreenshotFolder: () => defaultScreenshotFolder,

    restoreDefaultHotkeys() {
      for (const [, key, fallback] of HOTKEYS) setSetting(key, fallback);
    },
    openDesktopShortcuts: () => invoke('open_desktop_shortcuts'),
    getPluginHotkeys: () => invoke('plugin_hotkeys').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    setPluginHotkey: (plugin, id, key) => invoke('plugin_hotkey_set', { plugin, id, key }),
    resetPluginHotkeys: () => invoke('plugin_hotkeys_reset').then((reply) => (Array.isArray(reply) ? reply : []), () => []),
    getHotkeyStatus: () => invoke('get_hotkey_status').then((reply) => (isPlainObject(reply) ? reply : {}), () => ({})),
    hotkeyKeyName,
    _buildHotkeyLabel: buildHotkeyLabel,

    overlayLockSupported: () => invoke('overlay_lock_supported').then((reply) => reply === true, () => false),
    pointerInWindow: () =>
      invoke('pointer_in_window').then((reply) => {
        if (!Array.isArray(reply) || reply.length !== 2 || !reply.every((part) => typeof part === 'number' && Number.isFinite(part))) return null;
        const ratio = Number(window.devicePixelRatio) || 1;
        return { x: reply[0] / ratio, y: reply[1] / ratio };
      }, () => null),
    setOverlayLocked: (locked) => fire('set_overlay_locked', { locked: !!locked }),
    setOverlayCardOpen: (open) => fire('set_overlay_card_open', { open: !!open }),
    setLockButtonRect: (x, y, width, height, scale) => fire('set_lock_button_rect', { x, y, width, height, scale }),
    setLockButtonRects: (rects, scale) => fire('set_lock_button_rects', { rects, scale }),
    isCaptureSuspended: () => captureSuspended,
    suspendCapture(suspended) {
      captureSuspended = !!suspended;
      fire('suspend_capture', { suspended: captureSuspended });
    },
    setAutoHideMeter: (enabled) => fire('update_settings', { key: 'dpsMeter.autoHideMeter', value: enabled ? 'true' : 'false' }),
    // The page puts the switch back when the core refuses.
    setSaveRawPackets: (enabled) => invoke('set_packet_logging', { enabled: !!enabled }),
    setDebugLoggingEnabled: (enabled) => fire('set_debug_logging', { enabled: !!enabled }),
    setRunAsAdmin: (enabled) => invoke('set_run_as_admin', { enabled: !!enabled }),
    meterShown: () => invoke('meter_shown'),
    setMeterShown: (shown) => invoke('set_meter_shown', { shown: !!shown }),
    isAdmin: () => invoke('is_admin'),
    getAion2WindowTitle: () => aionTitle,

    getFightHistory() {
      refreshFightHistory();
      return historyText;
    },
    refreshFightHistory,
    getPersonalBests: () => invoke('get_personal_bests').catch(() => []),
    getFightDetails: (id) => invoke('load_fight', { id }).then((reply) => JSON.stringify(reply === undefined ? null : reply), () => null),
    deleteFight(id) {
      fire('delete_fight', { id });
      return true;
    },
    previewShare: (id) => invoke('preview_share', { fightId: id }),
    openSharePreview: () => fire('open_share_preview'),
    uploadFight: (id) => invoke('upload_fight', { fightId: id }),
    shareStatus: () => invoke('share_status').catch(() => ({})),

    readResource,
    readCachedIcon(key) {
      const name = String(key);
      if (name in iconCache) return iconCache[name];
      readCachedIconAsync(name);
      return null;
    },
    readCachedIconAsync,
    writeCachedIcon(key, data) {
      if (!key || !data) return;
      iconCache[String(key)] = data;
      fire('write_cached_icon', { key: String(key), data });
    },
    logToDebug: (message) => fire('log_from_ui', { message: String(message) }),
    fetchUrlAsync,

    accountStatus,
    accountStatusCached: () => invoke('account_status_cached').then((reply) => (reply === null || reply === undefined ? null : { who: reply })),
    guestStatus: () => invoke('guest_status'),
    guestClaimCode: () => invoke('guest_claim_code'),
    backupStatus: () => invoke('backup_status'),
    backupNow: () => invoke('backup_now'),
    backupRestore: (id) => invoke('backup_restore', { id }),
    backupDelete: () => invoke('backup_delete'),
    partyNames: (enabled) => invoke('account_party_names', { enabled: typeof enabled === 'boolean' ? enabled : null }),
    discordActivityAvailable: () => invoke('discord_activity_available'),
    streamOverlayStatus: () => invoke('stream_overlay_status'),
    streamOverlayConfigure: (enabled, port) => invoke('stream_overlay_configure', { enabled: !!enabled, port: Number(port) || 0 }),
    streamOverlayNewKey: () => invoke('stream_overlay_new_key'),
    streamOverlayLook: (look) => invoke('stream_overlay_look', { look }),
    accountBeginLink: () => invoke('account_begin_link'),
    accountSignOut: () => invoke('account_sign_out'),
    sendLogsToDev: () => invoke('send_logs_to_dev'),
    sendFeedback: (message, contact) => invoke('send_feedback', { message: String(message), contact: typeof contact === 'string' ? contact : null }),

    // The native drags and the resize handle do this work on this platform.
    moveWindow() {},
    setAllTargetsWindowMs() {},
    setTrainSelectionMode() {},
    setBossLogsEnabled() {},
    logDebug() {},
    growResizeViewport() {},
    // The meter window's sizing and drag rules as values, for the sizing and the press handlers.
    windowSizing,
    updateOverlaySize: () => meterWindow.updateOverlaySize(),
    // The page application's handlers of the bridge's events; a name outside the table throws.
    on: subscribe,
    // The operation above of a name, for callers that pick one: a name not among them throws.
    commandOf: ky.bridgeHub.commandLookup(() => hostBridge),
    isRunningFromIde: () => false,
    getParsingBacklog: () => 0,
    getLastParsedAtMs: () => 0,
  };
  for (const [name, key, fallback] of HOTKEYS) {
    hostBridge['getCurrent' + name] = () => currentHotkey(key, fallback);
    hostBridge['set' + name.replace(/HotKey$/, 'Hotkey')] = setHotkeySetting(key);
  }
  window.hostBridge = hostBridge;

  // ---- the meter window's size and the native drags ----

  const meterWindow = ky.meterWindow.create({ view, invoke, fire, emit });

  // ---- tool windows: their panel, and the error bar even when the page application fails ----

  function onParsed(task) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', task, { once: true });
    else task();
  }

  if (view !== 'main') {
    window.addEventListener('error', showPageError);
    onParsed(() => {
      const [selector, className] = VIEW_PANELS[view];
      const panel = document.querySelector(selector);
      if (panel) panel.classList.add(className);
    });
  }

  // ---- status polling ----

  let settingsActive = !loadsHidden;
  let lifecycle = 0;
  let pollTimer = null;

  function pollStatus() {
    const title = invoke('get_aion2_window_title').then((reply) => {
      aionTitle = typeof reply === 'string' ? reply : null;
    }, () => {
      aionTitle = null;
    }).then(() => emit('title-read'));
    const status = invoke('get_capture_status').then((reply) => {
      captureStatusText = JSON.stringify(reply === undefined ? null : reply);
    }, () => {});
    if (inSettings) {
      Promise.all([title, status]).then(() => {
        if (settingsActive) emit('status-read');
      });
    }
  }

  function startPolling() {
    if (pollTimer !== null) return;
    pollStatus();
    pollTimer = setInterval(pollStatus, STATUS_POLL_MS);
  }

  function stopPolling() {
    if (pollTimer === null) return;
    clearInterval(pollTimer);
    pollTimer = null;
  }

  function onSettingsHidden() {
    lifecycle += 1;
    emit('settings-hidden');
    if (!settingsActive) return;
    settingsActive = false;
    stopPolling();
    const focused = document.activeElement;
    if (focused && typeof focused.blur === 'function') focused.blur();
    emit('settings-idle');
    for (const menu of Array.from(document.querySelectorAll('.settingsDropdownMenu.isOpen'))) menu.classList.remove('isOpen');
  }

  function onSettingsShown() {
    if (inSettings) lifecycle += 1;
    emit('settings-shown');
    if (inSettings && !settingsActive) {
      settingsActive = true;
      if (reusesSettings) {
        readSettings();
        window.kySettingsReady = settingsReady();
      }
      startPolling();
    }
  }

  // The meter says that it may not capture and why, read afresh from the capture status, and
  // offers the step that allows capture (the same as Settings' switch). The tool windows leave
  // it to the meter.
  function onNpcapMissing() {
    if (view !== 'main') return;
    onParsed(() => {
      invoke('get_capture_status')
        .then((status) => {
          captureStatusText = JSON.stringify(status === undefined ? null : status);
          return status;
        }, () => null)
        .then((status) => {
          captureNotice.show({
            notice: captureNotice.noticeFor(status),
            text: ky.lib.text,
            allowCapture: () => invoke('set_run_as_admin', { enabled: true }),
          });
        });
    });
  }

  // ---- start-up, in the order the core expects the requests ----

  const buildReply = invoke('build_features').then(readBuildFeatures, () => null);
  window.kyBuildReady = buildReply.then((build) => {
    if (build) {
      window.kyBuild = build;
      applyBuildClasses(build);
    }
    return window.kyBuild;
  });

  invoke('is_capture_suspended').then((reply) => {
    captureSuspended = reply === true;
  }, () => {});
  invoke('get_app_version').then((reply) => {
    if (typeof reply === 'string') appVersion = reply;
  }, () => {});
  readSettings();
  window.kySettingsReady = settingsReady();

  if (!inSettings) {
    listen('dps-update', (payload) => {
      if (takeSnapshot(payload)) snapshotHeard = true;
    });
    invoke('get_dps_snapshot').then((reply) => {
      if (!snapshotHeard) takeSnapshot(reply);
    }, () => {});
    relay('odyle-energy');
    relay('flight-power');
    relay('ping-jitter');
    listen('ping-update', (payload) => {
      pingPayload = payload;
      emit('ping-update', payload);
    });
    relay('layout-editing');
    relay('plugin-updates');
  }
  listen('setting-changed', onSettingChanged);
  listen('settings-shown', onSettingsShown);
  relay('hotkey-status');
  relay('overlay-lock-changed');
  listen('npcap-missing', onNpcapMissing);
  listen('combat-reset', forgetSnapshot);
  meterWindow.bindWindowPresses();
  if (view === 'main') {
    listen('force-resize', meterWindow.forceResize);
    onParsed(meterWindow.watchMeterSize);
  }
  if (inSettings) window.addEventListener('settings-hidden', onSettingsHidden);

  if (!inSettings || settingsActive) startPolling();

  if (!inSettings) {
    loadAvailableDevices().catch(() => {});
    refreshFightHistory();
    invoke('default_screenshot_folder').then((reply) => {
      if (typeof reply !== 'string') return;
      defaultScreenshotFolder = reply;
      emit('screenshot-folder', reply);
    }, () => {});
    setInterval(refreshFightHistory, HISTORY_REFRESH_MS);
  }

  invoke('debug_status').then((reply) => {
    console.log('[Kyrdane] Debug status:', JSON.stringify(reply === undefined ? null : reply));
    if (isPlainObject(reply) && reply.isAdmin === false) console.warn('[Kyrdane] NOT RUNNING AS ADMIN — packet capture will not work!');
  }, () => {});
})();
