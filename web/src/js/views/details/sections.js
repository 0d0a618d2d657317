// The Details view's sections (skill table, party list, window tools, timeline, buff feed): built
// once when the view first opens, each reached through callPart(name, method, ...args), which
// logs a section's failure instead of letting it stop the others.
// createSections(parts, report) -> {sections, callPart(name, method, ...args), make(view)}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { messageOf } = details.controllerRules;
  const { createSkillTable } = details.skillTable;
  const { createPartySection } = details.party;
  const { createDetailsTools } = details.tools;
  const { createTimeline } = details.timeline;
  const { createBuffFeed } = details.buffFeed;

  /**
   * @param {object} parts the view's containers (skills, party, stats, headerTools, timeline)
   * @param {function(string): void} report logs one failure line
   * @returns {{sections: object, callPart: function(string, string, ...*): *,
   *   make: function(object): void}} the sections by name (null until built or when a section
   *   could not be built), the guarded call of a section's method (undefined when the section or
   *   its method is missing, or when it threw), and the building of them all with the view object
   */
  function createSections(parts, report) {
    const sections = { skillTable: null, party: null, tools: null, timeline: null, buffFeed: null };

    function callPart(name, method, ...args) {
      const part = sections[name];
      if (!part || typeof part[method] !== 'function') return undefined;
      try {
        return part[method](...args);
      } catch (error) {
        report('Details ' + name + ' failed: ' + messageOf(error));
        return undefined;
      }
    }

    function safeMake(name, build) {
      try {
        return build() || null;
      } catch (error) {
        report('Details ' + name + ' could not be built: ' + messageOf(error));
        return null;
      }
    }

    // The sections are built when the view first opens: a fight window waiting for its fight
    // has none yet.
    let made = false;
    function make(view) {
      if (made) return;
      made = true;
      if (typeof createSkillTable === 'function' && parts.skills) sections.skillTable = safeMake('skill table', () => createSkillTable(parts.skills, view));
      if (typeof createPartySection === 'function') sections.party = safeMake('party list', () => createPartySection({ party: parts.party, stats: parts.stats }, view));
      if (typeof createDetailsTools === 'function' && parts.headerTools) sections.tools = safeMake('window tools', () => createDetailsTools(parts.headerTools, view));
      if (typeof createTimeline === 'function' && parts.timeline) sections.timeline = safeMake('timeline', () => createTimeline(parts.timeline, view));
      const timeline = sections.timeline;
      // The buff feed asks the timeline for a section's slot under this name.
      if (timeline && typeof timeline.sectionSlot !== 'function' && typeof timeline.sectionElement === 'function') timeline.sectionSlot = timeline.sectionElement;
      if (typeof createBuffFeed === 'function') sections.buffFeed = safeMake('buffs', () => createBuffFeed(view));
    }

    return { sections, callPart, make };
  }

  details.sections = Object.freeze({ createSections });
})();
