// The fight timeline's casts lanes: each lane's skill icon, loaded once and stamped at the size
// its casts draw it, and the lanes painted over the zoomed view.
// createCastsPainter({win, canvas, sizeCanvas, redraw}) -> {paint(lanes, metrics, kept, length)}:
//   sizeCanvas(canvas, width, height) answers the canvas's 2D context cleared at that size;
//   redraw() asks for the casts again once an icon has loaded or failed
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { CANVAS_FONTS, clamp, mostTicks, ticks } = details.timelineZoom;
  const { castRange, castSizes, fitText, paletteColour, withAlpha } = details.timelineChart;

  /**
   * @param {{win: object, canvas: Element, sizeCanvas: function(Element, number, number): ?object,
   *   redraw: function(): void}} hooks
   * @returns {{paint: function(object[], object, ?object, number): void}} the painter
   */
  function createCastsPainter({ win, canvas, sizeCanvas, redraw }) {
    const icons = new Map();

    function laneIcon(lane) {
      const key = String(lane.code) + '|' + (lane.isDot ? 'dot' : 'hit');
      let entry = icons.get(key);
      if (!entry) {
        entry = { status: 'loading', image: null };
        icons.set(key, entry);
        loadIcon(entry, lane).catch(() => {
          entry.status = 'none';
        });
      }
      return entry;
    }

    function iconCandidates(lane) {
      const lookup = win.skillIcons;
      if (!lookup || typeof lookup.getIconCandidates !== 'function') return [];
      try {
        const list = lookup.getIconCandidates({ code: lane.code, name: lane.name, job: lane.job, isDot: lane.isDot });
        return Array.isArray(list) ? list.filter((address) => typeof address === 'string' && address !== '') : [];
      } catch (error) {
        return [];
      }
    }

    async function remoteIcon(address) {
      const lookup = win.skillIcons;
      try {
        if (lookup && typeof lookup._fetchAsBlob === 'function') {
          const blob = await lookup._fetchAsBlob(address);
          return typeof blob === 'string' && blob !== '' ? blob : null;
        }
        if (typeof win.fetch !== 'function') return null;
        const response = await win.fetch(address, { credentials: 'omit' });
        if (!response.ok) return null;
        return win.URL.createObjectURL(await response.blob());
      } catch (error) {
        return null;
      }
    }

    function imageOf(address) {
      return new Promise((resolve) => {
        const image = new win.Image();
        image.onload = () => resolve(image);
        image.onerror = () => resolve(null);
        image.src = address;
      });
    }

    async function loadIcon(entry, lane) {
      for (const address of iconCandidates(lane)) {
        const source = /^https?:/i.test(address) ? await remoteIcon(address) : address;
        if (!source) continue;
        const image = await imageOf(source);
        if (!image) continue;
        entry.status = 'ready';
        entry.image = image;
        redraw();
        return;
      }
      entry.status = 'none';
      redraw();
    }

    // A lane's icon drawn once at the size its casts stamp it: an SVG icon drawn into the
    // canvas is painted again from its shapes on every draw, and a long fight stamps thousands.
    function iconStamp(entry, size) {
      const ratio = win.devicePixelRatio > 0 ? win.devicePixelRatio : 1;
      const pixels = Math.max(1, Math.round(size * ratio));
      if (entry.stamp && entry.stamp.width === pixels) return entry.stamp;
      const doc = win.document;
      const canvas = doc && typeof doc.createElement === 'function' ? doc.createElement('canvas') : null;
      const ctx = canvas && typeof canvas.getContext === 'function' ? canvas.getContext('2d') : null;
      if (!ctx) return entry.image;
      canvas.width = pixels;
      canvas.height = pixels;
      ctx.drawImage(entry.image, 0, 0, pixels, pixels);
      entry.stamp = canvas;
      return canvas;
    }

    /**
     * Paints the lanes over the view kept for the fight.
     * @param {object[]} lanesShown the lanes in their order (at least one)
     * @param {object} m the timeline's metrics (text, gutter, right, width)
     * @param {?{from: number, to: number}} kept the zoomed view, null for the whole fight
     * @param {number} length the fight's length in ms
     */
    function paint(lanesShown, m, kept, length) {
      const sizes = castSizes(m.text);
      const width = Math.max(m.gutter + m.right + 100, m.width);
      const height = lanesShown.length * sizes.lane;
      const ctx = sizeCanvas(canvas, width, height);
      if (!ctx) return;
      const laneWidth = Math.max(1, width - m.gutter - m.right);
      const v = clamp(kept, length);
      const span = Math.max(1, v.to - v.from);
      const tickList = ticks(kept, length, mostTicks(laneWidth));
      const nameWidth = m.gutter - 12 - sizes.label - 8 - 12;
      ctx.font = m.text + 'px ' + CANVAS_FONTS;
      ctx.textBaseline = 'middle';
      ctx.textAlign = 'left';
      const iconSpan = (sizes.icon / laneWidth) * span;
      lanesShown.forEach((lane, index) => {
        const top = index * sizes.lane;
        const colour = paletteColour(index);
        ctx.fillStyle = index % 2 === 0 ? 'rgba(255,255,255,0.03)' : 'rgba(0,0,0,0.1)';
        ctx.fillRect(0, top, width, sizes.lane);
        ctx.strokeStyle = 'rgba(255,255,255,0.08)';
        ctx.lineWidth = 1;
        ctx.beginPath();
        for (const tick of tickList) {
          const at = Math.round(m.gutter + (tick.pct / 100) * laneWidth) + 0.5;
          ctx.moveTo(at, top);
          ctx.lineTo(at, top + sizes.lane);
        }
        ctx.stroke();

        const icon = laneIcon(lane);
        const labelTop = top + (sizes.lane - sizes.label) / 2;
        if (icon.status === 'ready') ctx.drawImage(icon.image, 12, labelTop, sizes.label, sizes.label);
        else if (icon.status === 'loading') {
          ctx.fillStyle = withAlpha(colour, 0.7);
          ctx.fillRect(12, labelTop, sizes.label, sizes.label);
        }
        const name = lane.name !== '' ? lane.name : 'Skill ' + String(lane.code);
        ctx.fillStyle = 'rgba(255,255,255,0.86)';
        if (nameWidth > 0) ctx.fillText(fitText(name, nameWidth, (text) => ctx.measureText(text).width), 12 + sizes.label + 8, top + sizes.lane / 2);

        ctx.save();
        ctx.beginPath();
        ctx.rect(m.gutter - sizes.icon / 2, top, laneWidth + sizes.icon, sizes.lane);
        ctx.clip();
        // Casts on the same pixel column draw the same icon over itself: each column once.
        const columns = new Uint8Array(Math.ceil(laneWidth + sizes.icon) + 2);
        const firstColumn = Math.floor(m.gutter - sizes.icon / 2) - 1;
        if (icon.status === 'loading') ctx.fillStyle = withAlpha(colour, 0.6);
        else if (icon.status !== 'ready') {
          ctx.fillStyle = withAlpha(colour, 0.8);
          ctx.beginPath();
        }
        const scale = laneWidth / span;
        const iconTop = top + sizes.pad;
        const stamp = icon.status === 'ready' ? iconStamp(icon, sizes.icon) : null;
        for (const run of lane.runs) {
          const [first, end] = castRange(run, v.from - iconSpan, v.to + iconSpan);
          for (let k = first; k < end; k += 1) {
            const centre = m.gutter + (run[k] - v.from) * scale;
            const column = Math.round(centre) - firstColumn;
            if (column < 0 || column >= columns.length || columns[column]) continue;
            columns[column] = 1;
            if (stamp) ctx.drawImage(stamp, centre - sizes.icon / 2, iconTop, sizes.icon, sizes.icon);
            else if (icon.status === 'loading') ctx.fillRect(centre - sizes.icon / 2, iconTop, sizes.icon, sizes.icon);
            else {
              ctx.moveTo(centre + 5, iconTop + sizes.icon / 2);
              ctx.arc(centre, iconTop + sizes.icon / 2, 5, 0, Math.PI * 2);
            }
          }
        }
        if (icon.status !== 'ready' && icon.status !== 'loading') ctx.fill();
        ctx.restore();
      });
    }

    return { paint };
  }

  details.timelineCasts = Object.freeze({ createCastsPainter });
})();
