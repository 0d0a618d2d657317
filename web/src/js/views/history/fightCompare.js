// Two players of a saved fight side by side, drawn into the details panel: the party with the
// picks, who is ahead and why, the hit rates, the notes and both players' skills. The
// comparison itself is built without the page (compareModel.js).
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const { isPlainObject, element, icon } = ky.lib;
  const { ENGLISH, num, cmpActiveMs, buildCompareModel, cmpHeadToHead, cmpCompact, signed, percent, count, lookup, cmpText, skillLabel, settlePicks, pickSide } = ky.compareModel;

  const COLOUR_A = '#4fc3f7';
  const COLOUR_B = '#ffb74d';
  // Below this lead two players read as even, and the summary lines are left out.
  const EVEN_LEAD_PCT = 1;
  // A rate difference below this many points is dimmed.
  const SMALL_RATE_GAP = 0.5;

  // ==== The view ====

  const attached = new WeakMap();

  function coloured(tag, className, text, colour) {
    const made = element(tag, className, text);
    if (colour) made.style.color = colour;
    return made;
  }

  // A filled template as nodes: placeholders take the given nodes or texts, the rest is text.
  function fillNodes(template, values) {
    const out = [];
    const pattern = /\{(\w+)\}/g;
    let at = 0;
    let match;
    while ((match = pattern.exec(template)) !== null) {
      if (match.index > at) out.push(document.createTextNode(template.slice(at, match.index)));
      const value = Object.prototype.hasOwnProperty.call(values, match[1]) ? values[match[1]] : null;
      if (value && typeof value === 'object' && typeof value.nodeType === 'number') out.push(value);
      else if (value !== null && value !== undefined) out.push(document.createTextNode(String(value)));
      at = pattern.lastIndex;
    }
    if (at < template.length) out.push(document.createTextNode(template.slice(at)));
    return out;
  }

  function textTemplate(key) {
    return lookup('details.compare.' + key, ENGLISH[key]);
  }

  function classNameOf(job) {
    const i18n = window.i18n;
    if (job && i18n && typeof i18n.getClassName === 'function') {
      try {
        const name = i18n.getClassName(job);
        if (typeof name === 'string') return name;
      } catch (error) {
        // The record's own name stands in.
      }
    }
    return String(job || '');
  }

  function bar(fraction, colour) {
    const track = element('span', 'fcBar');
    const fillEl = element('span', 'fcBarFill');
    fillEl.style.width = (Math.max(0, Math.min(1, num(fraction))) * 100).toFixed(2) + '%';
    if (colour) fillEl.style.background = colour;
    track.append(fillEl);
    return track;
  }

  function section(title, hint) {
    const box = element('section', 'fcSection');
    box.append(element('h3', 'fcHeading', title));
    if (hint) box.append(element('p', 'fcHint', hint));
    return box;
  }

  function cell(tag, className, content) {
    const made = element(tag, className);
    if (content === undefined || content === null) return made;
    if (typeof content === 'object' && typeof content.nodeType === 'number') made.append(content);
    else made.textContent = String(content);
    return made;
  }

  function row(cells) {
    const tr = element('tr');
    tr.append(...cells);
    return tr;
  }

  function colourOf(side) {
    return side === 'a' ? COLOUR_A : COLOUR_B;
  }

  // ---- the sections ----

  function drawParty(model, picks, onPick) {
    const box = section(cmpText('party'), cmpText('pickHint'));
    const table = element('table', 'fcTable fcParty');
    const head = row(['', cmpText('name'), cmpText('dps'), cmpText('damage'), cmpText('share'), cmpText('crit'), cmpText('hits')].map((text) => cell('th', '', text)));
    const topShare = model.members.length > 0 ? model.members[0].share : 0;
    const body = element('tbody');
    for (const member of model.members) {
      const side = member.actorId === picks.a ? 'a' : member.actorId === picks.b ? 'b' : '';
      const tr = element('tr', 'fcMember' + (side ? ' fcPicked' + side.toUpperCase() : ''));
      tr.dataset.actorId = String(member.actorId);
      const pickCell = element('td', 'fcPick');
      for (const which of ['a', 'b']) {
        const button = element('button', 'fcPickBtn fcPick' + which.toUpperCase(), which.toUpperCase());
        button.type = 'button';
        if (side === which) {
          button.classList.add('isPicked');
          button.style.background = colourOf(which);
        }
        button.setAttribute('aria-pressed', side === which ? 'true' : 'false');
        button.addEventListener('click', () => onPick(which, member.actorId));
        pickCell.append(button);
      }
      const nameCell = element('td', 'fcName');
      nameCell.append(coloured('span', 'fcMemberName', member.name, side ? colourOf(side) : ''));
      const cls = classNameOf(member.job);
      if (cls) nameCell.append(element('span', 'fcClass', cls));
      const shareCell = element('td', 'fcShareCell');
      shareCell.append(bar(topShare > 0 ? member.share / topShare : 0, side ? colourOf(side) : ''), element('span', 'fcShare', percent(member.share)));
      const crit = member.directHits > 0 ? (member.flags.crit / member.directHits) * 100 : 0;
      tr.append(pickCell, nameCell, cell('td', 'fcDps', cmpCompact(member.dps)), cell('td', 'fcNum', cmpCompact(member.damage)), shareCell, cell('td', 'fcNum', percent(crit)), cell('td', 'fcNum', count(member.hits)));
      body.append(tr);
    }
    const thead = element('thead');
    thead.append(head);
    table.append(thead, body);
    box.append(table);
    return box;
  }

  function factorLabel(key) {
    return cmpText(key === 'hits' ? 'hitsF' : key);
  }

  function factorValue(key, value) {
    if (key === 'uptime' || key === 'dots') return percent(value);
    if (key === 'pace') return num(value).toFixed(2) + cmpText('perSec');
    if (key === 'hits') return count(value);
    return cmpCompact(value);
  }

  function drawVersus(h2h, onSwap) {
    const box = section(cmpText('vs'));
    const leaderSide = h2h.leaderIsA ? 'a' : 'b';
    const leader = h2h.leaderIsA ? h2h.a : h2h.b;
    const loser = h2h.leaderIsA ? h2h.b : h2h.a;
    const card = (member, side) => {
      const made = element('div', 'fcCard fcCard' + side.toUpperCase());
      made.append(coloured('div', 'fcCardName', member.name, colourOf(side)));
      made.append(element('div', 'fcClass', classNameOf(member.job)));
      made.append(element('div', 'fcCardDps', cmpCompact(member.dps) + ' ' + cmpText('dps')));
      made.append(element('div', 'fcCardDamage', cmpCompact(member.damage) + ' \u00b7 ' + percent(member.share)));
      return made;
    };
    const middle = element('div', 'fcLead');
    middle.append(coloured('div', 'fcLeadGap', h2h.leadGapPct === null ? '-' : signed(h2h.leadGapPct, 1), colourOf(leaderSide)));
    middle.append(coloured('div', 'fcLeadName', leader.name, colourOf(leaderSide)));
    const swap = element('button', 'fcSwapBtn', cmpText('swap'));
    swap.type = 'button';
    swap.addEventListener('click', onSwap);
    middle.append(swap);
    const cards = element('div', 'fcCards');
    cards.append(card(h2h.a, 'a'), middle, card(h2h.b, 'b'));
    box.append(cards);

    const lead = h2h.leadGapPct === null ? 0 : h2h.leadGapPct;
    const verdict = lead < EVEN_LEAD_PCT ? cmpText('even') : cmpText('ahead', { winner: leader.name, loser: loser.name, pct: lead.toFixed(1) + '%' });
    box.append(element('p', 'fcVerdict', verdict));
    if (lead >= EVEN_LEAD_PCT) {
      const listOfFactors = (factors) =>
        factors
          .slice()
          .sort((x, y) => Math.abs(y.leadX) - Math.abs(x.leadX))
          .map((factor) => cmpText('factor', { factor: factorLabel(factor.key), pct: signed(factor.leadPct, 1) }))
          .join(', ');
      const forLeader = h2h.factors.filter((factor) => factor.leadX > 0);
      const against = h2h.factors.filter((factor) => factor.leadX < 0);
      if (forLeader.length > 0) box.append(element('p', 'fcSummary', cmpText('mainCause', { list: listOfFactors(forLeader) })));
      if (against.length > 0) box.append(element('p', 'fcSummary', cmpText('counter', { name: loser.name, list: listOfFactors(against) })));
    }
    return box;
  }

  function drawWhy(h2h) {
    const box = section(cmpText('why'), cmpText('factorHint'));
    const table = element('table', 'fcTable fcWhy');
    const thead = element('thead');
    thead.append(row([cell('th', '', ''), cell('th', '', h2h.a.name), cell('th', '', h2h.b.name), cell('th', '', ''), cell('th', '', cmpText('diff'))]));
    const body = element('tbody');
    const largest = Math.max(1e-9, ...h2h.factors.map((factor) => Math.abs(factor.x)));
    const leaderSide = h2h.leaderIsA ? 'a' : 'b';
    const otherSide = h2h.leaderIsA ? 'b' : 'a';
    for (const factor of h2h.factors) {
      const favoured = factor.x >= 0 ? 'a' : 'b';
      const value = (side) => {
        const made = cell('td', 'fcNum', factorValue(factor.key, factor[side]));
        if (side === favoured) {
          made.classList.add('fcFavoured');
          made.style.color = colourOf(side);
        }
        return made;
      };
      const diff = cell('td', 'fcNum fcDiff', signed(factor.leadPct, 1));
      diff.style.color = colourOf(factor.leadX >= 0 ? leaderSide : otherSide);
      const tr = row([cell('td', 'fcLabel', factorLabel(factor.key)), value('a'), value('b'), cell('td', 'fcBarCell', bar(Math.abs(factor.x) / largest, colourOf(favoured))), diff]);
      tr.dataset.factor = factor.key;
      body.append(tr);
    }
    table.append(thead, body);
    box.append(table);
    return box;
  }

  function drawNotes(h2h) {
    const items = [];
    for (const member of [h2h.a, h2h.b]) {
      if (member.deaths > 0) items.push([document.createTextNode(cmpText('deaths', { name: member.name, count: member.deaths, sec: Math.round(member.deadMs / 1000) }))]);
    }
    for (const driver of h2h.drivers) {
      const ahead = driver.ahead === 'a' ? h2h.a : h2h.b;
      const behind = driver.behind === 'a' ? h2h.a : h2h.b;
      const aheadSkill = driver.skill[driver.ahead];
      const behindSkill = driver.skill[driver.behind];
      let why;
      if (driver.cause === 'unused') why = cmpText('unused', { name: behind.name });
      else if (driver.cause === 'hits') why = cmpText('causeHits', { ahead: count(aheadSkill.hits), behind: count(behindSkill.hits) });
      else why = cmpText('causeAvg', { ahead: cmpCompact(aheadSkill.dmg / aheadSkill.hits), behind: cmpCompact(behindSkill.dmg / behindSkill.hits) });
      items.push(
        fillNodes(textTemplate('driver'), {
          skill: element('b', 'fcSkillName', skillLabel(driver.skill)),
          who: coloured('span', 'fcWho', ahead.name, colourOf(driver.ahead)),
          diff: coloured('span', 'fcWho', '+' + cmpCompact(Math.abs(driver.diff)), colourOf(driver.ahead)),
          why,
        })
      );
    }
    if (items.length === 0) return null;
    const list = element('ul', 'fcNotes');
    for (const nodes of items) {
      const item = element('li');
      item.append(...nodes);
      list.append(item);
    }
    return list;
  }

  function drawRates(h2h) {
    const box = section(cmpText('rateTitle'), cmpText('rateHint'));
    const table = element('table', 'fcTable fcRates');
    const thead = element('thead');
    thead.append(row([cell('th', '', ''), cell('th', '', h2h.a.name), cell('th', '', h2h.b.name), cell('th', '', '')]));
    const body = element('tbody');
    for (const rate of h2h.rates) {
      if (rate.a === 0 && rate.b === 0) continue;
      const lead = h2h.leaderIsA ? rate.a - rate.b : rate.b - rate.a;
      const diff = cell('td', 'fcNum fcDiff', signed(lead, 1, cmpText('pt')));
      if (Math.abs(rate.a - rate.b) < SMALL_RATE_GAP) diff.classList.add('fcDim');
      else diff.style.color = rate.a > rate.b ? COLOUR_A : COLOUR_B;
      const tr = row([cell('td', 'fcLabel', cmpText(rate.key)), cell('td', 'fcNum', percent(rate.a)), cell('td', 'fcNum', percent(rate.b)), diff]);
      tr.dataset.rate = rate.key;
      body.append(tr);
    }
    body.append(row([cell('td', 'fcLabel', cmpText('maxHit')), cell('td', 'fcNum', cmpCompact(h2h.a.maxHit)), cell('td', 'fcNum', cmpCompact(h2h.b.maxHit)), cell('td', 'fcNum', '')]));
    table.append(thead, body);
    box.append(table);
    return box;
  }

  // The five cells of one player's skill: damage (bar, compact, share of the player's damage,
  // the full figure as its title), hits, average, crit and back rates.
  function skillCells(skill, member, top, best, colour) {
    if (!skill) return [cell('td', 'fcNum fcMissing', '-'), cell('td', 'fcNum'), cell('td', 'fcNum'), cell('td', 'fcNum'), cell('td', 'fcNum')];
    const damage = element('td', 'fcSkillDamage' + (best ? ' fcBest' : ''));
    damage.title = count(skill.dmg);
    damage.append(bar(skill.dmg / Math.max(1, top), colour), element('span', 'fcNum', cmpCompact(skill.dmg)), element('span', 'fcSkillShare', percent(member.damage > 0 ? (skill.dmg / member.damage) * 100 : 0, 0)));
    const rate = (field) => (skill.isDot ? '-' : percent(skill.hits > 0 ? (skill.flags[field] / skill.hits) * 100 : 0, 0));
    return [damage, cell('td', 'fcNum', count(skill.hits)), cell('td', 'fcNum', cmpCompact(skill.hits > 0 ? skill.dmg / skill.hits : 0)), cell('td', 'fcNum', rate('crit')), cell('td', 'fcNum', rate('back'))];
  }

  function columnHeads() {
    return ['damage', 'hits', 'avg', 'crit', 'back'].map((key) => cell('th', '', cmpText(key)));
  }

  function drawSkills(h2h) {
    if (!h2h.sameClass) {
      const box = section(cmpText('skills'), cmpText('otherClass'));
      const pair = element('div', 'fcSkillPair');
      for (const side of ['a', 'b']) {
        const member = h2h[side];
        const list = h2h.skills[side];
        const top = list.length > 0 ? list[0].dmg : 0;
        const table = element('table', 'fcTable fcSkills fcSkills' + side.toUpperCase());
        const caption = element('caption');
        caption.append(coloured('span', 'fcMemberName', member.name, colourOf(side)), element('span', 'fcClass', classNameOf(member.job)));
        const thead = element('thead');
        thead.append(row([cell('th', '', '')].concat(columnHeads())));
        const body = element('tbody');
        for (const skill of list) body.append(row([cell('td', 'fcLabel', skillLabel(skill))].concat(skillCells(skill, member, top, false, colourOf(side)))));
        table.append(caption, thead, body);
        pair.append(table);
      }
      box.append(pair);
      return box;
    }
    const box = section(cmpText('skills'));
    const table = element('table', 'fcTable fcSkills');
    const thead = element('thead');
    const names = element('tr');
    const nameHead = (side) => {
      const th = cell('th', '', null);
      th.colSpan = 5;
      th.append(coloured('span', 'fcMemberName', h2h[side].name, colourOf(side)));
      return th;
    };
    names.append(cell('th', '', ''), nameHead('a'), nameHead('b'), cell('th', '', ''));
    thead.append(names, row([cell('th', '', '')].concat(columnHeads(), columnHeads(), [cell('th', '', cmpText('diff'))])));
    const top = Math.max(1, ...h2h.skills.map((pair) => Math.max(pair.a ? pair.a.dmg : 0, pair.b ? pair.b.dmg : 0)));
    const body = element('tbody');
    for (const pair of h2h.skills) {
      const aDmg = pair.a ? pair.a.dmg : 0;
      const bDmg = pair.b ? pair.b.dmg : 0;
      const lead = h2h.leaderIsA ? aDmg - bDmg : bDmg - aDmg;
      const diff = cell('td', 'fcNum fcDiff', lead === 0 ? '-' : (lead > 0 ? '+' : '-') + cmpCompact(Math.abs(lead)));
      if (aDmg === bDmg) diff.classList.add('fcDim');
      else diff.style.color = aDmg > bDmg ? COLOUR_A : COLOUR_B;
      const tr = row([cell('td', 'fcLabel', skillLabel(pair))].concat(skillCells(pair.a, h2h.a, top, aDmg > bDmg, COLOUR_A), skillCells(pair.b, h2h.b, top, bDmg > aDmg, COLOUR_B), [diff]));
      tr.dataset.skill = pair.key;
      body.append(tr);
    }
    table.append(thead, body);
    box.append(table);
    return box;
  }

  // A page error goes to the debug log through the bridge.
  function report(line) {
    if (window.console) window.console.error('[Kyrdane] ' + line);
    const bridge = window.hostBridge;
    if (!bridge || typeof bridge.logToDebug !== 'function') return;
    try {
      bridge.logToDebug(line);
    } catch (error) {
      // Nothing more can be said.
    }
  }

  function fightKeyOf(record) {
    return typeof record.id === 'string' && record.id !== '' ? 'id:' + record.id : record;
  }

  /**
   * Attaches the comparison to a details panel: its button in the header's tools and its view
   * in the body.
   * @param {{panel: Element, record: function(): ?object, isOpen?: function(): boolean}} hooks
   * @returns {{refresh: function(): void, reset: function(): void, isOpen: function(): boolean}}
   */
  function attachCompare(hooks) {
    const given = isPlainObject(hooks) ? hooks : {};
    const panel = given.panel;
    if (!panel || typeof panel.querySelector !== 'function') return { refresh() {}, reset() {}, isOpen: () => false };
    if (attached.has(panel)) return attached.get(panel);

    let open = false;
    let picks = { a: null, b: null };
    let pickedFor = null;

    const tools = panel.querySelector('.detailsHeaderTools');
    const body = panel.querySelector('.detailsBody');
    const button = element('button', 'detailsCompareBtn');
    button.type = 'button';
    button.hidden = true;
    button.setAttribute('aria-pressed', 'false');
    button.append(icon('git-compare-arrows'));
    if (tools) tools.append(button);
    const view = element('div', 'fightCompareView');
    view.hidden = true;
    if (body) body.append(view);

    // The saved fight shown, or null for live combat.
    function savedFight() {
      try {
        const record = typeof given.record === 'function' ? given.record() : null;
        return isPlainObject(record) ? record : null;
      } catch (error) {
        return null;
      }
    }

    function drawOpen(record) {
      const model = buildCompareModel(record);
      if (model.members.length === 0) {
        view.append(element('p', 'fcEmpty', cmpText('noData')));
        return;
      }
      const key = fightKeyOf(record);
      picks = settlePicks(model, picks, key === pickedFor);
      pickedFor = key;
      const onPick = (side, actorId) => {
        picks = pickSide(picks, side, actorId);
        render();
      };
      view.append(drawParty(model, picks, onPick));
      const h2h = picks.b === null ? null : cmpHeadToHead(model, picks.a, picks.b);
      if (!h2h) {
        view.append(element('p', 'fcEmpty', cmpText('needTwo')));
        return;
      }
      view.append(
        drawVersus(h2h, () => {
          picks = { a: picks.b, b: picks.a };
          render();
        })
      );
      view.append(drawWhy(h2h));
      const notes = drawNotes(h2h);
      if (notes) view.append(notes);
      view.append(drawRates(h2h));
      view.append(drawSkills(h2h));
    }

    function render() {
      const record = savedFight();
      const label = cmpText('button');
      button.title = label;
      button.setAttribute('aria-label', label);
      button.hidden = record === null;
      if (record === null) open = false;
      button.classList.toggle('isActive', open);
      button.setAttribute('aria-pressed', open ? 'true' : 'false');
      panel.classList.toggle('fightCompareOpen', open);
      // The body, or the comparison inside it, keeps its scroll position across the redraw.
      const scrolled = body ? body.scrollTop : 0;
      const viewScrolled = view.scrollTop;
      view.replaceChildren();
      view.hidden = !open;
      if (open) {
        try {
          drawOpen(record);
        } catch (error) {
          view.replaceChildren(element('p', 'fcEmpty', cmpText('noData')));
          report('Fight comparison failed: ' + (error && error.message ? error.message : String(error)));
        }
      }
      if (body) body.scrollTop = scrolled;
      if (open) view.scrollTop = viewScrolled;
    }

    function viewOpen() {
      try {
        return typeof given.isOpen !== 'function' || given.isOpen() === true;
      } catch (error) {
        return false;
      }
    }

    button.addEventListener('click', () => {
      open = !open && viewOpen() && savedFight() !== null;
      render();
    });

    // The panel's open mark is watched: the comparison closes with the panel, and the button
    // follows the panel as it shows. Only a change of that mark draws, so the comparison's own
    // mark on the panel does not call the watch back for ever.
    let panelOpen = panel.classList.contains('open');
    if (typeof MutationObserver === 'function') {
      new MutationObserver(() => {
        const now = panel.classList.contains('open');
        if (now === panelOpen) return;
        panelOpen = now;
        if (!now) open = false;
        render();
      }).observe(panel, { attributes: true, attributeFilter: ['class'] });
    }

    // A new language draws the texts again.
    const i18n = window.i18n;
    if (i18n && typeof i18n.onChange === 'function') {
      try {
        i18n.onChange(() => render());
      } catch (error) {
        // The texts stay as they are until the next draw.
      }
    }

    const handle = {
      refresh: render,
      reset() {
        open = false;
        render();
      },
      isOpen: () => open,
    };
    attached.set(panel, handle);
    render();
    return handle;
  }

  window.fightCompare = Object.freeze({
    attach: attachCompare,
    buildCompareModel,
    cmpHeadToHead,
    cmpActiveMs,
    cmpCompact,
    cmpText,
  });
})();
