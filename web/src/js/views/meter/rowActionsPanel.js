// The meter's row actions on the page: a row click's Details request and where it opens, the
// History view, the line copied for the game's chat, and a row's details figures.
(function () {
  'use strict';

  const ky = window.ky;
  const { finite, positive, isPlainObject, text, storedSetting } = ky.lib;
  const { chatLineFor, defaultDetailsOpenOptions, detailsFigures, detailsTime, getTargetLabel, meterChatResult, startTargetMode } = ky.meterRules;
  const { rowIdNumber } = ky.meterPanels.tools;

  const COPY_FLASH_MS = 1500;

  // The row list's facts of the last update, as a window without the meter has them: none.
  const NO_ROWS = Object.freeze({ keptRows: null, lastSnapshot: null, lastTargetId: null, lastTargetMode: null, lastTargetName: null, lastBattleTime: null, dungeonId: 0 });

  // The copy command of the page, for when the clipboard refuses: a hidden field holds the text.
  function copyThroughField(value) {
    const doc = window.document;
    const field = doc.createElement('textarea');
    field.className = 'chatCopyField';
    field.value = value;
    field.setAttribute('readonly', '');
    field.setAttribute('aria-hidden', 'true');
    doc.body.append(field);
    field.select();
    let copied = false;
    try {
      copied = doc.execCommand('copy') === true;
    } catch (error) {
      copied = false;
    }
    field.remove();
    return copied;
  }

  const methods = {
    /** @returns {{defaultTargetAll: boolean, defaultTargetId: ?number}} the Details view's selection for a row click */
    getDefaultDetailsOpenOptions() {
      const rows = this.meterRows();
      const mode = typeof rows.lastTargetMode === 'string' && rows.lastTargetMode !== '' ? rows.lastTargetMode : this.app.header ? this.app.header.targetMode : startTargetMode(null);
      return defaultDetailsOpenOptions({
        targetId: rows.lastTargetId,
        targetName: rows.lastTargetName,
        targetMode: mode,
        trainSelectionMode: storedSetting('dpsMeter.trainSelectionMode'),
      });
    },

    /**
     * Shows a Details request in its window; in a Details window, or when the window cannot be
     * asked, the fallback runs instead.
     * @param {object} request {kind: "row", ...}, {kind: "fight", fightId} or {kind: "history"}
     * @param {function(*): void} fallback gets the failure
     * @returns {Promise<boolean>} whether the request went to the window
     */
    openDetailsSurface(request, fallback) {
      const runFallback = (error) => {
        try {
          fallback(error);
        } catch (failure) {
          console.error('[Kyrdane] details fallback failed:', failure);
        }
        return false;
      };
      if (this.app.view === 'details') return Promise.resolve(runFallback(null));
      const bridge = window.hostBridge;
      let asked;
      try {
        if (!bridge || typeof bridge.requestDetailsView !== 'function') throw new Error('the page bridge cannot request a Details view');
        asked = Promise.resolve(bridge.requestDetailsView(request));
      } catch (error) {
        asked = Promise.reject(error);
      }
      return asked.then(
        () => true,
        (error) => {
          console.error('[Kyrdane] Details view request failed:', error);
          return runFallback(error);
        }
      );
    },

    openHistoryView() {
      return this.openDetailsSurface({ kind: 'history' }, () => {
        const ui = this.app.details.setUpHistoryUI();
        if (ui) ui.open();
      });
    },

    // The row list's facts of the last update.
    meterRows() {
      return this.app.rows || NO_ROWS;
    },

    /** @returns {?object} the player's result for the chat line, from the kept rows */
    meterChatResult() {
      const facts = this.meterRows();
      const rows = Array.isArray(facts.keptRows) ? facts.keptRows : [];
      return meterChatResult(rows, { target: this.chatTarget(), battleTimeMs: facts.lastBattleTime });
    },

    chatTarget() {
      const i18n = window.i18n || {};
      const lookup = (name, ...extra) => (typeof i18n[name] === 'function' ? (value) => i18n[name](value, ...extra) : null);
      const rows = this.meterRows();
      const snapshot = isPlainObject(rows.lastSnapshot) ? rows.lastSnapshot : {};
      return getTargetLabel(
        {
          targetId: rows.lastTargetId,
          targetName: rows.lastTargetName,
          targetMode: rows.lastTargetMode,
          dungeonId: rows.dungeonId,
          targetMobCode: snapshot.targetMobCode,
        },
        {
          identified: typeof this.app.userName === 'string' && this.app.userName !== '' && positive(this.app.localPlayerId),
          dungeonLabel: lookup('getDungeonLabel'),
          npcName: lookup('getNpcName', ''),
          npcLevel: lookup('getNpcLevel'),
          text,
        }
      );
    },

    chatLineFor(result) {
      return chatLineFor(result, text);
    },

    /**
     * @param {string} value
     * @returns {Promise<boolean>} whether it reached the clipboard (through the clipboard, else
     *   the page's copy command)
     */
    async copyText(value) {
      if (typeof value !== 'string' || value === '') return false;
      const clipboard = window.navigator && window.navigator.clipboard;
      if (clipboard && typeof clipboard.writeText === 'function') {
        try {
          await clipboard.writeText(value);
          return true;
        } catch (error) {
          // The page's copy command below.
        }
      }
      return copyThroughField(value);
    },

    flashCopied(button, copied) {
      if (!button) return;
      const running = this.copyFlashTimers.get(button);
      if (running !== undefined) window.clearTimeout(running);
      button.classList.remove('copied', 'copyFailed');
      button.classList.add(copied ? 'copied' : 'copyFailed');
      button.title = copied ? text('chatCopy.copied', "Copied: paste it into the game's chat") : text('chatCopy.nothing', 'Nothing to copy: no damage of yours in this fight');
      this.copyFlashTimers.set(
        button,
        window.setTimeout(() => {
          this.copyFlashTimers.delete(button);
          button.classList.remove('copied', 'copyFailed');
          button.title = text('chatCopy.title', "Copy your result for the game's chat");
        }, COPY_FLASH_MS)
      );
    },

    copyChatLine(button) {
      const line = this.chatLineFor(this.meterChatResult());
      return this.copyText(line).then((copied) => this.flashCopied(button, copied));
    },

    /**
     * The skill figures of one request as DetailsFigures: a saved fight's own details when one is
     * given, else one target's details from the core, else the meter's detail targets merged by
     * the bridge.
     * @param {object} row the page row the view was opened for (or null)
     * @param {{targetId?: ?number, attackerIds?: ?number[], maxSkills?: number,
     *   showSkillIcons?: boolean, summaryOnly?: boolean, totalTargetDamage?: ?number}} [options]
     *   attackerIds: the actors to keep (null: everyone); without the key the row's actor is
     *   asked for; summaryOnly: the 5 skills of most damage only
     * @param {?object} [savedFight] a saved fight's details reply (or a replay's cut of it), read
     *   instead of asking the core; none for the live fight
     * @returns {Promise<object>} the figures; a failed request rejects
     */
    async getDetails(row, options, savedFight) {
      const o = isPlainObject(options) ? options : {};
      const data = this.app.combatData;
      const summaryOnly = o.summaryOnly === true;
      const players = Array.isArray(o.attackerIds) ? o.attackerIds.filter(finite) : null;
      let reply;
      let coreFiltered = true;
      if (savedFight !== undefined && savedFight !== null) {
        reply = savedFight;
        coreFiltered = false;
      } else if (positive(o.targetId)) {
        const actorIds = players ? JSON.stringify(players) : '';
        if (data && typeof data.getTargetDetailsValue === 'function') {
          reply = await data.getTargetDetailsValue(o.targetId, actorIds);
          if (reply === undefined) throw new Error('skill details failed for target ' + o.targetId);
        } else {
          if (!data || typeof data.getTargetDetails !== 'function') throw new Error('the page bridge has no skill details');
          reply = await data.getTargetDetails(o.targetId, actorIds);
          if (reply === null || reply === undefined) throw new Error('skill details failed for target ' + o.targetId);
        }
      } else {
        if (!data || typeof data.getBattleDetail !== 'function') throw new Error('the page bridge has no skill details');
        // One actor is filtered by the core; several are filtered here from everyone's rows.
        let actor = rowIdNumber(row);
        if ('attackerIds' in o) actor = players && players.length === 1 ? players[0] : null;
        coreFiltered = !(players && players.length > 1);
        reply = await data.getBattleDetail(actor, { summaryOnly });
      }
      const i18n = window.i18n;
      return detailsFigures(reply, {
        players: players || undefined,
        coreFiltered,
        summaryOnly,
        maxSkills: o.maxSkills,
        totalTargetDamage: o.totalTargetDamage,
        rowContribution: isPlainObject(row) ? row.damageContribution : undefined,
        skillName: i18n && typeof i18n.getSkillName === 'function' ? (code) => i18n.getSkillName(code, '') : null,
        shortNumber: this.detailsShortNumber(),
        combatTimeText: finite(this.meterRows().lastBattleTime) ? detailsTime(this.meterRows().lastBattleTime) : '',
        text,
      });
    },

    /** @returns {function(number): string|undefined} the meter's short number form, when the meter script is there */
    detailsShortNumber() {
      const looks = window.meterRows;
      return looks ? (value) => looks.formatAbbreviatedNumber(value, { fixed: false }) : undefined;
    },
  };

  /**
   * The section of the page application `ctx.app`, with its own state; it reaches the other
   * sections through the application (`this.app.<section>`).
   * @param {{app: object}} ctx @returns {object}
   */
  function create(ctx) {
    const section = Object.create(methods);
    section.app = ctx.app;
    section.copyFlashTimers = new Map();
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.rowActions = Object.freeze({ create });
})();
