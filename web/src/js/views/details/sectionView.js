// The Details view's `view` object: the one way its sections (skill table, party list, tools,
// timeline, buff feed) reach the controller, handed to each section's maker:
//
//   view.state()              the controller's state (openedRowId, lastRow, lastDetails,
//                             lastUnfilteredDetails, detailsContext, detailsActors (Map id ->
//                             DetailsActorSummary), detailsTargets, selectedTargetId,
//                             selectedAttackerIds, selectedAttackerLabel, detailsMode,
//                             historyRecord, fightStartMs, fightBossName, fightDungeonId,
//                             fightMobCode, localPlayerId); read-only for the sections
//   view.text(key, fallback, vars)   a localised text
//   view.skillName(code)      the localised skill name, '' when none
//   view.npcName(id)          the localised NPC name, '' when none
//   view.actorName(id)        the actor name rule; view.actorClass(id) the actor class rule;
//   view.classColour(name)    the class colour rule ('' for none)
//   view.number(value)        the meter's grouped en-US number
//   view.selectPlayer(id, label)   a party-list click (id null: all players)
//   view.setMode(mode)        'dmg' or 'heal'
//   view.requestDraw(section) redraw one section on the next frame ('party', 'figures',
//                             'skills', 'chart', 'casts', 'buffs', 'stagger' or 'all')
//   view.staggerWindows()     the fight's stagger windows, null while unknown
//   view.timeline()           the timeline section (view, metrics, duration) for the others
//   view.skillTable()         the skill table section (its sort, for the casts lanes)
//   view.isFirstShow()        a staged first show is running; view.reducedMotion()
//   view.setting(key) / view.writeSetting(key, value)   the settings store (text values)
//   view.storage(key) / view.writeStorage(key, value)   page storage
//   view.log(line)            one line to the debug log
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { actorClassOf, actorNameOf, classColour, formatBattleTime, formatCompact, formatCount, formatPercent, formatTimelineTime, idOf, isNumber } = details.format;
  const { hostCall, i18nLookup, pageText, prefersReducedMotion, readStorage, writeStorageValue } = details.controllerRules;

  /**
   * @param {{st: object, cb: object, sections: object, callPart: function(string, string, ...*): *,
   *   isOpen: function(): boolean, isFirstShow: function(): boolean,
   *   requestDraw: function(string): void, selectPlayer: function(?number, string=): void,
   *   setMode: function(string): void, timelineMoved: function(): void}} hooks the controller's
   *   state, callbacks, sections and steps
   * @returns {object} the view object (see the file's head)
   */
  function createSectionView({ st, cb, sections, callPart, isOpen, isFirstShow, requestDraw, selectPlayer, setMode, timelineMoved }) {
    return {
      state() {
        st.localPlayerId = typeof cb.localPlayerId === 'function' ? idOf(cb.localPlayerId()) : null;
        return st;
      },
      text: pageText,
      skillName: (code) => String(i18nLookup('getSkillName', String(code), '') || ''),
      npcName: (id) => String(i18nLookup('getNpcName', id, '') || ''),
      actorName: (id) => actorNameOf(id, st.detailsActors),
      actorClass: (id) => actorClassOf(id, { actors: st.detailsActors, learnt: st.detectedJobByActorId, row: st.lastRow }),
      classColour,
      number(value) {
        if (typeof cb.number === 'function') return cb.number(value);
        return isNumber(value) ? value.toLocaleString('en-US') : '-';
      },
      formats: Object.freeze({ compact: formatCompact, count: formatCount, percent: formatPercent, battleTime: formatBattleTime, timelineTime: formatTimelineTime }),
      partyStat: () => (typeof cb.getPartyStat === 'function' ? cb.getPartyStat() : 'off'),
      worldBossTotal: (targets) => (window.core && typeof window.core.worldBossTotal === 'function' ? window.core.worldBossTotal(targets) : null),
      timelineMoved,
      selectPlayer,
      setMode,
      requestDraw,
      staggerWindows() {
        const fed = callPart('buffFeed', 'staggerWindows');
        if (Array.isArray(fed)) return fed;
        const record = st.historyRecord;
        return record && Array.isArray(record.stagger) ? record.stagger : null;
      },
      timeline: () => sections.timeline,
      skillTable: () => sections.skillTable,
      isFirstShow,
      reducedMotion: prefersReducedMotion,
      isOpen,
      setting(key) {
        const value = hostCall('getSetting', key);
        return typeof value === 'string' ? value : null;
      },
      writeSetting(key, value) {
        hostCall('setSetting', key, String(value));
      },
      storage: readStorage,
      writeStorage: writeStorageValue,
      log: (line) => hostCall('logToDebug', String(line)),
    };
  }

  details.sectionView = Object.freeze({ createSectionView });
})();
