'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript, plain } = require('../../support/page_context');

const { meterRows: m } = runPageScript(['src/js/views/meter/rowRules.js', 'src/js/views/meter/rowSnapshot.js', 'src/js/views/meter/rowListView.js'], { shell: null });

// Objects from the page's realm compare as plain values; numbers (NaN too) compare as they are.
function same(actual, expected, message) {
  const value = actual !== null && typeof actual === 'object' ? plain(actual) : actual;
  assert.deepEqual(value, expected, message);
}

// A snapshot's map entry as the core sends it.
function entry(fields) {
  return Object.assign({ job: 'Gladiator', nickname: '', dps: 0, amount: 0 }, fields);
}

// A page row as the update step hands it to the list.
function row(id, dps, extra) {
  return Object.assign({ id: String(id), name: 'P' + id, dps, totalDamage: dps * 10, isUser: false }, extra);
}

test('number forms', async (t) => {
  const cases = [
    ['dps rounded', () => m.formatDpsThousands(1012326), '1,012k'],
    ['dps half up', () => m.formatDpsThousands(554874), '555k'],
    ['dps 500 is 1k', () => m.formatDpsThousands(500), '1k'],
    ['dps under half a thousand', () => m.formatDpsThousands(499), '499'],
    ['dps zero', () => m.formatDpsThousands(0), '0'],
    ['dps negative', () => m.formatDpsThousands(-2500), '-2,500'],
    ['dps unrounded', () => m.formatDpsThousands(1012326, { round: false }), '1,012,326'],
    ['dps unrounded fraction', () => m.formatDpsThousands(1234.5, { round: false }), '1,235'],
    ['dps unrounded a thousand', () => m.formatDpsThousands(1000, { round: false }), '1,000'],
    ['dps unrounded negative millions', () => m.formatDpsThousands(-1234567, { round: false }), '-1,234,567'],
    ['dps thousands of thousands', () => m.formatDpsThousands(999999400), '999,999k'],
    ['dps past the safe whole numbers', () => m.formatDpsThousands(1e21, { round: false }), '1,000,000,000,000,000,000,000'],
    ['dps NaN', () => m.formatDpsThousands(Number.NaN), '-'],
    ['dps infinity', () => m.formatDpsThousands(Infinity), '-'],
    ['dps text', () => m.formatDpsThousands('1000'), '-'],
    ['total fixed', () => m.formatAbbreviatedNumber(1200000, { fixed: true }), '1.20m'],
    ['total fixed whole', () => m.formatAbbreviatedNumber(3000000, { fixed: true }), '3.00m'],
    ['total trimmed', () => m.formatAbbreviatedNumber(1200000), '1.2m'],
    ['total trimmed whole', () => m.formatAbbreviatedNumber(3000000, { fixed: false }), '3m'],
    ['total thousands', () => m.formatAbbreviatedNumber(45600), '45.6k'],
    ['total billions', () => m.formatAbbreviatedNumber(2.5e9), '2.5b'],
    ['total trillions', () => m.formatAbbreviatedNumber(1.234e12, { fixed: true }), '1.23t'],
    ['total negative', () => m.formatAbbreviatedNumber(-1500), '-1.5k'],
    ['total small', () => m.formatAbbreviatedNumber(999.1234), '999.123'],
    ['total -infinity', () => m.formatAbbreviatedNumber(-Infinity), '-'],
    ['total null', () => m.formatAbbreviatedNumber(null, { fixed: true }), '-'],
    ['short millions', () => m.parseShort(1234567), '1.2M'],
    ['short whole millions', () => m.parseShort(2000000), '2M'],
    ['short big thousands', () => m.parseShort(102400), '102k'],
    ['short ten thousands', () => m.parseShort(23000), '23k'],
    ['short thousands', () => m.parseShort(4700), '4.7k'],
    ['short whole thousand', () => m.parseShort(1000), '1k'],
    ['short small', () => m.parseShort(950.4), '950'],
    ['short NaN', () => m.parseShort(Number.NaN), '-'],
  ];
  for (const [name, run, want] of cases) await t.test(name, () => assert.equal(run(), want));
});

test('party figure beside the name', async (t) => {
  const both = { combatPower: 889400, gearScore: 2410 };
  const cases = [
    ['combat power', both, 'combatPower', '889k'],
    ['unknown choice reads combat power', both, 'anything', '889k'],
    ['gear score', both, 'gearScore', '2,410'],
    ['both', both, 'both', '889k · 2,410'],
    ['both without gear', { combatPower: 889400, gearScore: 0 }, 'both', '889k'],
    ['both without power', { combatPower: 0, gearScore: 2410 }, 'both', '2,410'],
    ['off', both, 'off', ''],
    ['small power shows raw', { combatPower: 499 }, 'combatPower', '499'],
    ['power rounds to 1k', { combatPower: 500 }, 'combatPower', '1k'],
    ['power 1,400', { combatPower: 1400 }, 'combatPower', '1k'],
    ['power 0 is unknown', { combatPower: 0 }, 'combatPower', ''],
    ['negative power', { combatPower: -5 }, 'combatPower', ''],
    ['gear 0 is unknown', { gearScore: 0 }, 'gearScore', ''],
    ['power NaN', { combatPower: Number.NaN }, 'combatPower', ''],
    ['not a row', null, 'both', ''],
  ];
  for (const [name, r, choice, want] of cases) await t.test(name, () => assert.equal(m.partyStatText(r, choice, 'en-US'), want));
});

test('figures by metric with the suffix and Round DPS switches', async (t) => {
  const r = { dps: 1012326, hps: 499, totalDamage: 3000000, damageReceived: 1200, healAmount: 45600, stagger: 37 };
  const on = m.figureOptions(null, null);
  const off = m.figureOptions('false', 'false');
  const cases = [
    ['dps', 'dps', on, 1012326, '1,012k/s'],
    ['dps switches off', 'dps', off, 1012326, '1,012,326'],
    ['hps', 'hps', on, 499, '499/s'],
    ['total damage keeps decimals', 'totalDamage', on, 3000000, '3.00m'],
    ['damage received', 'damageReceived', on, 1200, '1.20k'],
    ['total heal', 'totalHeal', on, 45600, '45.60k'],
    ['stagger as is', 'stagger', on, 37, '37'],
    ['unknown metric is dps', 'crits', on, 1012326, '1,012k/s'],
  ];
  for (const [name, mode, options, value, text] of cases) {
    await t.test(name, () => {
      const figure = m.metricFor(r, mode, options);
      assert.equal(figure.value, value);
      assert.equal(figure.text, text);
    });
  }
  await t.test('extra figures follow the menu order without the main one', () => {
    const figures = m.getMetricForRow(r, 'hps', ['stagger', 'hps', 'bogus', 'dps'], on);
    same(figures.extras.map((f) => f.metric), ['stagger', 'dps']);
    assert.equal(figures.main.text, '499/s');
  });
});

