// The Details view's buff and stagger feed.
// createBuffFeed(view) -> {draw(), clear(), staggerWindows()}: picks each section's data and
//   fetches the live fight's buffs (window.dpsData.getFightBuffs); the sections are
//   window.buffTimeline and window.staggerPanel, placed in view.timeline()'s slots
//   (sectionSlot('buffs'), sectionSlot('stagger'), toolbarSlot(); lanesElement() without them)
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { targetLabel } = details.controllerRules;

  function createBuffFeed(view) {
    const rules = () => window.buffTimeline;
    let sections = null;
    // The last reply of the live fight, for its target; null until one came.
    let live = null;
    let fetching = false;
    // Raised by clear(): a reply asked for before it is dropped.
    let epoch = 0;

    function stateOf() {
      const state = view.state();
      return state && typeof state === 'object' ? state : {};
    }

    function describeActor(id) {
      const actors = stateOf().detailsActors;
      if (!actors || typeof actors.has !== 'function' || !actors.has(id)) return null;
      const job = view.actorClass(id) || '';
      return { name: view.actorName(id), class: job, colour: job ? view.classColour(job) : '' };
    }

    function timelineOf() {
      const timeline = typeof view.timeline === 'function' ? view.timeline() : null;
      return timeline && typeof timeline === 'object' ? timeline : null;
    }

    function ensureSections() {
      if (sections) return sections;
      const timeline = timelineOf();
      if (!timeline || !window.buffTimeline || !window.staggerPanel) return null;
      const lanes = typeof timeline.lanesElement === 'function' ? timeline.lanesElement() : null;
      const slot = (name) => (typeof timeline.sectionSlot === 'function' ? timeline.sectionSlot(name) : null) || lanes;
      const buffSlot = slot('buffs');
      const staggerSlot = slot('stagger');
      if (!buffSlot || !staggerSlot) return null;
      const buffs = window.buffTimeline.create(lanes || buffSlot, describeActor);
      const stagger = window.staggerPanel.create(lanes || staggerSlot, describeActor);
      buffSlot.appendChild(buffs.element);
      staggerSlot.appendChild(stagger.element);
      const toolbar = typeof timeline.toolbarSlot === 'function' ? timeline.toolbarSlot() : null;
      if (toolbar) toolbar.appendChild(buffs.toolbar);
      sections = { buffs, stagger };
      return sections;
    }

    function targetLabel(state, targetId) {
      const record = state.historyRecord;
      if (record && typeof record === 'object' && record.targetId === targetId && typeof record.bossName === 'string' && record.bossName !== '') return record.bossName;
      const targets = Array.isArray(state.detailsTargets) ? state.detailsTargets : [];
      const target = targets.find((entry) => entry && typeof entry === 'object' && entry.targetId === targetId);
      const own = target && typeof target.targetName === 'string' ? target.targetName : '';
      if (targetId > 0) return view.npcName(targetId) || own || 'Mob #' + targetId;
      return own || 'Mob #' + targetId;
    }

    // What each section gets on a draw of the rest of the page.
    function sectionData() {
      const state = stateOf();
      const pick = rules();
      const targetId = pick.chooseTarget(state);
      const record = state.historyRecord && typeof state.historyRecord === 'object' ? state.historyRecord : null;
      const actors = state.detailsActors && typeof state.detailsActors.keys === 'function' ? [...state.detailsActors.keys()].map(Number) : [];
      const timeline = timelineOf();
      const drawn = timeline && typeof timeline.durationMs === 'function' ? Number(timeline.durationMs()) : 0;
      let reply = null;
      let olderBuffs = false;
      let olderStagger = false;
      let loading = false;
      if (record) {
        olderBuffs = !Array.isArray(record.buffs);
        olderStagger = !Array.isArray(record.stagger);
        reply = { durationMs: record.durationMs, buffs: Array.isArray(record.buffs) ? record.buffs : [], stagger: Array.isArray(record.stagger) ? record.stagger : [] };
      } else if (targetId === null) {
        reply = { durationMs: 0, buffs: [], stagger: [] };
      } else if (live && live.targetId === targetId) {
        reply = live.reply;
      } else {
        loading = true;
        reply = { durationMs: 0, buffs: [], stagger: [] };
      }
      const own = Number(reply.durationMs);
      const lengthMs = drawn > 0 ? drawn : Number.isFinite(own) && own > 0 ? own : 0;
      const targetName = targetId === null ? '' : targetLabel(state, targetId);
      return {
        targetId,
        buffs: { tracks: reply.buffs, durationMs: lengthMs, targetId, targetName, playerId: pick.choosePlayer(state, targetId), actorIds: actors, older: olderBuffs, loading },
        stagger: { windows: reply.stagger, durationMs: lengthMs, targetId, targetName, older: olderStagger, loading },
      };
    }

    function show() {
      const made = ensureSections();
      if (!made) return null;
      const data = sectionData();
      made.buffs.setData(data.buffs);
      made.stagger.setData(data.stagger);
      const timeline = timelineOf();
      if (timeline && typeof timeline.setSectionAvailable === 'function') timeline.setSectionAvailable('stagger', made.stagger.shown());
      return data;
    }

    function readReply(reply) {
      const body = reply && typeof reply === 'object' && !Array.isArray(reply) ? reply : {};
      return { durationMs: body.durationMs, buffs: Array.isArray(body.buffs) ? body.buffs : [], stagger: Array.isArray(body.stagger) ? body.stagger : [] };
    }

    function fetchLive(targetId) {
      const data = window.dpsData;
      if (fetching || !data || typeof data.getFightBuffs !== 'function') return;
      const generation = stateOf().openSeq;
      const asked = epoch;
      fetching = true;
      let pending;
      try {
        pending = Promise.resolve(data.getFightBuffs(targetId));
      } catch (error) {
        pending = Promise.resolve(null);
      }
      pending
        .then(
          (reply) => reply,
          () => null
        )
        .then((reply) => {
          fetching = false;
          const state = stateOf();
          if (asked !== epoch || state.openSeq !== generation || state.historyRecord) return;
          const counts = rules().staggerCounts;
          const before = live ? counts(live.reply.stagger) : null;
          live = { targetId, reply: readReply(reply) };
          show();
          if (before !== counts(live.reply.stagger)) {
            view.requestDraw('figures');
            view.requestDraw('skills');
          }
        })
        .catch((error) => {
          fetching = false;
          if (typeof view.log === 'function') view.log('Buff feed failed: ' + (error && error.message ? error.message : String(error)));
        });
    }

    return {
      draw() {
        show();
        const state = stateOf();
        const targetId = rules() ? rules().chooseTarget(state) : null;
        if (targetId !== null && !state.historyRecord) fetchLive(targetId);
      },
      // A reply still out is dropped when it comes; it still counts as the one in flight.
      clear() {
        epoch += 1;
        live = null;
        if (sections) {
          sections.buffs.clear();
          sections.stagger.clear();
        }
      },
      // The fight's stagger windows for the skill table and the figures; null while unknown.
      staggerWindows() {
        const record = stateOf().historyRecord;
        if (record && typeof record === 'object') return Array.isArray(record.stagger) ? record.stagger : null;
        const targetId = rules() ? rules().chooseTarget(stateOf()) : null;
        return live && live.targetId === targetId ? live.reply.stagger : null;
      },
    };
  }

  details.buffFeed = Object.freeze({ createBuffFeed });
})();
