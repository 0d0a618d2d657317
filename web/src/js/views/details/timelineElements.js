// The fight timeline's elements: its bar (title, buff toolbar slot, zoom buttons, section
// switches), the lanes (the DPS chart, the buff and stagger section bodies, the casts, the
// cursor), the axis and the scrollbar.
// buildTimelineElements(root) empties root and fills it; its answer names every element the
// timeline draws into or listens on.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { SECTIONS } = details.timelineZoom;

  /**
   * Builds the timeline's elements inside its container.
   * @param {Element} root the timeline's container; its children are replaced
   * @returns {object} the elements: bar, title, toolbar, zoomGroup, zoomOut, levelBox, zoomIn,
   *   fitButton, switchGroup, switches (by section), note, scroll, lanes, chartGroup, chartBox,
   *   chartCanvas, legend, chartTip, buffsBody, staggerBody, castsGroup, castsCanvas, cursorLine,
   *   axisLane, tickBox, cursorTag, track, thumbBox, groups (by section) and folding (the
   *   foldable groups: dps and casts), and node(tag, className, text) to make more
   */
  function buildTimelineElements(root) {
    const doc = root.ownerDocument;

    function node(tag, className, text) {
      const element = doc.createElement(tag);
      if (className) element.className = className;
      if (text !== undefined) element.textContent = text;
      return element;
    }

    function button(className, text) {
      const element = node('button', className, text);
      element.type = 'button';
      return element;
    }

    function foldingGroup(name) {
      const group = node('section', 'ftlGroup');
      group.dataset.section = name;
      const head = node('div', 'ftlGroupHead');
      head.setAttribute('role', 'button');
      head.tabIndex = 0;
      const chevron = node('span', 'ftlChevron', '▾');
      chevron.setAttribute('aria-hidden', 'true');
      const label = node('span', 'ftlGroupLabel');
      head.append(chevron, label);
      const body = node('div', 'ftlGroupBody');
      group.append(head, body);
      return { group, head, label, body };
    }

    root.classList.add('ftl');
    root.replaceChildren();

    const bar = node('div', 'ftlBar');
    const title = node('div', 'ftlTitle');
    const toolbar = node('div', 'ftlToolbarSlot');
    const zoomGroup = node('div', 'ftlZoomGroup');
    zoomGroup.setAttribute('role', 'group');
    const zoomOut = button('ftlZoomButton ftlZoomOut', '−');
    const levelBox = node('span', 'ftlZoomLevel');
    const zoomIn = button('ftlZoomButton ftlZoomIn', '+');
    const fitButton = button('ftlZoomButton ftlZoomFit');
    zoomGroup.append(zoomOut, levelBox, zoomIn, fitButton);
    const switchGroup = node('div', 'ftlSwitches');
    switchGroup.setAttribute('role', 'group');
    const switches = {};
    for (const name of SECTIONS) {
      switches[name] = button('ftlSwitch');
      switches[name].dataset.section = name;
      switchGroup.append(switches[name]);
    }
    bar.append(title, toolbar, zoomGroup, switchGroup);

    const note = node('div', 'ftlNote');
    note.hidden = true;

    const scroll = node('div', 'ftlScroll');
    const lanes = node('div', 'ftlLanes');

    const chartGroup = foldingGroup('dps');
    const chartBox = node('div', 'ftlChart');
    const chartCanvas = node('canvas', 'ftlChartCanvas');
    const legend = node('div', 'ftlLegend');
    const chartTip = node('div', 'ftlChartTip');
    chartTip.hidden = true;
    chartBox.append(chartCanvas, legend, chartTip);
    chartGroup.body.append(chartBox);

    // The buff and stagger sections draw themselves into these bodies.
    const buffsGroup = node('section', 'ftlGroup ftlHosted');
    buffsGroup.dataset.section = 'buffs';
    const buffsBody = node('div', 'ftlSectionBody ftlBuffs');
    buffsGroup.append(buffsBody);

    const staggerGroup = node('section', 'ftlGroup ftlHosted');
    staggerGroup.dataset.section = 'stagger';
    const staggerBody = node('div', 'ftlSectionBody ftlStagger');
    staggerGroup.append(staggerBody);

    const castsGroup = foldingGroup('casts');
    const castsCanvas = node('canvas', 'ftlCastsCanvas');
    castsGroup.body.append(castsCanvas);

    const cursorLine = node('div', 'ftlCursor');
    cursorLine.hidden = true;
    lanes.append(chartGroup.group, buffsGroup, staggerGroup, castsGroup.group, cursorLine);
    scroll.append(lanes);

    const axis = node('div', 'ftlAxis');
    const axisLane = node('div', 'ftlAxisLane');
    const tickBox = node('div', 'ftlTicks');
    const cursorTag = node('div', 'ftlCursorTag');
    cursorTag.hidden = true;
    axisLane.append(tickBox, cursorTag);
    axis.append(axisLane);

    const scrollbar = node('div', 'ftlScrollbar');
    const track = node('div', 'ftlTrack');
    track.setAttribute('role', 'scrollbar');
    track.setAttribute('aria-orientation', 'horizontal');
    track.setAttribute('aria-valuemin', '0');
    const thumbBox = node('div', 'ftlThumb');
    track.append(thumbBox);
    scrollbar.append(track);

    root.append(bar, note, scroll, axis, scrollbar);

    return {
      node,
      bar,
      title,
      toolbar,
      zoomGroup,
      zoomOut,
      levelBox,
      zoomIn,
      fitButton,
      switchGroup,
      switches,
      note,
      scroll,
      lanes,
      chartGroup,
      chartBox,
      chartCanvas,
      legend,
      chartTip,
      buffsBody,
      staggerBody,
      castsGroup,
      castsCanvas,
      cursorLine,
      axisLane,
      tickBox,
      cursorTag,
      track,
      thumbBox,
      groups: { dps: chartGroup.group, buffs: buffsGroup, stagger: staggerGroup, casts: castsGroup.group },
      folding: { dps: chartGroup, casts: castsGroup },
    };
  }

  details.timelineElements = Object.freeze({ buildTimelineElements });
})();