test('player limit from the saved and the chosen values', async (t) => {
  const cases = [
    ['8', 8, 8],
    ['12', 12, 12],
    [null, 10, 6],
    ['', 10, 6],
    ['0', 10, 6],
    ['-3', 10, 6],
    ['abc', 10, 6],
    ['7.9', 7, 7],
    [5, 5, 5],
    ['Infinity', 10, 6],
  ];
  for (const [value, atStart, chosen] of cases) {
    await t.test(JSON.stringify(value), () => {
      assert.equal(m.playerLimitAtStart(value), atStart);
      assert.equal(m.playerLimitFromChoice(value), chosen);
    });
  }
});

test('limit and pin keep the player on screen with its rank', async (t) => {
  // Twelve rows, the player's with the rank given; rows are handed over in id order.
  const rowsWithPlayerAt = (rank) =>
    Array.from({ length: 12 }, (_, i) => row(i + 1, 1200 - (i + 1) * 100, { isUser: i + 1 === rank })).reverse();
  const cases = [
    // [name, player's rank, limit, pin, ids shown in order]
    ['ranked 9th, limit 6', 9, 6, false, ['1', '2', '3', '4', '5', '6', '9']],
    ['ranked 9th, limit 6, pinned', 9, 6, true, ['9', '1', '2', '3', '4', '5', '6']],
    ['ranked 3rd, limit 6, pinned', 3, 6, true, ['3', '1', '2', '4', '5', '6']],
    ['ranked 3rd, limit 6', 3, 6, false, ['1', '2', '3', '4', '5', '6']],
    ['ranked 6th, limit 6, pinned', 6, 6, true, ['6', '1', '2', '3', '4', '5']],
    ['no player row, limit 4', 0, 4, true, ['1', '2', '3', '4']],
    ['limit above the rows', 12, 20, false, Array.from({ length: 12 }, (_, i) => String(i + 1))],
  ];
  for (const [name, rank, limit, pinMe, ids] of cases) {
    await t.test(name, () => {
      const { displayed } = m.arrangeRows(rowsWithPlayerAt(rank), { metric: 'dps', limit, pinMe });
      same(
        displayed.map((d) => d.row.id),
        ids
      );
      for (const d of displayed) assert.equal(d.rank, Number(d.row.id), 'rank of ' + d.row.id);
    });
  }
});

test('ascending sort shows the smallest first while ranks count from the largest', () => {
  const rows = [row(1, 300), row(2, 100), row(3, 500), row(4, 100), row(5, 200, { isUser: true })];
  const { displayed, topValue, visibleTotal } = m.arrangeRows(rows, { metric: 'dps', sortDir: 'asc', limit: 3 });
  // Equal values keep the order they came in, both when sorting and when ranking.
  same(
    displayed.map((d) => [d.row.id, d.rank]),
    [
      ['2', 4],
      ['4', 5],
      ['5', 3],
    ]
  );
  assert.equal(topValue, 200);
  assert.equal(visibleTotal, 4000);
  const descending = m.arrangeRows(rows, { metric: 'dps', limit: 3 }).displayed;
  same(
    descending.map((d) => [d.row.id, d.rank]),
    [
      ['3', 1],
      ['1', 2],
      ['5', 3],
    ]
  );
});

test('rows are ordered by the chosen metric, and the top value is at least 1', () => {
  const rows = [row(1, 900, { stagger: 0 }), row(2, 100, { stagger: 0 })];
  const byStagger = m.arrangeRows(rows, { metric: 'stagger', limit: 10 });
  same(
    byStagger.displayed.map((d) => d.row.id),
    ['1', '2']
  );
  assert.equal(byStagger.topValue, 1);
  const byHeal = m.arrangeRows([row(1, 900, { healAmount: 5 }), row(2, 100, { healAmount: 50 })], { metric: 'totalHeal' });
  same(
    byHeal.displayed.map((d) => d.row.id),
    ['2', '1']
  );
});

test('shares, bars and column widths', async (t) => {
  const shares = [
    [50, 100, '50.0%', ''],
    [4.99, 100, '5.0%', 'warning'],
    [3, 100, '3.0%', 'warning'],
    [2.95, 100, '3.0%', 'error'],
    [1, 3, '33.3%', ''],
    [10, 0, '0.0%', 'error'],
    [10, Number.NaN, '0.0%', 'error'],
  ];
  for (const [mine, total, text, mark] of shares) {
    await t.test('share ' + mine + ' of ' + total, () => same(m.contribution(mine, total), { text, mark }));
  }
  const bars = [
    [50, 200, '25.00%'],
    [1, 3, '33.33%'],
    [300, 200, '100.00%'],
    [-5, 200, '0.00%'],
    [5, 0, '100.00%'],
    [Number.NaN, 10, '0.00%'],
  ];
  for (const [value, top, width] of bars) {
    await t.test('bar ' + value + ' of ' + top, () => assert.equal(m.barWidth(value, top).width, width));
  }
  await t.test('bars glide from 3% of the row', () => {
    assert.equal(m.barGlides(0.5, 0.53), true);
    assert.equal(m.barGlides(0.53, 0.5), true);
    assert.equal(m.barGlides(0.5, 0.529), false);
  });
  await t.test('column widths take the longest figure, at least 6', () => {
    const widths = m.columnWidths([
      [
        { metric: 'dps', text: '1,012k/s' },
        { metric: 'stagger', text: '3' },
      ],
      [{ metric: 'dps', text: '12k/s' }],
    ]);
    same(widths, { dps: 8, stagger: 6 });
  });
  await t.test('a column counts characters, not UTF-16 units', () => {
    const pairs = '\u{1F525}'.repeat(7);
    const lone = '\uDC00'.repeat(4) + '\uD800'.repeat(4);
    same(m.columnWidths([[{ metric: 'dps', text: pairs }], [{ metric: 'hps', text: lone }]]), { dps: 7, hps: 8 });
  });
});

test('party total', async (t) => {
  const figures = m.figureOptions(null, null);
  const two = [row(1, 600000, { totalDamage: 1200000 }), row(2, 412326, { totalDamage: 1800000 })];
  await t.test('sum of dps and damage', () =>
    same(m.partyTotal(two, { figures }), { dpsText: '1,012k/s', damageText: '3m', text: '1,012k/s / 3m' })
  );
  await t.test('one row hides it', () => assert.equal(m.partyTotal([two[0]], { figures }), null));
  await t.test('the footer switch hides it', () => assert.equal(m.partyTotal(two, { figures, showTotalDps: 'false' }), null));
});

