// The fights tab of the Battle History: the saved fights as a flat list that grows while it is
// scrolled, or in sections by dungeon or boss that build their rows when opened; each row with
// its badges, figures, class icons and actions (preview an upload, delete).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { textOf, hasText, hasClassIcon, applyFilters, sectionsOf, groupSummary, dungeonBosses, liveBadgeLeft, rowFacts, previewFigures, errorText } = ky.historyRules;
  const { element } = ky.lib;
  const { button, classIcon, foldingSection } = ky.historyElements;

  const FLAT_STEP = 30;
  const SECTION_ROWS = 5;
  const SCROLL_MARGIN_PX = 80;

  /**
   * The fights tab over the history panel's list.
   * @param {object} view the history view's parts: els, st (its state), look, ask(name, ...args),
   *   bridgeCall(name, ...args), openFight(id), showNote(message, isError),
   *   showEmpty(shown, message) and renderList()
   * @returns {{render: function(): void, classFights: function(): object[]}} render draws the tab
   *   into the emptied list; classFights answers the fights the class drop-down offers classes of
   */
  function create(view) {
    const { els, st, look, ask, bridgeCall, openFight, showNote, showEmpty, renderList } = view;

    function filters() {
      return {
        showTraining: st.showTraining,
        job: st.job,
        character: st.character,
        difficulty: st.difficulty,
        period: st.period,
        killsOnly: st.killsOnly,
        search: st.search,
        order: st.order,
      };
    }

    /** @returns {object[]} the fights every filter but the class leaves */
    function classFights() {
      return applyFilters(st.allFights, Object.assign(filters(), { job: '' }), { now: Date.now(), names: st.names, look });
    }

    function render() {
      st.shown = applyFilters(st.allFights, filters(), { now: Date.now(), names: st.names, look });
      if (st.shown.length === 0) {
        showEmpty(true);
        return;
      }
      if (st.viewMode === 'list') drawMoreRows();
      else renderGrouped();
    }

    // The flat list: 30 more rows, and 30 more while the list's end is within sight (a tall
    // window shows more than 30 without any scrolling).
    function drawMoreRows() {
      const now = Date.now();
      do {
        const end = Math.min(st.shown.length, st.drawn + FLAT_STEP);
        for (; st.drawn < end; st.drawn += 1) els.list.append(buildRow(st.shown[st.drawn], { leadsWithDate: false, now }));
      } while (st.drawn < st.shown.length && els.list.clientHeight > 0 && nearListEnd());
    }

    function nearListEnd() {
      const list = els.list;
      return list.scrollTop + list.clientHeight >= list.scrollHeight - SCROLL_MARGIN_PX;
    }

    els.list.addEventListener('scroll', () => {
      if (st.tab === 'fights' && st.viewMode === 'list' && st.drawn < st.shown.length && nearListEnd()) drawMoreRows();
    });

    function renderGrouped() {
      const mode = st.viewMode === 'grouped' ? 'grouped' : 'dungeon';
      const sections = sectionsOf(st.shown, mode, look);
      const toggle = button('historyExpandAll');
      const syncToggle = () => {
        const anyClosed = sections.some((section) => !st.openSections.has(section.name));
        toggle.textContent = anyClosed ? look.text('history.expandAll', 'Expand all') : look.text('history.collapseAll', 'Collapse all');
        return anyClosed;
      };
      toggle.addEventListener('click', () => {
        if (syncToggle()) for (const section of sections) st.openSections.add(section.name);
        else st.openSections.clear();
        renderList();
      });
      syncToggle();
      st.sectionToggle = syncToggle;
      els.list.append(toggle);
      const now = Date.now();
      for (const section of sections) els.list.append(buildSection(section, mode, now));
    }

    function countText(count) {
      return count === 1 ? look.text('history.fightCountOne', '1 fight') : look.text('history.fightCount', '{n} fights', { n: count });
    }
    function buildSection(section, mode, now) {
      const withBest = mode === 'dungeon' && !section.training && !section.openWorld;
      return foldingSection({
        className: 'historySection',
        name: section.name,
        extra: [element('span', 'historySectionSummary', groupSummary(section.fights, { withBest, now, look })), element('span', 'historySectionCount', countText(section.fights.length))],
        open: st.openSections,
        fill: (content) => fillSection(content, section, mode, now),
        onToggle: () => {
          if (st.sectionToggle) st.sectionToggle();
        },
      });
    }

    function fillSection(content, section, mode, now) {
      if (mode === 'grouped') {
        content.append(rowList(section.fights, true, now));
        return;
      }
      const { equal, bosses } = dungeonBosses(section.fights, look);
      if (bosses.length === 1) {
        content.append(rowList(section.fights, true, now));
        return;
      }
      const withBest = !section.training && !section.openWorld;
      for (const boss of bosses) {
        if (boss.fights.length === 1) {
          content.append(buildRow(boss.fights[0], { leadsWithDate: false, now }));
          continue;
        }
        const group = element('div', 'historyBossGroup');
        const head = element('div', 'historyBossHeader');
        head.append(element('span', 'historyBossName', boss.name));
        if (!equal && boss.finalBoss) head.append(element('span', 'historyBadge historyFinalBoss', look.text('history.finalBoss', 'Final boss')));
        head.append(element('span', 'historySectionSummary', countText(boss.fights.length) + ' · ' + groupSummary(boss.fights, { withBest, now, look })));
        group.append(head, rowList(boss.fights, true, now));
        content.append(group);
      }
    }

    // Rows of a section: the 5 newest, the rest behind "Show all {n}".
    function rowList(fights, leadsWithDate, now) {
      const box = element('div', 'historyRows');
      fights.slice(0, SECTION_ROWS).forEach((fight) => box.append(buildRow(fight, { leadsWithDate, now })));
      if (fights.length <= SECTION_ROWS) return box;
      const rest = element('div', 'historyMoreRows');
      rest.hidden = true;
      let restBuilt = false;
      const more = button('historyShowAll', look.text('history.showAll', 'Show all {n}', { n: fights.length }));
      more.addEventListener('click', () => {
        if (!restBuilt) {
          restBuilt = true;
          fights.slice(SECTION_ROWS).forEach((fight) => rest.append(buildRow(fight, { leadsWithDate, now })));
        }
        rest.hidden = !rest.hidden;
        more.textContent = rest.hidden ? look.text('history.showAll', 'Show all {n}', { n: fights.length }) : look.text('history.showFewer', 'Show fewer');
      });
      box.append(rest, more);
      return box;
    }

    function buildRow(fight, where) {
      const facts = rowFacts(fight, { leadsWithDate: where.leadsWithDate, now: where.now, names: st.names, pbIds: st.pbIds, look });
      const row = element('div', 'historyRow');
      if (hasText(fight.id)) row.dataset.id = fight.id;
      const main = element('div', 'historyRowMain');
      const name = element('div', 'historyRowName');
      name.append(element('span', 'historyRowTitle', facts.title));
      for (const badge of facts.badges) {
        const mark = element('span', 'historyBadge historyBadge-' + badge.kind, badge.text);
        if (badge.key) mark.dataset.key = badge.key;
        if (badge.title) mark.title = badge.title;
        name.append(mark);
        // The entry may stay live for good (a fight saved while it ran): the badge goes 60 s
        // after the fight's last activity even while the list stays as drawn.
        if (badge.kind === 'live') window.setTimeout(() => mark.remove(), liveBadgeLeft(fight, where.now));
      }
      const figures = element('div', 'historyRowFigures');
      for (const part of facts.figures) figures.append(element('span', 'historyFigure', part));
      main.append(name, figures);
      const icons = element('div', 'historyRowIcons');
      for (const job of facts.icons) {
        if (hasClassIcon(job)) icons.append(classIcon(job, look));
      }
      row.append(main, icons);
      if (facts.actions) row.append(rowActions(fight, row));
      row.addEventListener('click', () => {
        if (hasText(fight.id)) openFight(fight.id);
      });
      return row;
    }

    function rowActions(fight, row) {
      const actions = element('div', 'historyRowActions');
      const preview = button('historyPreviewBtn', look.text('history.previewUpload', 'Preview upload'));
      preview.title = look.text('history.previewUploadTip', 'Write what sharing this fight would upload. Nothing is sent.');
      preview.addEventListener('click', (event) => {
        event.stopPropagation();
        previewFight(fight, preview);
      });
      const remove = button('historyDeleteBtn', look.text('history.delete', 'Delete'));
      remove.addEventListener('click', (event) => {
        event.stopPropagation();
        deleteFight(fight, row);
      });
      actions.append(preview, remove);
      return actions;
    }

    function previewFight(fight, control) {
      if (control.disabled) return;
      control.disabled = true;
      showNote(look.text('history.previewWorking', 'Building the preview…'), false);
      ask('previewShare', textOf(fight.id))
        .then(
          (reply) => {
            const figures = previewFigures(reply);
            showNote(
              look.text('history.previewDone', 'Wrote {slice} KB ({sent} KB compressed — what an upload would send). Kept {kept} of {seen} packets, blinded {blinded} names. Nothing was uploaded. Saved to {dir}', figures),
              false
            );
            try {
              bridgeCall('openSharePreview');
            } catch (error) {
              // Opening the folder is a courtesy.
            }
          },
          (error) => showNote(errorText(error), true)
        )
        .then(() => {
          control.disabled = false;
        });
    }

    function deleteFight(fight, row) {
      try {
        bridgeCall('deleteFight', fight.id);
      } catch (error) {
        // The fight comes back with the next reading of the list.
      }
      st.allFights = st.allFights.filter((entry) => entry !== fight);
      if (st.viewMode !== 'list') {
        renderList();
        return;
      }
      const index = st.shown.indexOf(fight);
      if (index >= 0) {
        st.shown.splice(index, 1);
        if (index < st.drawn) st.drawn -= 1;
      }
      row.remove();
      if (st.shown.length === 0) showEmpty(true);
    }

    return { render, classFights };
  }

  ky.historyFightList = Object.freeze({ create });
})();
