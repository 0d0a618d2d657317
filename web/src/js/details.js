// The Details view: one fight's breakdown by target, player and skill, with its timeline. The
// controller (createDetailsUI) owns the selection and the loading; the sections below draw what
// it hands them. Every rule that needs no page elements is a function from values to values;
// the drawing code calls them.
//
// The sections reach the controller only through the `view` object it passes to each factory:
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

  // ==== Shared formats and lookups ====
  // owner: controller

  // ==== Skill table ====
  // owner: skill table
  // createSkillTable(root, view) -> {draw(figures, {limit}), layoutColumns(), columnSwitches(),
  //   clearMeasure(), sortRows(rows), foldDotRows(rows)}

  // ==== Party list, figures and window tools ====
  // owner: party
  // createPartySection({party, stats}, view) -> {drawParty({firstShow}), drawFigures({firstShow}),
  //   clear()}; createDetailsTools(headerTools, view) -> {chatResult(), closeMenus(), clear()}

  // ==== Fight timeline: zoom, axis, cursor, DPS chart and casts ====
  // owner: timeline
  // ftlZoom: the zoom maths, no page elements (published as window.ftlZoom)
  // createTimeline(root, view) -> {draw(), drawChart(), drawCasts(), resetToFit(), currentView(),
  //   metrics(), durationMs(), follow(ms), lanesElement(), toolbarSlot(), clear()}

  // ==== Buff and stagger feed ====
  // owner: buffs
  // createBuffFeed(view) -> {draw(), clear()}: picks each section's data and fetches the live
  //   fight's buffs (window.dpsData.getFightBuffs); the sections are window.buffTimeline and
  //   window.staggerPanel

  // ==== Controller ====
  // owner: controller
  // createDetailsUI(elements, callbacks): the view's controller

  // ==== Published ====
})();