test('names, classes and textures', async (t) => {
  await t.test('wide-script names', () => {
    const cases = [
      ['검성', false],
      ['龍', true],
      ['\u3400', true],
      ['\uFA00', true],
      ['Lumen', false],
      [null, false],
    ];
    for (const [name, wide] of cases) assert.equal(m.isWideScript(name), wide, String(name));
  });
  await t.test('identifying rows show their id', () => {
    same(m.rowLabel({ id: '42', name: '42', isIdentifying: true }), '#42');
    same(m.rowLabel({ id: '42', name: 'Lumen', isIdentifying: false }), 'Lumen');
    same(m.rowLabel({ id: '42', isIdentifying: true }, { format: (key, vars) => 'Nr. ' + vars.id }), 'Nr. 42');
  });
  await t.test('class colours and icons', () => {
    assert.equal(m.classColor('Fighter'), '#E85D5D');
    assert.equal(m.classColor('치유성'), '#F2C15A');
    assert.equal(m.classColor('constructor'), '');
    assert.equal(m.classIcon('Unknown'), '');
    assert.equal(m.classIcon(''), '');
    assert.equal(m.classIcon('Cleric'), './assets/Cleric.png');
    assert.equal(m.classIcon('../x'), './assets/..%2Fx.png');
  });
  await t.test('texture offsets are the FNV-1a hash mod 720', () => {
    // Known 32-bit FNV-1a hashes of ASCII texts, whose UTF-16 code units are their bytes.
    assert.equal(m.textureOffset(''), 0x811c9dc5 % 720);
    assert.equal(m.textureOffset('a'), 0xe40c292c % 720);
    assert.equal(m.textureOffset('foobar'), 0xbf9cf968 % 720);
    assert.equal(m.textureOffset(12345), m.textureOffset('12345'));
  });
});

test('views beyond 32 go, those off screen drawn longest ago first', () => {
  const views = Array.from({ length: 35 }, (_, i) => ({ id: 'v' + i, onScreen: i >= 30, drawnAt: 100 - i }));
  same(m.viewsToPrune(views), ['v29', 'v28', 'v27']);
  same(m.viewsToPrune(views.slice(0, 32)), []);
});

test('a row starts its glides again: a finished one first, a new one below the limit, else the one furthest along', () => {
  const run = (currentTime) => ({ playState: 'running', currentTime });
  const cases = [
    // [name, glides, limit, index to start again (-1: a new one)]
    ['none yet', [], 3, -1],
    ['a finished one', [run(10), { playState: 'finished', currentTime: 260 }], 3, 1],
    ['a cancelled one', [{ playState: 'idle', currentTime: null }, run(5)], 3, 0],
    ['all running, room for one more', [run(10), run(200)], 3, -1],
    ['all running at the limit', [run(10), run(200), run(120)], 3, 1],
    ['paused ones count as running', [{ playState: 'paused', currentTime: 40 }, run(30)], 2, 0],
  ];
  for (const [name, glides, limit, expected] of cases) assert.equal(m.glideToReuse(glides, limit), expected, name);
});

test('percentile pick and saved mode', async (t) => {
  const overall = { pct: 80, n: 100 };
  const byCp = { pct: 60, n: 40 };
  const cases = [
    ['overall mode', overall, byCp, 'overall', { pct: 80, standIn: false, byCp: false }],
    ['by CP', overall, byCp, 'cp', { pct: 60, standIn: false, byCp: true }],
    ['overall stands in', overall, null, 'cp', { pct: 80, standIn: true, byCp: false }],
    ['unknown mode is by CP', overall, byCp, 'x', { pct: 60, standIn: false, byCp: true }],
    ['none', null, null, 'cp', null],
    ['not objects', 5, [1], 'cp', null],
  ];
  for (const [name, parse, parseCp, mode, want] of cases) {
    await t.test(name, () => {
      const picked = m.parsePick(parse, parseCp, mode);
      if (want === null) assert.equal(picked, null);
      else for (const key of Object.keys(want)) assert.equal(picked[key], want[key], key);
    });
  }
  await t.test('the mode becomes "cp" once at start, then a saved "overall" stays', () => {
    const store = new Map([['dpsMeter.parseMode', 'overall']]);
    const get = (key) => (store.has(key) ? store.get(key) : null);
    const set = (key, value) => store.set(key, value);
    assert.equal(m.parseModeAtStart(get, set), 'cp');
    assert.equal(store.get('dpsMeter.parseModeMigrated'), '1');
    store.set('dpsMeter.parseMode', 'overall');
    assert.equal(m.parseModeAtStart(get, set), 'overall');
    store.set('dpsMeter.parseMode', 'junk');
    assert.equal(m.parseModeSaved(get), 'cp');
    const throwing = () => {
      throw new Error('denied');
    };
    assert.equal(m.parseModeAtStart(throwing, throwing), 'cp');
  });
});

test('percentile badge view', async (t) => {
  const cases = [
    ['100 by CP is gold', { pct: 100, n: 50, byCp: true }, '100', '#e5cc80', true, false],
    ['overall standing in', { pct: 99.6, n: 50, standIn: true }, '100°', '#e5cc80', true, false],
    ['99', { pct: 99, n: 50 }, '99', '#e36baa', false, false],
    ['95', { pct: 95.4, n: 50 }, '95', '#ff8000', false, false],
    ['94.5 rounds up', { pct: 94.5, n: 50 }, '95', '#ff8000', false, false],
    ['75', { pct: 75, n: 50 }, '75', '#c070f5', false, false],
    ['50', { pct: 50, n: 30 }, '50', '#4a94ff', false, false],
    ['25 with few logs', { pct: 25, n: 29 }, '25', '#1eff00', false, true],
    ['0', { pct: 0, n: 50 }, '0', '#9097a5', false, false],
    ['no pct', { pct: null, n: 50 }, '–', '#3a4060', false, false],
    ['no parse', null, '–', '#3a4060', false, false],
  ];
  for (const [name, parse, text, color, gold, dim] of cases) {
    await t.test(name, () => {
      const view = m.parseView(parse);
      same([view.text, view.color, view.gold, view.dim], [text, color, gold, dim]);
    });
  }
  const verdicts = [
    [90, 'Exceptional'],
    [89.4, 'Great'],
    [65, 'Great'],
    [25, 'On track'],
    [24, 'Room to grow'],
  ];
  for (const [pct, verdict] of verdicts) {
    await t.test('verdict at ' + pct, () => assert.equal(m.parseView({ pct, n: 99 }).verdict, verdict));
  }
  await t.test('label lines', () => {
    const view = m.parseView({ pct: 87, n: 12, byCp: true, fig: { cp: 2410000, typ: 102400, p75: 4700, p90: 1234567 } });
    assert.equal(
      view.label,
      [
        'Percentile 87: ahead of 87% of 12 logs on this boss with this class',
        'Great: 50 is typical',
        'Few logs yet (12)',
        'Best DPS at 2.4M CP: typical 102k/s, top 25% 4.7k/s, top 10% 1.2M/s',
      ].join('\n')
    );
    const standIn = m.parseView({ pct: 10, n: 40, standIn: true, fig: { cp: 1, typ: 1, p75: 1, p90: 1 } });
    assert.equal(
      standIn.label,
      [
        'Percentile 10: ahead of 10% of 40 logs on this boss with this class',
        'Room to grow: 50 is typical',
        'CP unknown: compared with all players',
      ].join('\n')
    );
    assert.equal(m.parseView(null).label, 'Not ranked: under 5% of the damage, or too few logs for this boss and class');
  });
  await t.test('texts come from the page localisation when given', () => {
    const texts = { format: (key, vars, fallback) => (key === 'meter.parseVerdict.top' ? 'Hervorragend' : fallback) };
    assert.equal(m.parseView({ pct: 95, n: 99 }, texts).verdict, 'Hervorragend');
  });
});

