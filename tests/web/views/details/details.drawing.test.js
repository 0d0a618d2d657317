'use strict';
// The Details view's drawing: a section redrawn on the next frame, and the staged first show of
// a load, driven frame by frame with a clock the test moves.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runPageScript } = require('../../support/page_context');

function fakeNode(name) {
  const classes = [];
  return {
    name,
    classes,
    offsetWidth: 0,
    classList: {
      add: (value) => classes.push('+' + value),
      remove: (value) => classes.push('-' + value),
    },
  };
}

/**
 * A drawing over fake sections. `calls` lists what the sections were asked, "name.method" with
 * ":first" or ":reveal" for a first show's or a revealing draw; `frame()` runs one display frame.
 */
function drawingRig({ reduced = false } = {}) {
  const frames = [];
  const clock = { now: 0 };
  const window = runPageScript(['src/js/views/details/format.js', 'src/js/views/details/controllerRules.js', 'src/js/views/details/drawing.js'], {
    shell: null,
    window: {
      requestAnimationFrame: (fn) => frames.push(fn),
      matchMedia: () => ({ matches: reduced }),
      performance: { now: () => clock.now },
    },
  });
  const calls = [];
  const nodes = { skills: fakeNode('skills'), timeline: fakeNode('timeline'), lanes: fakeNode('lanes'), buffs: fakeNode('buffs'), stagger: fakeNode('stagger') };
  const callPart = (name, method, ...args) => {
    const first = args[0] && typeof args[0] === 'object' ? (args[0].firstShow ? ':first' : args[0].reveal ? ':reveal' : '') : '';
    calls.push(name + '.' + method + first);
    if (method === 'lanesElement') return nodes.lanes;
    if (method === 'sectionElement') return nodes[args[0]];
    return undefined;
  };
  const state = { open: true, repaints: 0 };
  const drawing = window.ky.details.drawing.createDrawing({
    parts: { skills: nodes.skills, timeline: nodes.timeline },
    sections: { timeline: {} },
    st: { lastDetails: null },
    callPart,
    isOpen: () => state.open,
    repaint: () => {
      state.repaints += 1;
    },
  });
  const frame = () => {
    const now = frames.splice(0);
    for (const fn of now) fn();
    return now.length;
  };
  // The section draws only: the element lookups of a fade are left out.
  const draws = () => calls.splice(0).filter((call) => !/Element$/.test(call));
  return { drawing, calls, draws, clear: () => calls.splice(0), frame, frames, clock, nodes, state };
}

test('a redraw waits for the next frame, asks each section once, and draws nothing while the view is closed', async (t) => {
  const cases = [
    { asked: ['skills'], drawn: ['skillTable.draw'] },
    { asked: ['party', 'party', 'figures'], drawn: ['party.drawParty', 'party.drawFigures'] },
    { asked: ['stagger'], drawn: ['buffFeed.draw'] },
    { asked: ['chart', 'casts'], drawn: ['timeline.drawChart', 'timeline.drawCasts'], repaints: 1 },
    { asked: ['skills', 'all'], drawn: ['party.drawParty', 'party.drawFigures', 'skillTable.draw', 'timeline.draw', 'buffFeed.draw'], repaints: 1 },
    { asked: [7], drawn: ['party.drawParty', 'party.drawFigures', 'skillTable.draw', 'timeline.draw', 'buffFeed.draw'], repaints: 1 },
    { asked: ['skills'], closed: true, drawn: [] },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.asked) + (c.closed ? ' closed' : ''), () => {
      const rig = drawingRig();
      rig.state.open = !c.closed;
      for (const section of c.asked) rig.drawing.requestDraw(section);
      assert.deepEqual(rig.draws(), [], 'nothing before the frame');
      assert.equal(rig.frame(), c.closed ? 0 : 1, 'one frame asked');
      assert.deepEqual(rig.draws(), c.drawn);
      assert.equal(rig.state.repaints, c.repaints || 0);
    });
  }
});

test('the staged first show: party and figures at once, one section a frame, the chart after its wait, then the reveal', () => {
  const rig = drawingRig();
  rig.drawing.startStagedShow();
  assert.equal(rig.drawing.isFirstShow(), true);
  assert.deepEqual(rig.draws(), ['party.drawParty:first', 'party.drawFigures:first']);
  rig.frame();
  assert.deepEqual(rig.draws(), ['skillTable.draw']);
  assert.deepEqual(rig.nodes.skills.classes, ['-detailsFadeIn', '+detailsFadeIn']);
  // A redraw asked of a section the show has not reached is left to the show.
  rig.drawing.requestDraw('casts');
  rig.drawing.requestDraw('figures');
  for (let waited = 0; waited < 3; waited += 1) {
    rig.clock.now = 700;
    rig.frame();
  }
  assert.deepEqual(rig.draws(), ['party.drawFigures'], 'the chart waits, the figures redraw');
  rig.clock.now = 760;
  rig.frame();
  assert.deepEqual(rig.draws(), ['timeline.drawChart:reveal']);
  assert.deepEqual(rig.nodes.timeline.classes, ['-detailsFadeIn', '+detailsFadeIn']);
  rig.frame();
  assert.deepEqual(rig.draws(), ['timeline.drawCasts']);
  rig.frame();
  assert.deepEqual(rig.draws(), ['buffFeed.draw']);
  assert.deepEqual([rig.nodes.lanes.classes.length, rig.nodes.buffs.classes.length, rig.nodes.stagger.classes.length], [2, 2, 2]);
  rig.frame();
  rig.frame();
  assert.equal(rig.drawing.isFirstShow(), true, 'two frames before the reveal');
  rig.frame();
  assert.deepEqual(rig.draws(), ['timeline.startReveal']);
  assert.equal(rig.drawing.isFirstShow(), false);
  assert.equal(rig.frame(), 0, 'nothing more asked');
});

test('with reduced motion the chart does not wait and nothing fades', () => {
  const rig = drawingRig({ reduced: true });
  rig.drawing.startStagedShow();
  for (let frame = 0; frame < 4; frame += 1) rig.frame();
  assert.deepEqual(rig.draws(), ['party.drawParty:first', 'party.drawFigures:first', 'skillTable.draw', 'timeline.drawChart:reveal', 'timeline.drawCasts', 'buffFeed.draw']);
  assert.deepEqual(Object.values(rig.nodes).map((node) => node.classes.length), [0, 0, 0, 0, 0]);
});

test('a stopped show, or one a newer show replaced, draws nothing more', async (t) => {
  for (const how of ['stopped', 'replaced']) {
    await t.test(how, () => {
      const rig = drawingRig({ reduced: true });
      rig.drawing.startStagedShow();
      rig.frame();
      if (how === 'stopped') rig.drawing.stopStagedShow();
      else rig.drawing.startStagedShow();
      rig.clear();
      while (rig.frame() > 0);
      const drawn = rig.draws();
      if (how === 'stopped') {
        assert.deepEqual(drawn, []);
        assert.equal(rig.drawing.isFirstShow(), false);
      } else {
        // The newer show runs its own steps once, from the start.
        assert.deepEqual(drawn, ['skillTable.draw', 'timeline.drawChart:reveal', 'timeline.drawCasts', 'buffFeed.draw', 'timeline.startReveal']);
      }
    });
  }
});
