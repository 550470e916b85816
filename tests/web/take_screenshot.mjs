// tests/web/take_screenshot.mjs - photographs the real page for docs/browser.md.
//   node tests/web/take_screenshot.mjs [OUT.png]    (after scripts/build-web; default
//                                                    web/screenshot.png)
// Plays the demo in headless chromium at 1280x720, glow mode, in its loud chorus, with the
// controls showing.
import { join } from 'node:path';
import { TOP, openPage, startBrowser } from './harness.mjs';

const out = process.argv[2] ?? join(TOP, 'web/screenshot.png');
const { url, browser, close } = await startBrowser();
try {
  const page = await openPage(browser, url);
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(`${url}?demo`);
  await page.waitForFunction(() => window.vorbel.input.kind === 'demo');
  await page.evaluate(() => {
    const blocky = document.querySelector('[data-switch="Blocky"]');
    if (blocky.checked) blocky.click();
    window.vorbel.input.element.currentTime = 19;
  });
  await page.waitForFunction(() => window.vorbel.input.element.currentTime > 21.5, { timeout: 20000 });
  // The controls fade in over 0.4 s once the pointer moves.
  await page.mouse.move(640, 700);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('bar')).opacity === '1');
  await page.screenshot({ path: out });
  console.log(out);
} finally {
  await close();
}