test('badge slot and entrance', async (t) => {
  const slots = [
    ['ranked row', { parseAny: true, parse: { pct: 40 }, dps: 1 }, 'badge'],
    ['unranked row with damage shows the dash', { parseAny: true, parse: null, dps: 5 }, 'badge'],
    ['no parse, no damage keeps a slot', { parseAny: true, parse: null, dps: 0 }, 'slot'],
    ['Others keeps a slot', { parseAny: true, isOthers: true, parse: { pct: 40 }, dps: 5 }, 'slot'],
    ['fight without ranking', { parseAny: false, parse: null, dps: 5 }, 'none'],
  ];
  for (const [name, r, want] of slots) await t.test(name, () => assert.equal(m.badgeSlot(r), want));
  await t.test('entrance once per fight, unless switched off or reduced motion', () => {
    const r = { parseAnim: true, parseFight: '77' };
    assert.equal(m.badgeEntranceDue(r, null, false), true);
    assert.equal(m.badgeEntranceDue(r, '77', false), false);
    assert.equal(m.badgeEntranceDue(r, '76', true), false);
    assert.equal(m.badgeEntranceDue({ parseAnim: false, parseFight: '77' }, null, false), false);
  });
  await t.test('timings', () => {
    const ordinary = m.badgeEntrance({ parseOrder: 2, parseCount: 5, parseTop: false }, 96);
    same([ordinary.delay, ordinary.drop, ordinary.scale, ordinary.duration], [360, 26, 1.6, 360]);
    same(ordinary.shake, { at: 250, strength: 2.5, duration: 320 });
    assert.equal(m.badgeEntrance({ parseOrder: 1, parseCount: 5 }, 94).shake, null);
    const top = m.badgeEntrance({ parseOrder: 4, parseCount: 5, parseTop: true }, 80);
    same([top.delay, top.drop, top.scale, top.duration], [1170, 44, 2.6, 520]);
    same(top.shake, { at: 230, strength: 3, duration: 420 });
    same(m.badgeEntrance({ parseCount: 1, parseTop: true }, 95).shake, { at: 230, strength: 5, duration: 560 });
    same(
      plain(m.shakeFrames(10).map((f) => [f.offset, f.x, f.y])),
      [
        [0, 0, 0],
        [0.12, -10, 4],
        [0.28, 9, -3],
        [0.46, -6, 2],
        [0.66, 3.5, 0],
        [0.84, -1.5, 0],
        [1, 0, 0],
      ]
    );
  });
});

test('supporters burst', async (t) => {
  const allowed = [
    [{}, true],
    [{ timerState: 'ended' }, true],
    [{ timerState: 'fighting' }, false],
    [{ timerState: 'grace' }, false],
    [{ reducedMotion: true }, false],
    [{ hidden: true }, false],
    [{ view: 'settings' }, false],
  ];
  for (const [page, want] of allowed) await t.test(JSON.stringify(page), () => assert.equal(m.burstAllowed(page), want));
  await t.test('letters and delays', () => {
    same(m.burstLetters('Lumen'), [
      { char: 'L', delay: 0 },
      { char: 'u', delay: 0.22 },
      { char: 'm', delay: 0.44 },
      { char: 'e', delay: 0.66 },
      { char: 'n', delay: 0.88 },
    ]);
    assert.equal(m.burstLetters('가나다').length, 3);
    assert.equal(m.burstLetters('😀a').length, 2);
    assert.equal(m.burstLetters(''), null);
    assert.equal(m.burstLetters('x'.repeat(25)), null);
    assert.equal(m.burstLetters('x'.repeat(24)).length, 24);
  });
});

test('malformed snapshots read as snapshots with every field missing', async (t) => {
  const empty = {
    targetName: '',
    targetMode: '',
    targetId: 0,
    localPlayerId: null,
    battleTime: null,
    targetMaxHp: 0,
    targetCurrentHp: -1,
    targetStaggerPct: -1,
    targetIsBoss: false,
    partyGeneration: 0,
    detailTargetIds: [],
  };
  const texts = [
    ['not JSON', 'not json'],
    ['empty text', ''],
    ['JSON null', 'null'],
    ['a number', '42'],
    ['a list', '[{"map":{}}]'],
    ['a text', '"map"'],
    ['not text at all', undefined],
    [
      'fields of the wrong type',
      JSON.stringify({
        map: [1],
        targetName: 7,
        targetMode: {},
        targetId: '9',
        localPlayerId: -4,
        battleTime: '12',
        targetMaxHp: null,
        targetCurrentHp: 'x',
        targetStaggerPct: true,
        targetIsBoss: 'true',
        partyGeneration: '3',
        detailTargetIds: '1',
      }),
    ],
    ['infinities', '{"targetId":1e999,"battleTime":-1e999,"targetMaxHp":1e999,"partyGeneration":1e999}'],
  ];
  for (const [name, text] of texts) {
    await t.test(name, () => {
      const { snapshot, rows } = m.buildRowsFromPayload(text);
      same(rows, []);
      for (const key of Object.keys(empty)) same(snapshot[key], empty[key], key);
    });
  }
  await t.test('numbers truncate and the detail targets default to the target', () => {
    const { snapshot } = m.buildRowsFromPayload('{"targetId":77.9,"localPlayerId":5.5,"dungeonId":-3.7,"targetIsBoss":true}');
    same([snapshot.targetId, snapshot.localPlayerId, snapshot.dungeonId, snapshot.targetIsBoss], [77, 5, -3, true]);
    same(snapshot.detailTargetIds, [77]);
    same(m.readSnapshot('{"targetId":5,"detailTargetIds":[8.5,"9",0,-2,null,10]}').detailTargetIds, [8, 10]);
    assert.equal(snapshot.readable, true);
  });
});

