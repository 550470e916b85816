// tests/web/take_export_screenshot.mjs - photographs the page's Export panel for docs/browser.md.
//   node tests/web/take_export_screenshot.mjs [OUT.png]   (after scripts/build-web; default
//                                                         docs/export-panel.png)
// Plays the demo in headless chromium at 960x540 with the Export panel open, exporting the
// demo as .mp4 at 720p60 with the title from the tags (the demo's), into the origin's storage
// as where there is no save picker, and takes the picture once the progress bar is a third
// along, clipped to the panel.
import { join } from 'node:path';
import { LOCAL_ONLY_ARGS, TOP, openPage, startBrowser } from './harness.mjs';

const out = process.argv[2] ?? join(TOP, 'docs/export-panel.png');
const { url, browser, close } = await startBrowser({ extraArgs: [...LOCAL_ONLY_ARGS, '--mute-audio'] });
try {
  const page = await openPage(browser, url, { intercept: false });
  await page.setViewport({ width: 960, height: 540 });
  await page.evaluateOnNewDocument(() => delete window.showSaveFilePicker);
  await page.goto(`${url}?demo`);
  await page.waitForFunction(() => window.vorbel?.ready && window.vorbel.input.kind === 'demo');
  await page.click('#export');
  await page.select('#export-kind', 'mp4');
  await page.click('#export-title-auto');
  await page.click('#export-start');
  await page.waitForFunction(() => {
    const bar = document.getElementById('export-progress');
    return !bar.hidden && bar.max > 1 && bar.value >= bar.max / 3 && document.getElementById('export-left').textContent;
  }, { timeout: 120000 });
  const panel = await page.$('#export-panel');
  await panel.screenshot({ path: out });
  await page.click('#export-cancel');
  await page.waitForFunction(() => window.vorbel.exporter.status.state === 'cancelled', { timeout: 60000 });
  console.log(out);
} finally {
  await close();
}
