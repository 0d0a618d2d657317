// The personal bests tab of the Battle History: a section per dungeon whose rows (each boss's
// fastest kill, the player's best and the party's best) are built when it opens; a best opens
// its fight.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { num, textOf, hasText, hasClassIcon, formatDuration, formatDamage, formatShortDate } = ky.historyRules;
  const { bestRows, bestSections, bestLayout, bestSectionSummary, killText, countsLine } = ky.historyBestsRules;
  const { element } = ky.lib;
  const { button, classIcon, foldingSection } = ky.historyElements;

  /**
   * The bests tab over the history panel's list.
   * @param {object} view the history view's parts: els, st (its state), look, openFight(id),
   *   showNote(message, isError) and showEmpty(shown, message)
   * @returns {{render: function(): void}} render draws the tab into the emptied list
   */
  function create(view) {
    const { els, st, look, openFight, showNote, showEmpty } = view;

    function renderBests() {
      const rows = bestRows(st.bests, st.allFights, { character: st.character, difficulty: st.difficulty, job: st.job, search: st.search }, look);
      if (rows.length === 0) {
        showEmpty(true, look.text('history.noBests', 'No dungeon kills yet.'));
        return;
      }
      const head = element('div', 'historyBestHead');
      head.append(
        element('span', 'historyBestHeadName', look.text('history.encounter', 'Encounter')),
        element('span', 'historyBestHeadCell', look.text('history.fastestKill', 'Fastest kill')),
        element('span', 'historyBestHeadCell', look.text('history.yourBest', 'Your best DPS')),
        element('span', 'historyBestHeadCell', look.text('history.partyBest', 'Party best'))
      );
      els.list.append(head);
      for (const section of bestSections(rows, st.bestsSort, look)) els.list.append(buildBestSection(section));
    }

    function buildBestSection(section) {
      const layout = bestLayout(section.rows, look);
      const kills = section.rows.reduce((sum, row) => sum + row.counts.kills + row.counts.unconfirmed, 0);
      return foldingSection({
        className: 'historySection historyBestSection',
        name: section.title,
        extra: [element('span', 'historySectionSummary', bestSectionSummary(layout, look)), element('span', 'historySectionCount', killText(kills, look))],
        open: st.openBestSections,
        fill(content) {
          for (const leader of layout.lead) content.append(...leaderRows(leader));
          if (layout.otherBosses.length > 0) {
            content.append(fold(look.text('history.otherBosses', 'Other bosses ({n})', { n: layout.otherBosses.length }), () => layout.otherBosses.flatMap(leaderRows)));
          }
        },
      });
    }

    function leaderRows(leader) {
      const rows = [buildBestRow(leader.row)];
      if (leader.otherLevels.length > 0) rows.push(fold(look.text('history.otherLevels', 'Other levels ({n})', { n: leader.otherLevels.length }), () => leader.otherLevels.map(buildBestRow)));
      return rows;
    }

    // A button that opens the rows it folds and reads "Show fewer" while they show.
    function fold(label, makeRows) {
      const box = element('div', 'historyFold');
      const rows = element('div', 'historyFoldRows');
      rows.hidden = true;
      let built = false;
      const control = button('historyFoldBtn', label);
      control.addEventListener('click', () => {
        if (!built) {
          built = true;
          rows.append(...makeRows());
        }
        rows.hidden = !rows.hidden;
        control.textContent = rows.hidden ? label : look.text('history.showFewer', 'Show fewer');
      });
      box.append(control, rows);
      return box;
    }

    function buildBestRow(row) {
      const everyone = !hasText(st.character);
      const line = element('div', 'historyBestRow');
      const name = element('div', 'historyBestName');
      const title = element('div', 'historyBestTitle');
      title.append(element('span', 'historyRowTitle', row.bossName !== '' ? row.bossName : '#' + row.mobCode));
      const level = look.npcLevel(row.mobCode);
      if (level !== '') title.append(element('span', 'historyBadge historyBadge-difficulty', level));
      name.append(title, element('div', 'historyBestCounts', countsLine(row.counts, look)));
      line.append(name, bestCell(row.fastest, 'fastest', everyone), bestCell(row.myDps, 'myDps', everyone), bestCell(row.partyDps, 'partyDps', false));
      return line;
    }

    function bestCell(slot, kind, withCharacter) {
      const cell = button('historyBestCell');
      if (!slot) {
        cell.disabled = true;
        cell.textContent = '–';
        return cell;
      }
      const confirmed = slot.confirmed === true;
      const figure = kind === 'fastest' ? formatDuration(slot.value) : formatDamage(num(slot.value));
      cell.append(element('span', 'historyBestFigure', figure + (confirmed ? '' : '?')));
      const under = element('span', 'historyBestUnder');
      if (kind === 'myDps') {
        if (hasText(slot.job) && hasClassIcon(slot.job)) under.append(classIcon(slot.job, look));
      } else {
        under.textContent = formatShortDate(slot.atMs, look.language());
      }
      cell.append(under);
      if (withCharacter && hasText(slot.character)) cell.append(element('span', 'historyBestWho', slot.character));
      cell.title = confirmed ? look.text('history.openBest', 'Open this fight') : look.text('history.unconfirmedTip', "The kill wasn't recorded (a fight from before 2.0.87): judged from the damage dealt.");
      cell.addEventListener('click', () => {
        openFight(textOf(slot.fightId)).then((opened) => {
          if (!opened) showNote(look.text('history.fightGone', 'That fight is no longer saved; its best is kept.'), false);
        });
      });
      return cell;
    }

    return { render: renderBests };
  }

  ky.historyBestsPanel = Object.freeze({ create });
})();