test('rows from the map', async (t) => {
  const map = {
    '30': entry({
      nickname: 'Lumen',
      dps: 1500.9,
      amount: 9000,
      damageContribution: 33.36,
      deaths: -2,
      isSupporter: true,
      usesKyrdane: true,
      staggerSkills: { 11010000: 17, 11020000: 14.5 },
    }),
    '4': entry({ nickname: '4', job: '', dps: 200 }),
    '0': entry({ nickname: 'Zero', dps: 5 }),
    '-7': entry({ nickname: 'Negative', dps: 5 }),
    'abc': entry({ nickname: 'Letters', dps: 5 }),
    '1e3': entry({ nickname: 'Exponent', dps: 5 }),
    '12': 700,
    '15': 'junk',
    '99': entry({ isOthers: true, nickname: 'Lumen', dps: 10, gearScore: '5', combatPower: 12.7, staggerSkills: { 11: 4, x: 'y' } }),
  };
  // A "__proto__" key only survives as text: an object literal would take it as the prototype.
  const text = JSON.stringify({ map, localPlayerId: 0 })
    .replace('"map":{', '"map":{"__proto__":{"nickname":"Proto","dps":5},')
    .replace('"staggerSkills":{"11"', '"staggerSkills":{"__proto__":{"7":1},"11"');
  const rows = m.buildRowsFromPayload(text, { playerName: ' Lumen ', showSupporterColors: null }).rows;
  await t.test('ids above 0 in ascending order; others skipped', () => {
    same(
      rows.map((r) => r.id),
      ['4', '12', '15', '30', '99']
    );
  });
  const byId = Object.fromEntries(rows.map((r) => [r.id, r]));
  const cases = [
    ['nickname', '30', 'name', 'Lumen'],
    ['player by name', '30', 'isUser', true],
    ['dps truncated', '30', 'dps', 1500],
    ['amount is total damage', '30', 'totalDamage', 9000],
    ['contribution to one decimal', '30', 'damageContribution', 33.4],
    ['deaths at least 0', '30', 'deaths', 0],
    ['supporter', '30', 'isSupporter', true],
    ['uses the meter', '30', 'usesKyrdane', true],
    ['nickname equal to the id', '4', 'name', '4'],
    ['identifying', '4', 'isIdentifying', true],
    ['missing contribution', '4', 'damageContribution', Number.NaN],
    ['a number as the row is its dps', '12', 'dps', 700],
    ['a number row has no class', '12', 'job', ''],
    ['a number row has no parse', '12', 'parse', null],
    ['a text row', '15', 'dps', 0],
    ['Others is named Others', '99', 'name', 'Others'],
    ['Others is never the player', '99', 'isUser', false],
    ['Others is not identifying', '99', 'isIdentifying', false],
    ['gear score of the wrong type', '99', 'gearScore', 0],
    ['combat power truncated', '99', 'combatPower', 12],
  ];
  for (const [name, id, key, want] of cases) await t.test(name, () => same(byId[id][key], want));
  await t.test('stagger skills keep own numeric entries only', () => {
    same(byId['99'].staggerSkills, { 11: 4 });
    same(byId['30'].staggerSkills, { 11010000: 17, 11020000: 14.5 });
    same(byId['4'].staggerSkills, {});
    assert.equal(Object.getPrototypeOf(byId['99'].staggerSkills), Object.getPrototypeOf(byId['30'].staggerSkills));
  });
  await t.test('supporter colours off', () => {
    const off = m.buildRowsFromMapObject(map, null, 1, { showSupporterColors: 'false' });
    assert.equal(off.find((r) => r.id === '30').isSupporter, false);
  });
  await t.test('player by the local id', () => {
    const byLocal = m.buildRowsFromMapObject(map, 4, 1, {});
    same(
      byLocal.filter((r) => r.isUser).map((r) => r.id),
      ['4']
    );
    assert.equal(m.buildRowsFromPayload(JSON.stringify({ map }), { knownLocalId: 12 }).rows.find((r) => r.isUser).id, '12');
  });
  await t.test('the localised Others and a map that is no object', () => {
    const texts = { format: (key, vars, fallback) => (key === 'meter.others' ? 'Andere' : fallback) };
    assert.equal(m.buildRowsFromMapObject({ 5: { isOthers: true } }, null, 1, { texts })[0].name, 'Andere');
    same(m.buildRowsFromMapObject(null, null, 1), []);
    same(m.buildRowsFromMapObject([entry({})], null, 1), []);
  });
});

test('same-name rows merge into one', async (t) => {
  const cases = [
    // [name, map, ids kept in order]
    [
      'class and nickname beat a bare entry',
      { 5: entry({ nickname: 'Ria', job: '' }), 9: entry({ nickname: 'Ria', job: 'Cleric' }), 7: entry({ nickname: 'Bo' }) },
      ['9', '7'],
    ],
    ['equal scores: the larger id', { 5: entry({ nickname: 'Ria' }), 9: entry({ nickname: 'Ria' }) }, ['9']],
    ['a higher score with a smaller id', { 5: entry({ nickname: 'Ria' }), 9: entry({ nickname: 'Ria', job: '' }) }, ['5']],
    ['different names stay', { 5: entry({ nickname: 'Ria' }), 9: entry({ nickname: 'ria' }) }, ['5', '9']],
    [
      'the winner takes the first place',
      { 2: entry({ nickname: 'Ria', job: '' }), 3: entry({ nickname: 'Bo' }), 8: entry({ nickname: 'Ria' }) },
      ['8', '3'],
    ],
  ];
  for (const [name, map, ids] of cases) {
    await t.test(name, () =>
      same(
        m.buildRowsFromMapObject(map, null, 1, {}).map((r) => r.id),
        ids
      )
    );
  }
});

