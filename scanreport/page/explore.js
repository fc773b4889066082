// treescan-report's page, explorable: the picture (a sunburst or a squarified
// treemap) and the list beside it follow a chosen directory, as in the
// disk-usage tools people know. d3 lays out and draws; this script only says
// which directory is the center. The directory is in the URL's fragment, so
// Back, Forward and links work. Every name is data: it reaches the page only
// as text, never as markup.
(function () {
  'use strict';
  const dataElement = document.getElementById('scan-data');
  const explore = document.getElementById('explore');
  if (!dataElement || !explore || typeof d3 === 'undefined') return;
  const data = JSON.parse(dataElement.textContent);

  const SIZE = 720, CENTER = SIZE / 2, INNER = 72, OUTER = 350;
  const THINNEST = 0.004;     // radians; thinner pieces are not drawn
  const LABEL_LENGTH = 56;    // pixels of arc a label needs
  // ncdu's marks: the letter, a class for the picture and what it means.
  // One more kind of mark is one more line here.
  const MARKS = {
    '!': {cls: 'not-read', text: 'not listed whole, or not read: its numbers are lower bounds'},
    '<': {cls: 'left-out', text: 'left out of the scan by a pattern, not entered: its numbers are lower bounds'},
    '>': {cls: 'left-out', text: 'on another file system, left out of the scan: its numbers are lower bounds'},
    '.': {cls: 'error-below', text: 'something below it was not read, not listed whole or left out'},
  };

  const root = d3.hierarchy(data.root, d => d.c);
  // A node's own bytes are what its children leave, so that d3's sums are
  // the scan's totals.
  root.sum(d => Math.max(0, d.b - (d.c || []).reduce((sum, c) => sum + c.b, 0)));
  d3.partition().size([2 * Math.PI, root.height + 1])(root);
  const nodeOfData = new Map();
  root.each(node => nodeOfData.set(node.data, node));
  const branchHue = new Map();
  (root.children || []).forEach(child => branchHue.set(child, 360 * (child.x0 + child.x1) / (4 * Math.PI)));

  const state = {focus: root, view: 'sunburst', colour: 'branch', selected: 0, rows: []};
  const chart = d3.select('#chart');

  // --- Names, numbers and paths -------------------------------------------

  function displayName(node) {
    if (node.data.k !== 'o') return node.data.n;
    const hidden = node.data.h;
    return grouped(hidden) + (hidden === 1 ? ' other entry' : ' other entries');
  }

  function pathOf(node) {
    if (node.data.k === 's') return node.data.n;
    let path = '';
    for (const step of node.ancestors().reverse()) {
      if (step.data.k === 's') continue;
      if (step.data.k === 'o') break;
      path = path === '' ? step.data.n : path + (path.endsWith('/') ? '' : '/') + step.data.n;
    }
    return path;
  }

  function humanBytes(bytes) {
    if (bytes < 1024) return bytes + ' B';
    const units = ['KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];
    let value = bytes / 1024, unit = 0;
    while (value >= 1024 && unit + 1 < units.length) { value /= 1024; ++unit; }
    return value.toFixed(1) + ' ' + units[unit];
  }

  // One formatter for all: toLocaleString makes a new one each call, which
  // costs more than the rest of a redraw.
  const groupedFormat = new Intl.NumberFormat('en-US');
  function grouped(number) { return groupedFormat.format(number); }

  // Pixels of a character at the labels' font size, as the static picture counts them.
  function charWidth(point) {
    if (point >= 0x300 && point <= 0x36f) return 0;
    const wide = (point >= 0x1100 && point <= 0x115f) || (point >= 0x2e80 && point <= 0xa4cf) ||
        (point >= 0xac00 && point <= 0xd7a3) || (point >= 0xf900 && point <= 0xfaff) ||
        (point >= 0xfe30 && point <= 0xfe4f) || (point >= 0xff00 && point <= 0xff60) ||
        (point >= 0xffe0 && point <= 0xffe6) || (point >= 0x1f300 && point <= 0x1faff) ||
        (point >= 0x20000 && point <= 0x3fffd);
    return wide ? 12 : 6.5;
  }

  // Whole characters that fit in room pixels, with an ellipsis when cut.
  function fitted(text, room) {
    const characters = Array.from(text);
    let width = 0, fits = 0;
    for (let i = 0; i < characters.length; ++i) {
      width += charWidth(characters[i].codePointAt(0));
      if (width > room) break;
      if (i + 1 === characters.length) return text;
      if (width + 6.5 <= room) fits = i + 1;
    }
    return fits === 0 ? '' : characters.slice(0, fits).join('') + '\u2026';
  }

  function marksOf(node) { return Array.from(node.data.m || '').filter(letter => MARKS[letter]); }

  // What names a piece: its path, or for the other piece its directory's and what it holds.
  function pieceName(node) {
    return node.data.k === 'o' ? pathOf(node) + ': ' + displayName(node) : pathOf(node);
  }

  function titleOf(node) {
    const d = node.data;
    const lines = [pieceName(node), grouped(d.b) + ' bytes (' + humanBytes(d.b) + ')'];
    if (d.k !== 'f') lines.push(grouped(d.e) + ' entries');
    const old = oldShares(node);
    data.days.forEach((days, i) => {
      lines.push('not modified for ' + days + ' days: ' + (100 * old[i]).toFixed(0) + '%');
    });
    for (const letter of marksOf(node)) lines.push(letter + ' ' + MARKS[letter].text);
    return lines.join('\n');
  }

  // --- The fragment: the chosen directory's path below the top ------------

  function hashOf(node) {
    return node.ancestors().reverse().slice(1).map(step => encodeURIComponent(step.data.n)).join('/');
  }

  function nodeOfHash() {
    let node = root;
    const hash = location.hash.replace(/^#/, '');
    if (hash === '') return root;
    for (const part of hash.split('/')) {
      let name;
      try { name = decodeURIComponent(part); } catch (e) { break; }
      const next = (node.children || []).find(c => c.data.k === 'd' && c.data.n === name);
      if (!next) break;
      node = next;
    }
    return node;
  }

  // A new history entry with the directory in its fragment, then the
  // picture at once: pushState neither scrolls to the fragment nor waits for
  // a popstate, which Back and Forward still send.
  function goTo(node) {
    if (!node || (node.data.k !== 'd' && node.data.k !== 's')) return;
    const hash = hashOf(node);
    if (location.hash.replace(/^#/, '') !== hash) {
      history.pushState(null, '', hash === '' ? location.pathname + location.search : '#' + hash);
    }
    show(node);
  }

  function goUp() {
    if (state.focus.parent) goTo(state.focus.parent);
  }

  // --- Colours ----------------------------------------------------------------

  // Of its regular files' bytes, the share not modified for each age.
  function oldShares(node) {
    const d = node.data;
    if (d.k === 'f') return data.days.map((days, i) => (i < d.a ? 1 : 0));
    const files = d.a[0];
    return d.a.slice(1).map(bytes => (files > 0 ? bytes / files : 0));
  }

  // 0: all modified within the shortest age; 1: all older than the longest.
  function coldness(node) {
    const shares = oldShares(node);
    return shares.length === 0 ? 0 : shares.reduce((a, b) => a + b, 0) / shares.length;
  }

  function ageColour(share) {
    return 'hsl(' + (35 + share * 185).toFixed(0) + ',65%,' + (62 - share * 17).toFixed(0) + '%)';
  }

  function fillOf(node) {
    if (node.data.k === 'o') return '#d4d4d4';
    if (node === root) return '#ddd';
    if (state.colour === 'age') return ageColour(coldness(node));
    let branch = node;
    while (branch.depth > 1) branch = branch.parent;
    const ring = node.depth - state.focus.depth - 1;
    return 'hsl(' + branchHue.get(branch).toFixed(1) + ',60%,' + Math.max(30, 72 - 9 * ring) + '%)';
  }

  function classesOf(node) {
    const kind = {d: 'dir', f: 'file', o: 'other', s: 'dir'}[node.data.k];
    return ['piece', kind].concat(marksOf(node).map(letter => MARKS[letter].cls)).join(' ');
  }

  // --- Drawing ----------------------------------------------------------------

  // The pieces around the focus, as many levels as the page was made with.
  function visibleBelow(focus, keep) {
    const shown = [];
    const walk = node => {
      for (const child of node.children || []) {
        if (child.depth - focus.depth > data.levels || !keep(child)) continue;
        shown.push(child);
        walk(child);
      }
    };
    walk(focus);
    return shown;
  }

  function drawSunburst() {
    const focus = state.focus;
    const span = focus.x1 - focus.x0;
    const angle = x => Math.max(0, Math.min(1, (x - focus.x0) / span)) * 2 * Math.PI;
    const shown = visibleBelow(focus, node => span > 0 && angle(node.x1) - angle(node.x0) >= THINNEST);
    const rings = shown.reduce((most, node) => Math.max(most, node.depth - focus.depth), 1);
    const ringWidth = (OUTER - INNER) / rings;
    const inner = node => INNER + ringWidth * (node.depth - focus.depth - 1);
    const arc = d3.arc().startAngle(node => angle(node.x0)).endAngle(node => angle(node.x1))
        .innerRadius(inner).outerRadius(node => inner(node) + ringWidth);
    chart.selectAll('*').remove();
    const pieces = chart.append('g').attr('transform', 'translate(' + CENTER + ',' + CENTER + ')');
    pieces.selectAll('path').data(shown).join('path')
        .attr('class', classesOf).attr('d', arc).attr('fill', fillOf)
        .attr('data-path', pieceName).attr('data-bytes', node => node.data.b);
    pieces.append('circle').datum(focus).attr('class', 'piece center ' + classesOf(focus))
        .attr('r', INNER).attr('fill', '#ddd').attr('data-path', pieceName(focus));
    pieces.append('text').attr('id', 'centre-name').attr('class', 'label').attr('y', -7)
        .text(fitted(displayName(focus), 2 * INNER - 12));
    pieces.append('text').attr('class', 'label').attr('y', 9).text(humanBytes(focus.data.b));
    const labelled = shown.filter(node => {
      const middle = inner(node) + ringWidth / 2;
      return (angle(node.x1) - angle(node.x0)) * middle >= LABEL_LENGTH;
    });
    pieces.selectAll('text.piece-label').data(labelled).join('text')
        .attr('class', 'label piece-label')
        .attr('transform', node => 'translate(' + arc.centroid(node) + ')')
        .text(node => {
          const middle = inner(node) + ringWidth / 2;
          return fitted(displayName(node), Math.min(ringWidth, (angle(node.x1) - angle(node.x0)) * middle) - 4);
        });
  }

  function drawTreemap() {
    const focus = state.focus;
    const layout = d3.hierarchy(focus.data, d => d.c)
        .sum(d => Math.max(0, d.b - (d.c || []).reduce((sum, c) => sum + c.b, 0)));
    // Only directories within the tile get a band for their name, so the
    // tiles right below the center keep areas in proportion to their bytes.
    const band = node => (node.depth > 0 && node.children && node.x1 - node.x0 > 60 && node.y1 - node.y0 > 40 ? 14 : 0);
    const rim = node => (node.depth > 0 && node.children ? 1 : 0);
    d3.treemap().tile(d3.treemapSquarify).size([SIZE, SIZE]).round(false)
        .paddingTop(band).paddingLeft(rim).paddingRight(rim).paddingBottom(rim)(layout);
    const shown = layout.descendants().filter(node =>
      node.depth > 0 && node.depth <= data.levels && (node.x1 - node.x0) * (node.y1 - node.y0) >= 1);
    const nodeOf = tile => nodeOfData.get(tile.data);
    chart.selectAll('*').remove();
    const tiles = chart.append('g');
    tiles.selectAll('rect').data(shown).join('rect')
        .attr('class', tile => classesOf(nodeOf(tile)) + ' tile level-' + tile.depth)
        .attr('x', tile => tile.x0).attr('y', tile => tile.y0)
        .attr('width', tile => tile.x1 - tile.x0).attr('height', tile => tile.y1 - tile.y0)
        .attr('fill', tile => fillOf(nodeOf(tile))).attr('stroke', '#fff').attr('stroke-width', 0.5)
        .attr('data-path', tile => pieceName(nodeOf(tile))).attr('data-bytes', tile => tile.data.b);
    tiles.selectAll('text').data(shown.filter(tile => tile.x1 - tile.x0 > 30 && tile.y1 - tile.y0 > 14 &&
                                              (tile.depth === 1 || band(tile) > 0)))
        .join('text').attr('class', 'tile-label').attr('x', tile => tile.x0 + 3).attr('y', tile => tile.y0 + 11)
        .text(tile => fitted(displayName(nodeOf(tile)), tile.x1 - tile.x0 - 6));
    chart.append('text').attr('id', 'centre-name').attr('visibility', 'hidden').text(displayName(focus));
  }

  function drawList() {
    const focus = state.focus;
    state.rows = focus.children || [];
    state.selected = Math.min(state.selected, Math.max(0, state.rows.length - 1));
    const rows = d3.select('#entries tbody').selectAll('tr').data(state.rows).join('tr');
    rows.selectAll('td').remove();
    rows.append('td').attr('class', 'mark').text(node => marksOf(node).join(''))
        .attr('title', node => marksOf(node).map(letter => letter + ' ' + MARKS[letter].text).join('\n'));
    rows.append('td').attr('class', node => 't name ' + {d: 'dir', f: 'file', o: 'other'}[node.data.k])
        .text(displayName);
    rows.append('td').attr('class', 'n bytes').text(node => String(node.data.b));
    rows.append('td').attr('class', 'n').text(node => humanBytes(node.data.b));
    rows.append('td').attr('class', 'n').text(node => (node.data.k === 'f' ? '' : grouped(node.data.e)));
    const share = rows.append('td').attr('class', 'n share');
    const fraction = node => (focus.data.b > 0 ? node.data.b / focus.data.b : 0);
    share.append('span').attr('class', 'bar').style('width', node => (4 * fraction(node)).toFixed(2) + 'em');
    share.append('span').text(node => (100 * fraction(node)).toFixed(1) + '%');
  }

  function drawCrumbs() {
    const crumbs = d3.select('#crumbs');
    crumbs.selectAll('*').remove();
    const steps = state.focus.ancestors().reverse();
    steps.forEach((step, i) => {
      if (i > 0) crumbs.append('span').text(' / ');
      if (i + 1 === steps.length) {
        crumbs.append('span').attr('class', 'here').text(step.data.n);
      } else {
        crumbs.append('a').attr('href', '#' + hashOf(step)).text(step.data.n)
            .on('click', event => { event.preventDefault(); goTo(step); });
      }
    });
  }

  function drawLegend() {
    const legend = d3.select('#legend');
    legend.selectAll('*').remove();
    if (state.colour === 'branch') {
      legend.append('span').text('Colour: the branch of the top it is in; grey: the other entries of a directory.');
      return;
    }
    legend.append('span').text('Colour: the share of its bytes not modified for ' +
        data.days.join(', ') + ' days (counted from ' + data.reference + '):');
    const steps = data.days.length;
    for (let i = 0; i <= steps; ++i) {
      legend.append('span').attr('class', 'swatch').style('background', ageColour(steps ? i / steps : 0));
      legend.append('span').text(i === 0 ? 'all newer' : 'older than ' + data.days[i - 1] + ' days');
    }
    if (!data.agesExact) legend.append('span').text(' (ages from the newest time seen while reading; see below)');
  }

  function markSelection() {
    const selected = state.rows[state.selected];
    d3.selectAll('#entries tbody tr').classed('selected', node => node === selected);
    chart.selectAll('.piece').classed('selected', item => item === selected || (item && nodeOfData.get(item.data) === selected && item !== root));
  }

  function draw() {
    if (state.view === 'sunburst') drawSunburst(); else drawTreemap();
    drawCrumbs();
    drawList();
    drawLegend();
    markSelection();
  }

  // Going up chooses the directory one came from, as ncdu does.
  function show(node) {
    const previous = state.focus;
    if (node !== previous) state.selected = Math.max(0, (node.children || []).indexOf(previous));
    state.focus = node;
    draw();
  }

  // A click on a directory goes into it; on anything else, chooses its row.
  function choose(node) {
    if (!node) return;
    if (node.data.k === 'd' && node.children) {
      goTo(node);
      return;
    }
    const row = state.rows.indexOf(node);
    if (row >= 0) state.selected = row;
    markSelection();
  }

  function setView(view) {
    state.view = view;
    d3.select('#view-sunburst').attr('aria-pressed', view === 'sunburst');
    d3.select('#view-treemap').attr('aria-pressed', view === 'treemap');
    draw();
  }

  function setColour(colour) {
    state.colour = colour;
    d3.select('#colour-branch').attr('aria-pressed', colour === 'branch');
    d3.select('#colour-age').attr('aria-pressed', colour === 'age');
    draw();
  }

  function onKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    // Enter on a button or a link is theirs; the other keys stay ncdu's after a click on one.
    const control = event.target.closest ? event.target.closest('button, a') : null;
    if (control && (event.key === 'Enter' || event.key === ' ')) return;
    const rows = state.rows.length;
    const moves = {ArrowDown: 1, ArrowUp: -1};
    if (event.key in moves) {
      if (rows > 0) state.selected = (state.selected + moves[event.key] + rows) % rows;
      markSelection();
    } else if (event.key === 'Enter' || event.key === 'ArrowRight') {
      const node = state.rows[state.selected];
      if (node && node.data.k === 'd' && node.children) goTo(node);
    } else if (event.key === 'Backspace' || event.key === 'ArrowLeft') {
      goUp();
    } else {
      return;
    }
    event.preventDefault();
  }

  // The node of a piece, a tile or a row an event came to. A piece's datum
  // is the node, a tile's its own layout's node of the same data.
  function nodeOfEvent(event) {
    const element = event.target.closest('.piece, tr');
    const datum = element && d3.select(element).datum();
    return datum && datum.data ? nodeOfData.get(datum.data) : null;
  }

  // One listener for all the pieces and rows, and a piece's title made only
  // when the pointer comes to it: a redraw makes neither.
  chart.on('click', event => {
    if (event.target.classList.contains('center')) goUp(); else choose(nodeOfEvent(event));
  });
  chart.on('pointerover', event => {
    const piece = event.target.closest('.piece');
    const node = nodeOfEvent(event);
    if (!piece || !node || piece.querySelector('title')) return;
    const up = piece.classList.contains('center') && node.parent ? '\n(click to go up)' : '';
    d3.select(piece).append('title').text(titleOf(node) + up);
  });
  d3.select('#entries tbody').on('click', event => {
    const node = nodeOfEvent(event);
    if (!node) return;
    state.selected = state.rows.indexOf(node);
    choose(node);
  });
  d3.select('#view-sunburst').on('click', () => setView('sunburst'));
  d3.select('#view-treemap').on('click', () => setView('treemap'));
  d3.select('#colour-branch').on('click', () => setColour('branch'));
  d3.select('#colour-age').on('click', () => setColour('age'));
  // Back, Forward and a fragment typed in come as popstate.
  window.addEventListener('popstate', () => show(nodeOfHash()));
  document.addEventListener('keydown', onKey);

  // Drawn first, shown then: should anything fail, the static picture stays.
  state.focus = nodeOfHash();
  draw();
  document.getElementById('static-picture').hidden = true;
  explore.hidden = false;
  performance.mark('treescan-first-picture');
})();
