// node explore-page.cjs PUPPETEER_DIR CHROMIUM PAGE TEXT_REPORT PNG_COLOURS WORK
//
// Explores treescan-report's page in headless Chromium as a person does:
// clicks pieces and tiles, the list, Back and Forward, the keys, and reads
// what the page then shows, against the text report of the same scan. One
// browser session, a table of checks; exits 1 when one fails.
'use strict';
const {execFileSync} = require('child_process');
const path = require('path');
const [puppeteerDir, chromium, pagePath, textPath, pngColours, work] = process.argv.slice(2);
const puppeteer = require(path.resolve(puppeteerDir, 'puppeteer-core'));
const text = require('fs').readFileSync(textPath, 'utf8');

// The text report's directories by bytes: path -> bytes (lower bounds too).
const textBytes = new Map();
for (const line of text.split('Directories by bytes (whole subtree)\n')[1].split('\n\n')[0].split('\n').slice(1)) {
  const match = line.match(/^ +(\d+)\+? +\S+ \S+ +\d+\+? (.*)$/);
  if (match) textBytes.set(match[2], Number(match[1]));
}

const state = {errors: [], dialogs: [], requests: []};

// Lets the page take the events a step queued (a new fragment comes as a
// popstate task) and draw.
async function settle(page) {
  await page.evaluate(() => new Promise(done => requestAnimationFrame(() => setTimeout(done, 0))));
}

async function shown(page) {
  await settle(page);
  return page.evaluate(() => ({
    hash: decodeURIComponent(location.hash),
    centre: document.getElementById('centre-name').textContent,
    crumbs: document.getElementById('crumbs').textContent,
    rows: Array.from(document.querySelectorAll('#entries tbody tr'), row => ({
      mark: row.cells[0].textContent, name: row.cells[1].textContent, bytes: Number(row.cells[2].textContent),
      selected: row.classList.contains('selected')})),
  }));
}

// Clicks the piece (or tile) of the path, at a point inside its shape, as a
// pointer would.
async function clickPiece(page, piecePath) {
  await settle(page);
  const point = await page.evaluate(wanted => {
    const piece = Array.from(document.querySelectorAll('#chart .piece:not(.center)'))
        .find(element => element.getAttribute('data-path') === wanted);
    if (!piece) return null;
    // A point well inside, not on an edge that a neighbour shares.
    const inside = (x, y) => piece.isPointInFill(new DOMPoint(x, y));
    const box = piece.getBBox();
    for (let y = box.y + 1; y < box.y + box.height; y += 2) {
      for (let x = box.x + 1; x < box.x + box.width; x += 2) {
        if (inside(x, y) && inside(x - 4, y) && inside(x + 4, y) && inside(x, y - 4) && inside(x, y + 4)) {
          const on = new DOMPoint(x, y).matrixTransform(piece.getScreenCTM());
          return [on.x, on.y];
        }
      }
    }
    return null;
  }, piecePath);
  if (!point) throw new Error('no piece for ' + piecePath);
  await page.mouse.click(point[0], point[1]);
}

function expectEqual(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(what + ': ' + JSON.stringify(actual) + ', expected ' + JSON.stringify(expected));
  }
}

const hostile = ['<img src=x onerror=alert(1)>', '"quoted\' &amp;', 'line\\nbreak', 'bad\\xff\\xfe'];