test('parse marks rank the fight and pick its top row', async () => {
  const map = {
    1: entry({ nickname: 'A', dps: 300, parse: { pct: 90, n: 50 } }),
    2: entry({ nickname: 'B', dps: 100, parse: { pct: 90, n: 50 } }),
    3: entry({ nickname: 'C', dps: 900, parse: { pct: 40, n: 50 } }),
    4: entry({ nickname: 'D', dps: 50, parse: { pct: null, n: 50 } }),
    5: entry({ isOthers: true, dps: 999, parse: { pct: 99, n: 50 } }),
    6: entry({ nickname: 'F', dps: 10 }),
  };
  const context = { showParse: null, buildRanks: true, parseMode: 'overall', parseAnim: null };
  const rows = m.buildRowsFromMapObject(map, null, 4242, context);
  const marks = rows.map((r) => [r.id, r.parseOrder, r.parseTop]);
  same(marks, [
    ['1', 2, false],
    ['2', 1, true],
    ['3', 0, false],
    ['4', 0, false],
    ['5', 0, false],
    ['6', 0, false],
  ]);
  for (const r of rows) same([r.parseAny, r.parseCount, r.parseFight, r.parseAnim], [true, 3, '4242', true]);
  const switchedOff = [
    ['percentiles off', { showParse: 'false' }],
    ['build does not rank', { buildRanks: false }],
  ];
  for (const [name, change] of switchedOff) {
    assert.equal(m.buildRowsFromMapObject(map, null, 1, Object.assign({}, context, change))[0].parseAny, false, name);
  }
  const noParses = m.buildRowsFromMapObject({ 1: entry({ nickname: 'A' }) }, null, 1, context);
  assert.equal(noParses[0].parseAny, false);
  assert.equal(m.buildRowsFromMapObject(map, null, 1, Object.assign({}, context, { parseAnim: 'false' }))[0].parseAnim, false);
  // A merged-away row is not counted among the ranked ones.
  const merged = m.buildRowsFromMapObject(
    { 1: entry({ nickname: 'A', job: '', parse: { pct: 10, n: 50 } }), 2: entry({ nickname: 'A', parse: { pct: 20, n: 50 } }) },
    null,
    1,
    context
  );
  same(
    merged.map((r) => [r.id, r.parseCount, r.parseTop]),
    [['2', 1, true]]
  );
});

test('the local id from the rows when the snapshot names none', async (t) => {
  const rows = [
    { id: '5', name: 'Bo' },
    { id: '9', name: 'Lumen' },
    { id: '11', name: 'Lumen' },
  ];
  const cases = [
    ['the known id while it is a row', 'Lumen', 11, 11],
    ['the first row named like the player', 'Lumen', 40, 9],
    ['no name known keeps the id', '', 40, 40],
    ['no such row keeps the id', 'Kai', 40, 40],
    ['no such row and none known', 'Kai', null, null],
  ];
  for (const [name, player, current, want] of cases) {
    await t.test(name, () => assert.equal(m.localIdFromRows(rows, player, current), want));
  }
});

// ------------------------------------------------------------------------------------------------
// The update step.

function snap(fields) {
  const base = { map: {}, targetMode: 'allTargets', targetId: 100, partyGeneration: 1, zoneGeneration: 1, instanceGeneration: 1 };
  return JSON.stringify(Object.assign(base, fields));
}

function fighters(...names) {
  const map = {};
  names.forEach((name, i) => (map[String(i + 1)] = entry({ nickname: name, dps: 100 * (i + 1) })));
  return map;
}

// Runs steps in order; each is {text, now, timerState, ...}: the bridge's snapshot text at that
// step. As the bridge does, a text is handed on as the step's update only when it is not the
// one handed last, and no text is the bridge's reset (its "combat-reset"). Answers every
// step's outcome.
function runSteps(steps, start) {
  let state = start || m.createMeterState();
  let handed = null;
  const outs = [];
  for (const step of steps) {
    const input = Object.assign({ timerState: 'fighting' }, step);
    delete input.text;
    if (step.text === null) {
      state = m.combatResetState(state);
      handed = null;
    } else if (step.text !== handed) {
      input.update = step.text;
      // A step put off keeps its update waiting, as the rows do.
      if (!step.pressActive) handed = step.text;
    }
    const result = m.meterStep(state, input);
    if (result.out.kind === 'skipped') handed = null;
    state = result.state;
    outs.push(result.out);
  }
  return { state, outs };
}

const names = (out) => (out.rows ? out.rows.map((r) => r.name) : null);

test("the update step reads the bridge's value of the text as it reads the text", () => {
  const texts = [snap({ map: fighters('A', 'B'), battleTime: 5000 }), snap({ map: fighters('A', 'B', 'C'), battleTime: 7000, localPlayerId: 2 }), snap({ map: fighters('A'), partyGeneration: 2 })];
  let byText = m.createMeterState();
  let byValue = m.createMeterState();
  texts.forEach((text, i) => {
    const input = { now: 1000 * (i + 1), timerState: 'fighting', playerName: 'B' };
    const read = m.meterStep(byText, Object.assign({ update: text }, input));
    const given = m.meterStep(byValue, Object.assign({ update: JSON.parse(text) }, input));
    assert.deepEqual(plain(given.out), plain(read.out));
    byText = read.state;
    byValue = given.state;
  });
  assert.equal(m.meterStep(byValue, { now: 9000 }).out.kind, 'unchanged');
});

test('zone and party changes clear the kept fight within 20 s', async (t) => {
  const fight = snap({ map: fighters('A', 'B'), battleTime: 5000 });
  const cases = [
    // [name, clearOnZone, fields of the empty update, ms after the fight's last update, outcome]
    ['instance change, empty update within 20 s', null, { instanceGeneration: 2 }, 'cleared:zone'],
    ['instance change, unknown choice reads instance', 'bogus', { instanceGeneration: 2 }, 'cleared:zone'],
    ['zone change alone with "instance"', 'instance', { zoneGeneration: 2 }, 'rows:A,B'],
    ['zone change with "any"', 'any', { zoneGeneration: 2 }, 'cleared:zone'],
    ['instance change with "any"', 'any', { instanceGeneration: 2 }, 'rows:A,B'],
    ['"never"', 'never', { zoneGeneration: 2, instanceGeneration: 2 }, 'rows:A,B'],
    ['party change', 'never', { partyGeneration: 2 }, 'cleared:party'],
    ['nothing changed', null, {}, 'rows:A,B'],
  ];
  const outcome = (out) => (out.kind === 'cleared' ? 'cleared:' + out.reason : out.kind + ':' + (names(out) || []).join(','));
  for (const [name, clearOnZone, change, want] of cases) {
    await t.test(name, () => {
      const { outs, state } = runSteps([
        { text: fight, now: 1000, clearOnZone },
        { text: snap(Object.assign({ battleTime: 5000 }, change)), now: 2000, timerState: 'ended', clearOnZone },
      ]);
      assert.equal(outcome(outs[1]), want);
      if (want.startsWith('cleared')) {
        assert.equal(state.keptRows, null);
        assert.equal(state.barsTitle, null);
      }
    });
  }
  await t.test('the zone change is seen at once; the clearing waits for the first empty update', () => {
    const { outs } = runSteps([
      { text: fight, now: 0 },
      { text: snap({ map: fighters('A', 'B'), instanceGeneration: 2, battleTime: 6000 }), now: 1000 },
      { text: snap({ map: fighters('A', 'B'), instanceGeneration: 2, battleTime: 7000 }), now: 15000 },
      { text: snap({ instanceGeneration: 2, battleTime: 7000 }), now: 20999 },
    ]);
    same(
      outs.map((o) => o.kind),
      ['rows', 'rows', 'rows', 'cleared']
    );
  });
  await t.test('after 20 s an empty update keeps the fight', () => {
    const { outs } = runSteps([
      { text: fight, now: 0 },
      { text: snap({ map: fighters('A', 'B'), instanceGeneration: 2, battleTime: 6000 }), now: 1000 },
      { text: snap({ instanceGeneration: 2, battleTime: 6000 }), now: 21000, timerState: 'ended' },
    ]);
    assert.equal(outs[2].kind, 'rows');
    same(names(outs[2]), ['A', 'B']);
  });
  await t.test('a change of the clearing choice is no zone change', () => {
    const { outs } = runSteps([
      { text: fight, now: 0, clearOnZone: 'instance' },
      { text: snap({ battleTime: 5000 }), now: 100, timerState: 'ended', clearOnZone: 'any' },
      { text: snap({ battleTime: 5000, zoneGeneration: 3 }), now: 200, timerState: 'ended', clearOnZone: 'any' },
    ]);
    same(outs.map(names), [['A', 'B'], ['A', 'B'], null]);
    assert.equal(outs[2].reason, 'zone');
  });
  await t.test('a party change with rows out of combat shows the new party at once', () => {
    const { outs } = runSteps([
      { text: fight, now: 0 },
      { text: snap({ map: fighters('C'), partyGeneration: 2, battleTime: 10 }), now: 100, timerState: 'ended' },
    ]);
    same(names(outs[1]), ['C']);
  });
  await t.test('an unreadable text never counts as a party or zone change', () => {
    const { outs } = runSteps([
      { text: fight, now: 0 },
      { text: 'garbage', now: 100, timerState: 'ended' },
      { text: snap({ battleTime: 5000 }), now: 200, timerState: 'ended' },
    ]);
    same(names(outs[1]), ['A', 'B']);
    same(names(outs[2]), ['A', 'B']);
  });
});

