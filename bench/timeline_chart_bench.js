'use strict';
// The details timeline's value work for a one-hour fight of 24 players (172,800 hit times):
// sorting each row's hits once, the 101 samples of a draw (at Fit and zoomed), and the casts
// lanes, and the peak DPS of everyone and of each player. Run with
// `node bench/timeline_chart_bench.js`; it prints the median and the slowest of its runs in ms.
// The page script runs in this context, as a page's script runs in its own realm: in a node:vm
// context every global it reads goes through the context's proxy, several times slower.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

globalThis.window = {};
for (const name of ['values', 'text', 'storage', 'dom'])
  vm.runInThisContext(fs.readFileSync(path.join(__dirname, '..', 'web', 'src', 'js', 'lib', name + '.js'), 'utf8'));
for (const name of ['format', 'controllerRules', 'skillTable', 'partyRules', 'party', 'tools', 'timelineZoom', 'timelineChart', 'timelineChartPaint', 'timelineCasts', 'timelineElements', 'timelineSections', 'timelineReveal', 'timelinePointer', 'timeline', 'buffFeed', 'header', 'addOns', 'dividers', 'detailsWindow', 'drawing', 'sectionView', 'sections', 'loading', 'controller'])
  vm.runInThisContext(fs.readFileSync(path.join(__dirname, '..', 'web', 'src', 'js', 'views', 'details', name + '.js'), 'utf8'));
const chart = globalThis.window.ky.details.createDetailsUI.chart;
const party = globalThis.window.ky.details.createDetailsUI.party;

const PLAYERS = 24;
const SKILLS = 40;
const HITS_PER_PLAYER = 7200;
const FIGHT_MS = 3600000;

// A fixed pseudo-random sequence, so every run measures the same fight.
let seed = 12345;
function next() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}

function fight() {
  const rows = [];
  for (let actor = 1; actor <= PLAYERS; actor += 1) {
    const perSkill = HITS_PER_PLAYER / SKILLS;
    for (let skill = 0; skill < SKILLS; skill += 1) {
      const times = [];
      for (let hit = 0; hit < perSkill; hit += 1) times.push(Math.floor(next() * FIGHT_MS));
      rows.push({ actorId: actor, code: String(11000000 + skill * 10000), name: 'Skill ' + skill, dmg: perSkill * 5000, time: perSkill, isDot: skill % 10 === 9, job: 'Gladiator', hitTimestamps: times });
    }
  }
  return rows;
}

// One untimed run first: the page's code is warm after its first refresh.
function measure(name, runs, body) {
  body();
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    const start = process.hrtime.bigint();
    body();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(name.padEnd(44) + ' median ' + times[Math.floor(times.length / 2)].toFixed(2) + ' ms, slowest ' + times[times.length - 1].toFixed(2) + ' ms');
}

const rows = fight();
const hits = rows.reduce((sum, row) => sum + row.hitTimestamps.length, 0);
console.log('fight: ' + PLAYERS + ' players, ' + rows.length + ' rows, ' + hits + ' hit times over ' + FIGHT_MS / 1000 + ' s');

// Each live refresh brings new row objects; a row's sorted times are kept per row object, so
// every run gets copies of its own.
const copies = (count) => Array.from({ length: count }, () => rows.map((row) => Object.assign({}, row)));
let series = null;
const seriesRows = copies(16);
measure('each row\'s hits sorted once (chartSeries)', 15, () => {
  series = chart.chartSeries(seriesRows.pop());
});
measure('101 samples at Fit (chartSamples)', 50, () => chart.chartSamples(series, null, FIGHT_MS));
measure('101 samples zoomed to 60 s', 50, () => chart.chartSamples(series, { from: 1800000, to: 1860000 }, FIGHT_MS));
let groups = null;
const groupRows = copies(16);
measure('casts lanes grouped, rows sorted (castGroups)', 15, () => {
  groups = chart.castGroups(groupRows.pop(), () => '');
});
measure('casts lanes grouped over rows the chart sorted', 15, () => {
  groups = chart.castGroups(rows, () => '');
});
measure('casts lanes ordered (orderLanes)', 50, () => chart.orderLanes(groups, null));
measure('casts in a 60 s view, 15 lanes (castRange)', 50, () => {
  for (const lane of chart.orderLanes(groups, null)) for (const run of lane.runs) chart.castRange(run, 1800000, 1860000);
});
const peakRows = copies(16);
measure('peak DPS of everyone, rows not yet sorted', 15, () => party.peakDps(peakRows.pop()));
measure('peak DPS of everyone over sorted rows', 15, () => party.peakDps(rows));
const byPlayer = new Map();
for (const row of rows) byPlayer.set(row.actorId, (byPlayer.get(row.actorId) || []).concat([row]));
measure('peak DPS of each of the 24 players', 15, () => {
  for (const list of byPlayer.values()) party.peakDps(list);
});