const checks = [
  ['the explorable view replaces the static picture, drawing with no error', async page => {
    const visible = await page.evaluate(() => [document.getElementById('static-picture').hidden,
                                               document.getElementById('explore').hidden]);
    expectEqual(visible, [true, false], 'static hidden, explorable shown');
    const now = await shown(page);
    expectEqual(now.rows.map(row => row.name), ['t', 'h/</script><b>'], 'the roots below the whole scan');
  }],
  ['a click on a piece makes it the center, the breadcrumb and the list follow', async page => {
    await clickPiece(page, 't');
    await clickPiece(page, 't/big');
    const now = await shown(page);
    expectEqual([now.hash, now.centre, now.crumbs.split(' / ').slice(1)], ['#t/big', 'big', ['t', 'big']],
                'hash, center, breadcrumb');
    expectEqual(now.rows.map(row => [row.name, row.bytes]),
                [['one', textBytes.get('t/big/one')], ['two', textBytes.get('t/big/two')]],
                'the entries, with the text report\'s bytes');
  }],
  ['Back returns to the directory before, Forward comes again', async page => {
    await page.goBack();
    expectEqual((await shown(page)).centre, 't', 'after Back');
    await page.goForward();
    expectEqual((await shown(page)).centre, 'big', 'after Forward');
    await page.goBack();
  }],
  ['the keys work as in ncdu: Backspace goes up to where one came from, Enter goes in', async page => {
    await clickPiece(page, 't/big');
    await page.keyboard.press('Backspace');
    let now = await shown(page);
    expectEqual([now.centre, now.rows.find(row => row.selected).name], ['t', 'big'], 'up, big chosen');
    await page.keyboard.press('ArrowDown');
    now = await shown(page);
    const chosen = now.rows.find(row => row.selected).name;
    await page.keyboard.press('Enter');
    expectEqual((await shown(page)).centre, chosen, 'Enter went into the chosen row');
    await page.keyboard.press('ArrowLeft');
    expectEqual((await shown(page)).centre, 't', 'Left went up');
  }],
  ['names are text: markup, quotes, line breaks and bytes that are not UTF-8 run nothing', async page => {
    const names = (await shown(page)).rows.map(row => row.name);
    for (const name of hostile) {
      if (!names.includes(name)) throw new Error('no row shows ' + JSON.stringify(name) + ' in ' + JSON.stringify(names));
    }
    const markup = await page.evaluate(() => document.querySelectorAll('#explore img, #explore b, body > img').length);
    expectEqual(markup, 0, 'elements made from names');
  }],
  ['ncdu\'s marks: ! on the directory not listed whole, < on the one left out, . on the way up', async page => {
    const rows = (await shown(page)).rows;
    const locked = rows.find(row => row.name === 'locked');
    const skipped = rows.find(row => row.name === 'skipped');
    expectEqual([locked && locked.mark, skipped && skipped.mark], ['!', '<'], 'marks of locked and skipped');
    const classOf = wanted => page.evaluate(piece => (document.querySelector('#chart [data-path="' + piece + '"]') ||
                                                      {getAttribute: () => 'none'}).getAttribute('class'), wanted);
    const classes = await classOf('t/locked');
    if (!classes.includes('not-read')) throw new Error('the piece of t/locked is not marked: ' + classes);
    const skippedClasses = await classOf('t/skipped');
    if (!skippedClasses.includes('left-out')) throw new Error('the piece of t/skipped is not marked: ' + skippedClasses);
    await page.click('#crumbs a');  // the breadcrumb's first step: the whole scan
    const top = await shown(page);
    expectEqual([top.hash, top.rows.find(row => row.name === 't').mark], ['', '.'], 'the top, and the mark of t');
    await clickPiece(page, 't');
  }],
  ['the treemap\'s tiles have areas in proportion to their bytes', async page => {
    await page.click('#view-treemap');
    const tiles = await page.evaluate(() => Array.from(document.querySelectorAll('#chart rect.level-1'), tile => ({
      area: tile.width.baseVal.value * tile.height.baseVal.value,
      bytes: Number(tile.getAttribute('data-bytes')),
    })));
    const bytes = tiles.reduce((sum, tile) => sum + tile.bytes, 0);
    expectEqual(bytes, textBytes.get('t') - 4096, 'the tiles hold all of t but its own size');
    for (const tile of tiles) {
      const expected = 720 * 720 * tile.bytes / textBytes.get('t');
      if (Math.abs(tile.area - expected) > 0.5 + 1e-6 * expected) {
        throw new Error('a tile of ' + tile.bytes + ' bytes has ' + tile.area + ' px², not ' + expected);
      }
    }
    await clickPiece(page, 't/big');
    expectEqual((await shown(page)).centre, 'big', 'a click on a tile goes in');
    await page.click('#view-sunburst');
    await page.goBack();
  }],
  ['colour by age tells cold bytes from new ones', async page => {
    const fill = () => page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('#chart .piece.dir'),
        element => [element.getAttribute('data-path'), element.getAttribute('fill')])));
    const byBranch = await fill();
    await page.click('#colour-age');
    const byAge = await fill();
    if (byAge['t/mid'] === byAge['t/small'] || byAge['t/mid'] === byBranch['t/mid']) {
      throw new Error('the old t/mid and the new t/small: ' + JSON.stringify(byAge));
    }
    await page.hover('#chart [data-path="t/mid"]');  // its title is made when the pointer comes
    const title = await page.evaluate(() => document.querySelector('#chart [data-path="t/mid"] title').textContent);
    if (!title.includes('not modified for 365 days: 100%')) throw new Error('the title of t/mid: ' + title);
    await page.click('#colour-branch');
  }],
  ['with script off the page shows its static picture and tables', async (page, browser) => {
    const off = await browser.newPage();
    await off.setJavaScriptEnabled(false);
    await off.setViewport({width: 900, height: 1000});
    await off.goto('file://' + pagePath);
    const counts = await off.evaluate(() => [document.getElementById('static-picture').hidden,
                                             document.querySelectorAll('#static-picture path.piece').length,
                                             document.querySelectorAll('table.report').length]);
    if (counts[0] || counts[1] < 6 || counts[2] < 9) throw new Error('static hidden, pieces, tables: ' + counts);
    const shot = path.join(work, 'static.png');
    await off.screenshot({path: shot});
    const [, , colours, inked] = execFileSync('python3', [pngColours, shot], {encoding: 'utf8'}).trim().split(' ');
    if (Number(colours) < 20 || Number(inked) < 0.15) throw new Error('a blank picture: ' + colours + ' colours, ' + inked + ' inked');
    await off.close();
  }],
  ['nothing ran from a name, nothing failed, nothing was fetched', async () => {
    expectEqual([state.errors, state.dialogs, state.requests], [[], [], []], 'errors, dialogs, requests');
  }],
];

(async () => {
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: path.join(work, 'profile'),
    // As root Chromium needs no sandbox; on a closed network it must not try to reach anything.
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  let failed = 0;
  try {
    const page = await browser.newPage();
    page.on('pageerror', error => state.errors.push(error.message));
    page.on('dialog', dialog => { state.dialogs.push(dialog.message()); dialog.dismiss(); });
    page.on('request', request => { if (request.url().split('#')[0] !== 'file://' + pagePath) state.requests.push(request.url()); });
    await page.setViewport({width: 1300, height: 1000});
    await page.goto('file://' + pagePath);
    for (const [name, check] of checks) {
      try {
        await check(page, browser);
        console.log('ok: ' + name);
      } catch (error) {
        ++failed;
        console.log('FAILED: ' + name + ': ' + error.message);
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`${checks.length - failed} of ${checks.length} checks passed`);
  process.exit(failed === 0 ? 0 : 1);
})().catch(error => { console.log('explore-page: ' + error.stack); process.exit(1); });