test('a fight that ends keeps its rows until the timer runs again', () => {
  const { outs, state } = runSteps([
    { text: snap({ map: fighters('A', 'B'), battleTime: 9000 }), now: 0 },
    // The fight ended; an update without rows draws the kept fight.
    { text: snap({ battleTime: 9000, targetId: 0 }), now: 100, timerState: 'ended' },
    // A new fight's first rows arrive while the timer still says ended: the old fight stays.
    { text: snap({ map: fighters('C'), targetId: 200, battleTime: 100 }), now: 200, timerState: 'ended' },
    // The timer runs again: the new fight replaces it.
    { text: snap({ map: fighters('C'), targetId: 200, battleTime: 200 }), now: 300, timerState: 'fighting' },
  ]);
  same(outs.map(names), [['A', 'B'], ['A', 'B'], ['A', 'B'], ['C']]);
  same(
    state.keptRows.map((r) => r.name),
    ['C']
  );
  assert.equal(outs[1].timer.show, true);
});

test('out of combat the kept player row takes its new name', () => {
  const before = { 7: entry({ nickname: '7', dps: 300 }), 8: entry({ nickname: 'Bo', dps: 100 }) };
  const after = { 7: entry({ nickname: 'Lumen', dps: 1 }) };
  const { outs } = runSteps([
    { text: snap({ map: before, localPlayerId: 7, battleTime: 500 }), now: 0 },
    { text: snap({ map: after, localPlayerId: 7, battleTime: 500 }), now: 100, timerState: 'idle' },
  ]);
  same(
    plain(outs[1].rows.map((r) => [r.id, r.name, r.isIdentifying, r.isUser, r.dps])),
    [
      ['7', 'Lumen', false, true, 300],
      ['8', 'Bo', false, false, 100],
    ]
  );
});

test('empty updates: kept rows, an empty kept list, and nothing kept', async (t) => {
  await t.test('nothing kept hides the timer', () => {
    const { outs } = runSteps([{ text: snap({ battleTime: 100 }), now: 0 }]);
    assert.equal(outs[0].kind, 'empty');
  });
  await t.test('after a refresh an empty list is drawn without a timer', () => {
    const first = runSteps([{ text: snap({ map: fighters('A'), battleTime: 100 }), now: 0 }]);
    const { outs } = runSteps([{ text: snap({ battleTime: 100 }), now: 100 }], m.refreshState(first.state));
    assert.equal(outs[0].kind, 'rows');
    same(outs[0].rows, []);
    assert.equal(outs[0].timer.show, false);
  });
  await t.test('the full reset keeps nothing', () => {
    const first = runSteps([{ text: snap({ map: fighters('A'), battleTime: 100 }), now: 0 }]);
    const reset = m.resetAllState(first.state);
    same([reset.keptRows, reset.hasSnapshot, reset.lastTargetId], [null, false, null]);
    assert.equal(runSteps([{ text: snap({ battleTime: 100 }), now: 100 }], reset).outs[0].kind, 'empty');
  });
  await t.test('the core\'s combat reset keeps an empty list and reads the same text again', () => {
    const text = snap({ map: fighters('A'), battleTime: 100 });
    const first = runSteps([{ text, now: 0 }]);
    const after = m.combatResetState(first.state);
    same(after.keptRows, []);
    assert.equal(runSteps([{ text, now: 100 }], after).outs[0].kind, 'rows');
  });
});

test('the step before reading: press, open panel, no text and the same text', async (t) => {
  const text = snap({ map: fighters('A'), battleTime: 4000 });
  await t.test('a press puts the step off', () => {
    const { outs, state } = runSteps([{ text, now: 0, pressActive: true }]);
    assert.equal(outs[0].kind, 'deferred');
    assert.equal(state.deferred, true);
    assert.equal(state.hasSnapshot, false);
  });
  await t.test('an open panel allows one step a second', () => {
    const { outs } = runSteps([
      { text, now: 0, panelOpen: true },
      { text: snap({ map: fighters('B') }), now: 999, panelOpen: true },
      { text: snap({ map: fighters('B') }), now: 1000, panelOpen: true },
      { text: snap({ map: fighters('C') }), now: 1001 },
    ]);
    same(
      outs.map((o) => o.kind),
      ['rows', 'skipped', 'rows', 'rows']
    );
  });
  await t.test('the same text only advances a shown timer', () => {
    const { outs } = runSteps([
      { text, now: 0 },
      { text, now: 100 },
    ]);
    same(outs[1], { kind: 'unchanged', advanceTimer: 4000 });
  });
  await t.test('no text forgets the battle time', () => {
    const { outs, state } = runSteps([
      { text, now: 0 },
      { text: null, now: 100 },
    ]);
    assert.equal(outs[1].kind, 'noSnapshot');
    assert.equal(state.lastBattleTime, null);
  });
});

