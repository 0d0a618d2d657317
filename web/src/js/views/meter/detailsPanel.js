// The meter's Details view on the page: its controller over the page's panel, the Details window
// mode, a saved fight opened from the History view, and the Details view's back button.
(function () {
  'use strict';

  const ky = window.ky;
  const { finite, positive, isPlainObject, storedSetting } = ky.lib;
  const { callBridge, partyStatSetting } = ky.meterPanels.tools;

  // Asks the bridge's combat data for a value; a missing or failing reader is no value.
  function callBridgeOf(target, name) {
    if (!target || typeof target[name] !== 'function') return null;
    try {
      return target[name]();
    } catch (error) {
      return null;
    }
  }

  const methods = {
    /** Makes the Details view's controller over the page's panel, once. */
    setUpDetailsPanel() {
      const makeDetails = window.ky && window.ky.details ? window.ky.details.createDetailsUI : undefined;
      if (this.detailsUI || typeof makeDetails !== 'function' || !window.document) return this.detailsUI || null;
      const panel = window.document.querySelector('.detailsPanel');
      if (!panel) return null;
      const looks = window.meterRows;
      this.detailsUI = makeDetails(
        { panel },
        {
          getDetails: (row, options, savedFight) => this.app.rowActions.getDetails(row, options, savedFight),
          getDetailsContext: () => callBridgeOf(window.dpsData, 'getDetailsContext'),
          getDungeonId: () => (this.app.rows && finite(this.app.rows.dungeonId) ? this.app.rows.dungeonId : 0),
          getPartyStat: () => this.partyStat(),
          onPinnedRowChange: (id) => {
            if (this.app.hoverCard) this.app.hoverCard.pinnedRowId = id === undefined ? null : id;
          },
          onBack: () => this.detailsBack(),
          number: (value) => (looks ? looks.formatDpsThousands(value, { round: false }) : String(value)),
          shortNumber: this.app.rowActions.detailsShortNumber(),
          localPlayerId: () => this.detailsLocalPlayerId(),
        }
      );
      const i18n = window.i18n;
      if (i18n && typeof i18n.onChange === 'function') i18n.onChange(() => this.detailsUI.updateLabels());
      return this.detailsUI;
    },

    // The meter's party figure; a window without the meter reads the stored one.
    partyStat() {
      const header = this.app.header;
      if (header) return typeof header.partyStat === 'string' ? header.partyStat : 'off';
      return partyStatSetting(storedSetting('dpsMeter.partyStat'));
    },

    // The party list and figures follow the meter's party-stat and parse choices.
    detailsChoiceChanged(which) {
      const ui = this.detailsUI;
      if (ui && ui.isOpen() && typeof ui[which] === 'function') ui[which]();
    },

    /** Starts this page as the live Details window or a saved fight's window. */
    enterDetailsWindowMode() {
      const ui = this.setUpDetailsPanel();
      if (ui) return ui.enterDetailsWindowMode();
      return Promise.resolve();
    },

    /**
     * Shows a saved fight in this page's Details view.
     * @param {object} record FightRecord
     */
    openHistoryFight(record) {
      const ui = this.setUpDetailsPanel();
      if (ui) ui.openHistoryFight(record);
    },

    /** Makes the history view over the page's panel, once; none in the settings view. */
    setUpHistoryUI() {
      if (this.app.historyUI || this.app.view === 'settings' || typeof window.createHistoryUI !== 'function') return this.app.historyUI || null;
      this.app.historyUI = window.createHistoryUI({ onOpenFight: (record) => this.openSavedFight(record) }) || null;
      return this.app.historyUI;
    },

    /**
     * A fight picked in the history list: its own fight window, else this page's Details panel.
     * @param {object} record FightRecord
     */
    openSavedFight(record) {
      const inPlace = () => {
        const history = this.app.historyUI;
        if (history && typeof history.close === 'function') history.close();
        this.openHistoryFight(record);
      };
      const id = isPlainObject(record) ? record.id : undefined;
      if (id === undefined || id === null || id === '') {
        inPlace();
        return Promise.resolve(false);
      }
      return this.app.rowActions.openDetailsSurface({ kind: 'fight', fightId: String(id) }, inPlace);
    },

    // The Details panel inside the meter, when the Details window cannot be reached.
    openDetailsInPlace(request) {
      const ui = this.setUpDetailsPanel();
      if (!ui) return;
      const r = isPlainObject(request) ? request : {};
      if (r.kind === 'history') return;
      ui.open(isPlainObject(r.row) ? r.row : null, { force: true, pin: true, defaultTargetAll: r.defaultTargetAll === true, defaultTargetId: r.defaultTargetId });
    },

    detailsLocalPlayerId() {
      if (positive(this.app.localPlayerId)) return this.app.localPlayerId;
      const snapshot = this.app.currentSnapshotText();
      if (snapshot === null) return null;
      try {
        const parsed = JSON.parse(snapshot);
        return isPlainObject(parsed) && positive(parsed.localPlayerId) ? parsed.localPlayerId : null;
      } catch (error) {
        return null;
      }
    },

    // The Details view's back button: the history list, in place in the meter window, else its
    // own window (in place when that fails outside a fight window); a fight window then closes.
    detailsBack() {
      const inPlace = () => {
        const ui = this.setUpHistoryUI();
        if (ui) ui.open();
      };
      if (this.app.view !== 'details') {
        inPlace();
        return Promise.resolve();
      }
      const label = String(callBridge('windowLabel') || '');
      const fight = label.startsWith('details-');
      let asked;
      try {
        asked = Promise.resolve(callBridge('requestDetailsView', { kind: 'history' }));
      } catch (error) {
        asked = Promise.reject(error);
      }
      return asked.then(
        () => {
          if (fight) callBridge('closeToolWindow');
        },
        (error) => {
          console.error('[Kyrdane] History window request failed:', error);
          if (!fight) inPlace();
          else callBridge('closeToolWindow');
        }
      );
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
    return section;
  }

  const panels = (ky.meterPanels = ky.meterPanels || {});
  panels.details = Object.freeze({ create });
})();
