// node page.cjs PUPPETEER_DIR CHROMIUM PAGE [SHOTS_PREFIX]
//
// Times treescan-report's page in headless Chromium: the first picture (from
// the start of navigation to the script's mark 'treescan-first-picture'),
// against the same page loaded with script off (its static picture), and
// the redraw after a click on the largest directory and on the center
// (through the page's own click handling, up to the next frame drawn).
// With SHOTS_PREFIX, screenshots before and after a click. Prints JSON.
'use strict';
const path = require('path');
const [puppeteerDir, chromium, pagePath, shots] = process.argv.slice(2);
const puppeteer = require(path.resolve(puppeteerDir, 'puppeteer-core'));
const ROUNDS = 5;

const median = values => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function loadTime(browser, script) {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(script);
  await page.setViewport({width: 1400, height: 900});
  await page.goto('file://' + pagePath, {waitUntil: 'load', timeout: 120000});
  const ms = await page.evaluate(() => {
    const mark = performance.getEntriesByName('treescan-first-picture')[0];
    return mark ? mark.startTime : performance.getEntriesByType('navigation')[0].loadEventEnd;
  });
  return {page, ms};
}

// Clicks the piece of the largest directory, or the center to go up: the
// page redraws within the click's handling; then waits for the frame that
// shows it. Returns [the click handled, the frame drawn] in ms.
function clickAndDraw(page, up) {
  return page.evaluate(async goUp => {
    const pieces = Array.from(document.querySelectorAll('#chart path.dir'));
    const target = goUp ? document.querySelector('#chart circle.center') : pieces[0];
    const start = performance.now();
    target.dispatchEvent(new MouseEvent('click', {bubbles: true}));
    const handled = performance.now() - start;
    await new Promise(done => requestAnimationFrame(() => setTimeout(done, 0)));
    return [handled, performance.now() - start];
  }, up);
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const first = [], still = [], down = [], up = [];
  for (let round = 0; round < ROUNDS; ++round) {
    const explorable = await loadTime(browser, true);
    first.push(explorable.ms);
    if (round === 0 && shots) await explorable.page.screenshot({path: shots + '-before.png'});
    down.push(await clickAndDraw(explorable.page, false));
    if (round === 0 && shots) await explorable.page.screenshot({path: shots + '-after.png'});
    up.push(await clickAndDraw(explorable.page, true));
    await explorable.page.close();
    const plain = await loadTime(browser, false);
    still.push(plain.ms);
    await plain.page.close();
  }
  await browser.close();
  console.log(JSON.stringify({first: median(first), static: median(still),
                              down: median(down.map(t => t[1])), up: median(up.map(t => t[1])),
                              downScript: median(down.map(t => t[0])), upScript: median(up.map(t => t[0]))}));
})().catch(error => { console.error(error.stack); process.exit(1); });