test('the timer never goes back for the same target', () => {
  const { outs } = runSteps([
    { text: snap({ map: fighters('A'), battleTime: 5000 }), now: 0 },
    { text: snap({ map: fighters('A'), battleTime: 4000 }), now: 100 },
    { text: snap({ map: fighters('A'), battleTime: 4500 }), now: 200 },
    { text: snap({ map: fighters('A'), battleTime: 300, targetId: 101 }), now: 300 },
    { text: snap({ map: fighters('A'), targetId: 101 }), now: 400 },
  ]);
  same(
    plain(outs.map((o) => o.timer)),
    [
      { show: true, time: 5000 },
      { show: true, time: 5000 },
      { show: true, time: 5000 },
      { show: true, time: 300 },
      { show: false, time: null },
    ]
  );
  same(
    outs.map((o) => o.targetChanged),
    [true, false, false, true, false]
  );
});

test('local player id, waiting for a boss and Train mode', async (t) => {
  await t.test('a new id in the snapshot is adopted once', () => {
    const { outs, state } = runSteps([
      { text: snap({ map: fighters('A'), localPlayerId: 1 }), now: 0 },
      { text: snap({ map: fighters('A', 'B'), localPlayerId: 1 }), now: 100 },
      { text: snap({ map: fighters('A', 'B'), localPlayerId: 2 }), now: 200 },
    ]);
    same(
      outs.map((o) => o.adoptLocalId),
      [1, null, 2]
    );
    assert.equal(state.localPlayerId, 2);
  });
  await t.test('without one, the row named like the player gives it', () => {
    const { outs } = runSteps([{ text: snap({ map: fighters('A', 'Lumen') }), now: 0, playerName: 'Lumen' }]);
    assert.equal(outs[0].adoptLocalId, 2);
  });
  await t.test('waiting for a boss', () => {
    const { outs } = runSteps([
      { text: snap({ targetMode: 'bossTargets', targetId: 0 }), now: 0 },
      { text: snap({ targetMode: 'bossTargets', targetId: 0, battleTime: 1 }), now: 100 },
      { text: snap({ targetMode: 'bossTargets', targetId: 5 }), now: 200 },
    ]);
    same(
      outs.map((o) => o.waitingChanged),
      [true, false, true]
    );
  });
  const train = snap({ map: fighters('A', 'Lumen'), targetMode: 'trainTargets', localPlayerId: 2 });
  const trainCases = [
    ['player known: own rows only', { playerName: 'Lumen' }, train, ['Lumen']],
    ['name unknown: everyone', { playerName: '' }, train, ['A', 'Lumen']],
    ['id unknown: everyone', { playerName: 'Kai' }, snap({ map: fighters('A', 'Lumen'), targetMode: 'trainTargets' }), ['A', 'Lumen']],
    ['other modes: everyone', { playerName: 'Lumen' }, snap({ map: fighters('A', 'Lumen'), localPlayerId: 2 }), ['A', 'Lumen']],
  ];
  for (const [name, step, text, want] of trainCases) {
    await t.test(name, () => same(names(runSteps([Object.assign({ text, now: 0 }, step)]).outs[0]), want));
  }
});

test('guarded parts report once and the step goes on', () => {
  const reports = [];
  const report = (kind, text) => reports.push([kind, text]);
  const error = new Error('boom');
  error.stack = 'Error: boom\n    at a (x.js:1:1)\n    at b (x.js:2:2)\n    at c (x.js:3:3)';
  assert.equal(
    m.guarded('boss HP bar', () => {
      throw error;
    }, report),
    undefined
  );
  assert.equal(m.guarded('rows', () => 7, report), 7);
  m.guarded('tooltip', () => {
    throw 'plain text';
  }, () => {
    throw new Error('report broke');
  });
  m.guarded('rebuild', () => {
    throw null;
  }, report);
  // WebKit's stacks list frames only: the error's line is put first.
  const framesOnly = new TypeError('x is undefined');
  framesOnly.stack = 'draw@ky://app/src/js/meter.js:10:4\nrunFrame@ky://app/src/js/meter.js:20:8\n@ky://app/src/js/meter.js:30:1';
  m.guarded('rows', () => {
    throw framesOnly;
  }, report);
  same(reports, [
    ['Meter boss HP bar failed', 'Error: boom | at a (x.js:1:1) | at b (x.js:2:2)'],
    ['Meter rebuild failed', 'null'],
    ['Meter rows failed', 'TypeError: x is undefined | draw@ky://app/src/js/meter.js:10:4 | runFrame@ky://app/src/js/meter.js:20:8'],
  ]);
});

test('blank watch', () => {
  let since = null;
  const steps = [
    [{ sent: 3, displayed: 0, now: 0 }, false],
    [{ sent: 3, displayed: 0, now: 1999 }, false],
    [{ sent: 3, displayed: 0, now: 2000 }, true],
    [{ sent: 3, displayed: 0, now: 2100 }, false],
    [{ sent: 3, displayed: 2, now: 5000 }, false],
    [{ sent: 3, displayed: 0, now: 6000 }, false],
    [{ sent: 0, displayed: 0, now: 7000 }, false],
    [{ sent: 3, displayed: 0, now: 8500 }, false],
  ];
  for (const [step, rebuild] of steps) {
    const result = m.blankWatch(since, step);
    assert.equal(result.rebuild, rebuild, 'at ' + step.now);
    since = result.since;
  }
  assert.equal(
    m.blankLine({
      sent: 3,
      items: 0,
      clientWidth: 300,
      clientHeight: 0,
      scrollTop: 0,
      scrollHeight: 0,
      display: 'block',
      visibility: 'visible',
      hasRows: false,
    }),
    'Meter blank with 3 rows sent: 0 row elements, list 300x0 (scroll 0/0, display block, visibility visible, ' +
      'hasRows false); rows built again'
  );
});

test('every step that read a text hands on the rows of that update itself', async (t) => {
  const fight = snap({ map: fighters('A', 'B'), battleTime: 5000 });
  const next = snap({ map: fighters('C'), battleTime: 100 });
  const empty = snap({ map: {}, battleTime: 200 });
  const cases = [
    // [name, steps, the last step's kind, its rows on screen, its update's rows]
    ['in combat', [{ text: fight }], 'rows', ['A', 'B'], ['A', 'B']],
    ['out of combat with a fight kept', [{ text: fight }, { text: next, timerState: 'ended' }], 'rows', ['A', 'B'], ['C']],
    ['no rows, the fight kept', [{ text: fight }, { text: empty }], 'rows', ['A', 'B'], []],
    ['nothing kept', [{ text: empty }], 'empty', null, []],
    ['unreadable text', [{ text: 'not json' }], 'empty', null, []],
  ];
  for (const [name, steps, kind, shown, update] of cases) {
    await t.test(name, () => {
      const out = runSteps(steps.map((step, i) => Object.assign({ now: i * 100 }, step))).outs.pop();
      assert.equal(out.kind, kind);
      same(names(out), shown);
      same(out.updateRows.map((row) => row.name), update);
    });
  }
});
