// A plain stand-in for the meter page: the live rows of "dps-update" and the
// notice when capture is impossible. The real meter page replaces it.
(function () {
  'use strict';

  const shell = window.kyShell;
  // The tool windows share this page; only the meter shows rows.
  if (!shell || (window.KY_VIEW && window.KY_VIEW !== 'main')) return;

  /**
   * @param {string} id the row's id in the snapshot's map
   * @param {unknown} row the row
   * @returns {{name: string, damage: number, dps: number}} what the table shows
   */
  function rowView(id, row) {
    const value = row && typeof row === 'object' ? row : {};
    const name = typeof value.nickname === 'string' && value.nickname ? value.nickname : id;
    return { name, damage: Number(value.amount) || 0, dps: Number(value.dps) || 0 };
  }

  function render(snapshot) {
    const body = document.getElementById('rows');
    if (!body) return;
    const map = snapshot && snapshot.map && typeof snapshot.map === 'object' ? snapshot.map : {};
    const views = Object.keys(map).map((id) => rowView(id, map[id])).sort((a, b) => b.damage - a.damage);
    body.replaceChildren(...views.map((view) => {
      const line = document.createElement('tr');
      for (const [text, figure] of [[view.name, false], [view.damage.toLocaleString(), true], [Math.round(view.dps).toLocaleString() + '/s', true]]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        if (figure) cell.className = 'figure';
        line.append(cell);
      }
      return line;
    }));
  }

  shell.listen('dps-update', (event) => render(event.payload));
  shell.listen('npcap-missing', () => {
    const notice = document.getElementById('notice');
    notice.textContent = 'Packet capture is not available: the meter lacks the capture right.';
    notice.style.display = 'block';
  });
  shell.invoke('get_dps_snapshot', {}).then(render, () => {});
})();
