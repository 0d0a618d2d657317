// The fight timeline's DPS chart painted: the grid and scales, the boss's HP, each player's line
// (dashed when not picked, grey while down), the ping curve, the death marks with their tip, and
// the legend that fits the chart's height.
// createChartPainter({doc, canvas, chartBox, legend, tip, node, say, sizeCanvas, colourOfActor,
//   actorLabel}) -> {paint(source, series, mode, state, metrics, kept, durationMs), forgetMarks()}
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const details = (ky.details = ky.details || {});
  const { CANVAS_FONTS, clamp, isFit, LEGEND_NAMES, mostTicks, numberOr, ticks } = details.timelineZoom;
  const { chartSamples, deathLine, downStrips, legendCount, scaleLabel, splinePieces, withAlpha } = details.timelineChart;

  const SVG_NS = 'http://www.w3.org/2000/svg';

  /**
   * @param {object} hooks the chart's elements (canvas, chartBox, legend, tip), the document, the
   *   element maker node(tag, className, text), the text lookup say(key, fallback, vars), the
   *   canvas sizing step, and the actors' colour and label rules
   * @returns {{paint: function(...*): void, forgetMarks: function(): void}} the painter
   */
  function createChartPainter({ doc, canvas, chartBox, legend, tip, node, say, sizeCanvas, colourOfActor, actorLabel }) {
    let deathMarks = [];

    /**
     * Paints the chart, its death marks and its legend.
     * @param {object} source the chart's source (chartSource)
     * @param {object} series the players' series (chartSeries)
     * @param {string} mode 'dmg' or 'heal'
     * @param {object} s the view's state (selectedAttackerIds)
     * @param {object} m the timeline's metrics
     * @param {?{from: number, to: number}} kept the zoomed view, null for the whole fight
     * @param {number} durationMs the fight's length
     */
    function paint(source, series, mode, s, m, kept, durationMs) {
      const width = Math.max(1, chartBox.clientWidth || m.width);
      const height = m.chartHeight;
      chartBox.style.height = height + 'px';
      const ctx = sizeCanvas(canvas, width, height);
      if (!ctx) return;
      const plot = { left: m.gutter, right: width - m.right, top: 8, bottom: height - 4 };
      const plotWidth = Math.max(1, plot.right - plot.left);
      const plotHeight = Math.max(1, plot.bottom - plot.top);
      const v = clamp(kept, durationMs);
      const span = Math.max(1, v.to - v.from);
      const x = (t) => plot.left + ((t - v.from) / span) * plotWidth;
      const samples = chartSamples(series, kept, durationMs);
      const y = (value) => plot.bottom - (value / samples.top) * plotHeight;
      const fontPx = 0.85 * m.text;

      ctx.lineWidth = 1;
      ctx.strokeStyle = 'rgba(255,255,255,0.06)';
      ctx.beginPath();
      for (let g = 0; g <= 4; g += 1) {
        const at = Math.round(plot.top + (g / 4) * plotHeight) + 0.5;
        ctx.moveTo(plot.left, at);
        ctx.lineTo(plot.right, at);
      }
      for (const tick of ticks(kept, durationMs, mostTicks(m.laneWidth))) {
        if (tick.pct <= 0 || tick.pct >= 100) continue;
        const at = Math.round(plot.left + (tick.pct / 100) * plotWidth) + 0.5;
        ctx.moveTo(at, plot.top);
        ctx.lineTo(at, plot.bottom);
      }
      ctx.stroke();

      const maxPing = source.pings.reduce((most, point) => Math.max(most, point.pingMs), 0);
      const pinged = source.pings.length > 0 && maxPing > 0;
      ctx.font = fontPx + 'px ' + CANVAS_FONTS;
      ctx.fillStyle = 'rgba(255,255,255,0.5)';
      ctx.textBaseline = 'middle';
      for (let g = 0; g <= 4; g += 1) {
        const at = plot.top + (g / 4) * plotHeight;
        ctx.textAlign = 'right';
        ctx.fillText(scaleLabel(samples.top * (1 - g / 4)), plot.left - 8, at);
        if (pinged) {
          ctx.textAlign = 'left';
          ctx.fillText(Math.round(maxPing * (1 - g / 4)) + 'ms', plot.right + 4, at);
        }
      }

      ctx.save();
      const slack = isFit(kept, durationMs) ? 6 : 0;
      ctx.beginPath();
      ctx.rect(plot.left - slack, 0, plotWidth + 2 * slack, height);
      ctx.clip();

      const trace = (values) => {
        ctx.beginPath();
        for (let i = 0; i < samples.times.length; i += 1) {
          if (i === 0) ctx.moveTo(x(samples.times[i]), values(i));
          else ctx.lineTo(x(samples.times[i]), values(i));
        }
      };

      if (mode !== 'heal') {
        ctx.setLineDash([3, 4]);
        ctx.strokeStyle = 'rgba(220,60,60,0.85)';
        ctx.lineWidth = 1.5;
        trace((i) => plot.bottom - samples.bossLeft[i] * plotHeight);
        ctx.stroke();
      }

      const picked = Array.isArray(s.selectedAttackerIds) ? new Set(s.selectedAttackerIds.map((id) => numberOr(id, NaN))) : null;
      const isPicked = (actorId) => picked === null || picked.size === 0 || picked.has(actorId);
      const colours = series.players.map((player, place) => colourOfActor(player.actorId, place));
      const order = series.players.map((player, place) => place);
      order.sort((a, b) => Number(isPicked(series.players[a].actorId)) - Number(isPicked(series.players[b].actorId)) || a - b);
      for (const place of order) {
        const player = series.players[place];
        const picks = isPicked(player.actorId);
        const colour = colours[place];
        const line = picks ? colour : /^#[0-9a-f]{6}$/i.test(colour) ? colour + 'bb' : colour;
        ctx.setLineDash(picks ? [] : [5, 3]);
        ctx.lineWidth = picks ? 2 : 1.5;
        const values = samples.values[place];
        const strips = downStrips(source.deaths, player.actorId, durationMs).map(([from, to]) => [x(from), x(to)]);
        if (strips.length === 0) {
          ctx.strokeStyle = line;
          trace((i) => y(values[i]));
          ctx.stroke();
          continue;
        }
        ctx.save();
        ctx.beginPath();
        let left = -1e6;
        for (const [from, to] of strips) {
          if (from > left) ctx.rect(left, 0, from - left, height);
          left = Math.max(left, to);
        }
        ctx.rect(left, 0, 2e6, height);
        ctx.clip();
        ctx.strokeStyle = line;
        trace((i) => y(values[i]));
        ctx.stroke();
        ctx.restore();
        ctx.save();
        ctx.beginPath();
        for (const [from, to] of strips) ctx.rect(from, 0, Math.max(0.5, to - from), height);
        ctx.clip();
        ctx.strokeStyle = 'rgba(150, 156, 168, 0.45)';
        trace((i) => y(values[i]));
        ctx.stroke();
        ctx.restore();
      }

      if (pinged) {
        const points = source.pings.map((point) => ({ x: x(point.tsMs), y: plot.bottom - (point.pingMs / maxPing) * plotHeight }));
        ctx.setLineDash([2, 4]);
        ctx.strokeStyle = 'rgba(255,255,255,0.9)';
        ctx.fillStyle = 'rgba(255,255,255,0.9)';
        ctx.lineWidth = 1.5;
        if (points.length === 1) {
          ctx.beginPath();
          ctx.arc(points[0].x, points[0].y, 2, 0, Math.PI * 2);
          ctx.fill();
        } else {
          ctx.beginPath();
          ctx.moveTo(points[0].x, points[0].y);
          for (const piece of splinePieces(points)) ctx.bezierCurveTo(piece.c1[0], piece.c1[1], piece.c2[0], piece.c2[1], piece.to[0], piece.to[1]);
          ctx.stroke();
        }
      }

      deathMarks = [];
      const placeOf = new Map(series.players.map((player, place) => [player.actorId, place]));
      for (const death of source.deaths) {
        const at = x(Math.min(death.tsMs, durationMs));
        if (at < plot.left - 6 || at > plot.right + 6) continue;
        const place = placeOf.has(death.actorId) ? placeOf.get(death.actorId) : series.players.length;
        const colour = placeOf.has(death.actorId) ? colours[place] : colourOfActor(death.actorId, place);
        ctx.setLineDash([3, 3]);
        ctx.lineWidth = 1;
        ctx.strokeStyle = withAlpha(colour, 0.55);
        ctx.beginPath();
        ctx.moveTo(at, plot.top + 9);
        ctx.lineTo(at, plot.bottom);
        ctx.stroke();
        ctx.setLineDash([]);
        ctx.fillStyle = 'rgba(8, 10, 16, 0.85)';
        ctx.beginPath();
        ctx.arc(at, plot.top + 4, 5, 0, Math.PI * 2);
        ctx.fill();
        ctx.strokeStyle = colour;
        ctx.lineWidth = 1.6;
        ctx.beginPath();
        ctx.moveTo(at - 2.6, plot.top + 4 - 2.6);
        ctx.lineTo(at + 2.6, plot.top + 4 + 2.6);
        ctx.moveTo(at + 2.6, plot.top + 4 - 2.6);
        ctx.lineTo(at - 2.6, plot.top + 4 + 2.6);
        ctx.stroke();
        deathMarks.push({ x: at, death });
      }
      ctx.restore();
      ctx.setLineDash([]);

      drawLegend(series, colours, isPicked, mode, pinged, source.deaths.length > 0, height);
    }

    function lineSample(colour, dash, width) {
      const svg = doc.createElementNS(SVG_NS, 'svg');
      svg.setAttribute('class', 'ftlLegendSample');
      svg.setAttribute('width', '18');
      svg.setAttribute('height', '8');
      svg.setAttribute('aria-hidden', 'true');
      const line = doc.createElementNS(SVG_NS, 'line');
      line.setAttribute('x1', '1');
      line.setAttribute('y1', '4');
      line.setAttribute('x2', '17');
      line.setAttribute('y2', '4');
      line.setAttribute('stroke', colour);
      line.setAttribute('stroke-width', String(width));
      if (dash) line.setAttribute('stroke-dasharray', dash);
      svg.append(line);
      return svg;
    }

    function crossSample() {
      const svg = doc.createElementNS(SVG_NS, 'svg');
      svg.setAttribute('class', 'ftlLegendSample');
      svg.setAttribute('width', '10');
      svg.setAttribute('height', '10');
      svg.setAttribute('aria-hidden', 'true');
      const path = doc.createElementNS(SVG_NS, 'path');
      path.setAttribute('d', 'M2.4 2.4 7.6 7.6 M7.6 2.4 2.4 7.6');
      path.setAttribute('stroke', 'rgba(255,255,255,0.85)');
      path.setAttribute('stroke-width', '1.6');
      svg.append(path);
      return svg;
    }

    function legendItem(sample, text, colour) {
      const item = node('span', 'ftlLegendItem');
      const label = node('span', 'ftlLegendName', text);
      if (colour) label.style.color = colour;
      item.append(sample, label);
      return item;
    }

    function drawLegend(series, colours, isPicked, mode, pinged, died, height) {
      const build = (limit) => {
        const { shown, more } = legendCount(series.players.length, limit);
        const items = [];
        for (let place = 0; place < shown; place += 1) {
          const player = series.players[place];
          const picks = isPicked(player.actorId);
          items.push(legendItem(lineSample(colours[place], picks ? '' : '5,3', 2), actorLabel(player.actorId), colours[place]));
        }
        if (more > 0) items.push(node('span', 'ftlLegendMore', '+' + more));
        if (mode !== 'heal') items.push(legendItem(lineSample('rgba(220,60,60,0.85)', '3,4', 1.5), say('details.chart.bossHp', 'Boss HP')));
        if (pinged) items.push(legendItem(lineSample('rgba(255,255,255,0.9)', '2,4', 1.5), say('details.chart.ping', 'Ping')));
        if (died) items.push(legendItem(crossSample(), say('details.chart.death', 'Death')));
        legend.replaceChildren(...items);
      };
      for (let limit = LEGEND_NAMES; ; limit -= 1) {
        build(limit);
        if (limit <= 1 || legend.offsetHeight <= height) break;
      }
    }

    function deathTip(event) {
      if (deathMarks.length === 0) {
        tip.hidden = true;
        return;
      }
      const box = canvas.getBoundingClientRect();
      const at = event.clientX - box.left;
      const near = deathMarks.filter((mark) => Math.abs(mark.x - at) <= 6);
      if (near.length === 0) {
        tip.hidden = true;
        return;
      }
      const words = { died: say('details.chart.died', 'died at'), downFor: say('details.chart.downFor', 'down for') };
      tip.textContent = near.map((mark) => deathLine(actorLabel(mark.death.actorId), mark.death, words)).join('\n');
      tip.hidden = false;
      const tipWidth = tip.offsetWidth;
      const left = at + 12 + tipWidth > box.width ? Math.max(0, at - 12 - tipWidth) : at + 12;
      tip.style.left = left + 'px';
      tip.style.top = Math.max(0, event.clientY - box.top + 12) + 'px';
    }

    canvas.addEventListener('pointermove', deathTip);
    canvas.addEventListener('pointerleave', () => {
      tip.hidden = true;
    });

    return {
      paint,
      forgetMarks() {
        deathMarks = [];
      },
    };
  }

  details.timelineChartPaint = Object.freeze({ createChartPainter });
})();
