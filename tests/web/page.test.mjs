// tests/web/page.test.mjs - the player page in headless chromium, with real audio.
// Autoplay is allowed and chromium's fake microphone stands in for one, so every source runs
// through the page's AudioContext and analysers as it does for a person at the page. Every
// page must stay on its own origin and raise no errors.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  builtVersion,
  expectCleanPage,
  openPage,
  probeCanvas,
  sineWav,
  startBrowser,
  waitAnimationFrames,
  waitFrames,
} from './harness.mjs';

const VIEWPORT = { width: 640, height: 360 };

// Checks that the page draws lit frames that differ from one to the next.
async function expectMovingPictures(page) {
  const seen = new Set();
  for (let k = 0; k < 4; k++) {
    await waitFrames(page, 3);
    const probe = await probeCanvas(page);
    assert.ok(probe.lit > probe.size / 100, `only ${probe.lit} of ${probe.size} pixels lit`);
    seen.add(probe.hash);
  }
  assert.equal(seen.size, 4, 'frames repeat');
}

// Returns the strongest spectrum bin of each channel over the next frames, and their peak.
async function strongestBins(page, frames = 10) {
  let best = { bins: [0, 0], peak: 0 };
  for (let k = 0; k < frames; k++) {
    await waitFrames(page, 1);
    const record = await page.evaluate(() => Array.from(window.vorbel.engine.visData()));
    const spectrum = [record.slice(1028, 1284), record.slice(1284, 1540)];
    const peak = Math.max(...spectrum[0]);
    if (peak > best.peak) best = { bins: spectrum.map((s) => s.indexOf(Math.max(...s))), peak };
  }
  return best;
}

let session;
let files;
before(async () => {
  session = await startBrowser({
    extraArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  });
  files = mkdtempSync(join(tmpdir(), 'vorbel-page-'));
});
after(async () => {
  await session?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

// Chromium runs WebAssembly SIMD, so the page picks that variant unless told otherwise.
for (const { query, variant } of [
  { query: '?demo', variant: 'simd' },
  { query: '?demo&variant=scalar', variant: 'scalar' },
]) {
  test(`${query} plays the demo tune at once and draws it with the ${variant} build`, async () => {
    const page = await openPage(session.browser, session.url);
    await page.setViewport(VIEWPORT);
    await page.goto(`${session.url}${query}`);
    await page.waitForFunction(() => window.vorbel.input.kind === 'demo' && window.vorbel.frames > 10);
    await expectMovingPictures(page);
    const status = await page.evaluate(() => ({
      title: document.getElementById('title').textContent,
      context: window.vorbel.input.context.state,
      analysedDirectly: window.vorbel.input.waitsForGesture,
      time: window.vorbel.input.element.currentTime,
      frame: [document.getElementById('view').width, document.getElementById('view').height],
    }));
    assert.match(status.title, /demo/i);
    assert.equal(status.context, 'running');
    assert.equal(status.analysedDirectly, false, 'the sound went through the analysers');
    assert.ok(status.time > 0);
    assert.deepEqual(status.frame, [VIEWPORT.width, VIEWPORT.height]);
    // The intro's chords reach the analysers: a spectrum with something in it.
    assert.ok((await strongestBins(page)).peak > 50);
    assert.equal(await page.evaluate(() => window.vorbel.engine.variant), variant);
    expectCleanPage(page);
    await page.close();
  });
}

// A mono file reaches both channels alike, as the native host feeds mono to both.
for (const { name, frequency, channels } of [
  { name: 'tone-440.wav', frequency: 440, channels: 2 },
  { name: 'mono-1000.wav', frequency: 1000, channels: 1 },
]) {
  test(`an opened file (${name}) plays, and its tone lands on its bin in both channels`, async () => {
    const wav = join(files, name);
    writeFileSync(wav, sineWav(frequency, 6, channels));
    const page = await openPage(session.browser, session.url);
    await page.setViewport(VIEWPORT);
    await page.goto(session.url);
    await page.waitForFunction(() => window.vorbel.ready);
    await (await page.$('#file')).uploadFile(wav);
    await page.waitForFunction(() => window.vorbel.input.kind === 'file' && !window.vorbel.input.element.paused);
    await expectMovingPictures(page);
    const rate = await page.evaluate(() => window.vorbel.input.context.sampleRate);
    const { bins, peak } = await strongestBins(page);
    // The tone lies on bin f * 512 / rate; half scale reads about 229 (-6 dB).
    const expected = (frequency * 512) / rate;
    for (const bin of bins) assert.ok(Math.abs(bin - expected) < 1, `bin ${bin}, expected ${expected}`);
    assert.ok(peak > 200, `peak ${peak}`);
    assert.equal(await page.$eval('#title', (e) => e.textContent), name);
    assert.equal(await page.$eval('#seek', (e) => e.disabled), false);
    expectCleanPage(page);
    await page.close();
  });
}

test('the microphone is analysed live', async () => {
  const page = await openPage(session.browser, session.url);
  await page.setViewport(VIEWPORT);
  await page.goto(session.url);
  await page.waitForFunction(() => window.vorbel.ready);
  await page.click('#source-microphone');
  await page.waitForFunction(() => window.vorbel.input.kind === 'microphone');
  await expectMovingPictures(page);
  assert.match(await page.$eval('#title', (e) => e.textContent), /^Microphone/);
  // Chromium's fake microphone beeps: some frames carry its tone.
  assert.ok((await strongestBins(page, 60)).peak > 100);
  expectCleanPage(page);
  await page.close();
});

test('Blocky draws opaque squares, glow does not, and the switch survives a reload', async () => {
  const page = await openPage(session.browser, session.url);
  await page.setViewport(VIEWPORT);
  await page.goto(`${session.url}?demo`);
  await page.waitForFunction(() => window.vorbel.frames > 10);
  // Glow adds a quarter of a spot's colour, so a channel reaches 192 only where four spots
  // overlap; Blocky writes the spot's colour itself, whose top channel is mostly above 192.
  const setBlocky = (on) =>
    page.evaluate((on) => {
      const box = document.querySelector('[data-switch="Blocky"]');
      if (box.checked !== on) box.click();
    }, on);
  const expectBlocky = async (on) => {
    await waitFrames(page, 3);
    const { bright } = await probeCanvas(page);
    if (on) assert.ok(bright > 0.5, `Blocky on, ${bright} of the lit pixels bright`);
    else assert.ok(bright < 0.25, `Blocky off, ${bright} of the lit pixels bright`);
    assert.equal(await page.$eval('[data-switch="Blocky"]', (e) => e.checked), on);
  };
  for (const on of [false, true, false]) {
    await setBlocky(on);
    await expectBlocky(on);
    await page.reload();
    await page.waitForFunction(() => window.vorbel.frames > 10);
    await expectBlocky(on);
    const stored = await page.evaluate(() => localStorage.getItem('vorbel.profile'));
    assert.match(stored, new RegExp(`^Blocky=${on ? 1 : 0}$`, 'm'));
    assert.ok(stored.split('\n').includes(`Version=${builtVersion()}`), stored);
  }
  expectCleanPage(page);
  await page.close();
});

test('a fresh profile switches all three on, as the module reads a missing key', async () => {
  const context = await session.browser.createBrowserContext();
  const page = await openPage(context, session.url);
  await page.goto(session.url);
  await page.waitForFunction(() => window.vorbel.ready);
  const checked = await page.$$eval('[data-switch]', (boxes) => boxes.map((b) => b.checked));
  assert.deepEqual(checked, [true, true, true]);
  const stored = await page.evaluate(() => localStorage.getItem('vorbel.profile'));
  assert.equal(stored, `[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\nVersion=${builtVersion()}\n`);
  expectCleanPage(page);
  await context.close();
});

// The page reads a stored switch as the module reads it: the value's leading decimal number,
// saturating where it is too large for a long (a number past 2^32 is on, where a wrapping read
// on the 32-bit browser target would make it 0), so a profile copied from the command reads
// the same in the page.
test('a stored profile reads as the module reads it', async () => {
  const context = await session.browser.createBrowserContext();
  const page = await openPage(context, session.url);
  await page.goto(`${session.url}test/blank.html`);
  await page.evaluate(() =>
    localStorage.setItem('vorbel.profile', '[vorbel]\nBlocky=4294967296\nSeasick=0x1\nDynamicSize=+07\n'));
  await page.goto(session.url);
  await page.waitForFunction(() => window.vorbel.ready);
  const checked = await page.$$eval('[data-switch]', (boxes) =>
    Object.fromEntries(boxes.map((b) => [b.dataset.switch, b.checked])));
  assert.deepEqual(checked, { Blocky: true, Seasick: false, DynamicSize: true });
  expectCleanPage(page);
  await context.close();
});

test('the origin guard catches a request to another origin', async () => {
  const page = await openPage(session.browser, session.url);
  await page.goto(`${session.url}test/blank.html`);
  await page.evaluate(() => fetch('http://192.0.2.1/elsewhere').catch(() => {}));
  assert.deepEqual(page.foreignRequests, ['http://192.0.2.1/elsewhere']);
  await page.close();
});

test('a shared tab\'s sound is analysed live', async () => {
  const page = await openPage(session.browser, session.url);
  await page.setViewport(VIEWPORT);
  await page.goto(session.url);
  await page.waitForFunction(() => window.vorbel.ready);
  await page.click('#source-capture');
  await page.waitForFunction(() => window.vorbel.input.kind === 'capture');
  assert.match(await page.$eval('#title', (e) => e.textContent), /^Shared sound/);
  assert.equal(await page.$eval('#start', (e) => e.hidden), true);
  await expectMovingPictures(page);
  expectCleanPage(page);
  await page.close();
});

// Where the browser refuses to start sound without a gesture, the demo plays muted, its
// pictures drawn from its own samples, and the first click lets it be heard.
test('a demo the browser will not start aloud plays muted until a click', async () => {
  const page = await openPage(session.browser, session.url);
  await page.setViewport(VIEWPORT);
  await page.evaluateOnNewDocument(() => {
    const play = HTMLMediaElement.prototype.play;
    let gesture = false;
    document.addEventListener('pointerdown', () => (gesture = true), true);
    HTMLMediaElement.prototype.play = function () {
      if (!this.muted && !gesture) return Promise.reject(new DOMException('no gesture', 'NotAllowedError'));
      return play.call(this);
    };
  });
  await page.goto(`${session.url}?demo`);
  await page.waitForFunction(() => window.vorbel.input.kind === 'demo' && window.vorbel.frames > 10);
  assert.equal(await page.evaluate(() => window.vorbel.input.waitsForGesture), true);
  assert.equal(await page.evaluate(() => window.vorbel.input.element.muted), true);
  assert.match(await page.$eval('#message', (e) => e.textContent), /Muted: click/);
  await expectMovingPictures(page);
  assert.ok((await strongestBins(page)).peak > 50, 'the muted demo still drives the analysis');
  await page.mouse.click(10, 10);
  await page.waitForFunction(() => !window.vorbel.input.waitsForGesture);
  assert.equal(await page.evaluate(() => window.vorbel.input.element.muted), false);
  assert.equal(await page.$eval('#message', (e) => e.hidden), true);
  await expectMovingPictures(page);
  expectCleanPage(page);
  await page.close();
});

test('a refused microphone is said plainly', async () => {
  const refusing = await startBrowser({
    extraArgs: ['--use-fake-device-for-media-stream', '--deny-permission-prompts'],
  });
  try {
    const page = await openPage(refusing.browser, refusing.url);
    await page.goto(refusing.url);
    await page.waitForFunction(() => window.vorbel.ready);
    await page.click('#source-microphone');
    await page.waitForFunction(() => !document.getElementById('message').hidden);
    assert.match(await page.$eval('#message', (e) => e.textContent), /microphone was refused/);
    assert.equal(await page.evaluate(() => window.vorbel.input.kind), 'none');
    assert.equal(await page.$eval('#start', (e) => e.hidden), false, 'the sources stay offered');
    expectCleanPage(page);
  } finally {
    await refusing.close();
  }
});

test('space pauses the picture with the sound and resumes both', async () => {
  const page = await openPage(session.browser, session.url);
  await page.setViewport(VIEWPORT);
  await page.goto(`${session.url}?demo`);
  await page.waitForFunction(() => window.vorbel.input.kind === 'demo' && window.vorbel.frames > 10);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.vorbel.input.element.paused);
  assert.equal(await page.$eval('#play', (e) => e.textContent), 'Play');
  const still = await probeCanvas(page);
  const frames = await page.evaluate(() => window.vorbel.frames);
  // Thirty of the browser's animation frames, each a chance to draw, pass without a frame.
  await waitAnimationFrames(page, 30);
  assert.equal(await page.evaluate(() => window.vorbel.frames), frames);
  assert.equal((await probeCanvas(page)).hash, still.hash);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.vorbel.input.element.paused);
  assert.equal(await page.$eval('#play', (e) => e.textContent), 'Pause');
  await expectMovingPictures(page);
  expectCleanPage(page);
  await page.close();
});

// The frame is the window in device pixels, scaled down (same shape) to the detail cap.
test('the frame follows the window, the pixel ratio and the detail cap', async () => {
  const cases = [
    { width: 800, height: 450, ratio: 1, detail: '2073600', frame: [800, 450] },
    // 2560 x 1440 holds 3686400 pixels; the 1080p cap scales both sides by 0.75.
    { width: 1280, height: 720, ratio: 2, detail: '2073600', frame: [1920, 1080] },
    { width: 1920, height: 1080, ratio: 1, detail: '921600', frame: [1280, 720] },
    { width: 640, height: 480, ratio: 1.5, detail: '2073600', frame: [960, 720] },
    { width: 1280, height: 720, ratio: 2, detail: 'Infinity', frame: [2560, 1440] },
  ];
  const page = await openPage(session.browser, session.url);
  await page.goto(`${session.url}?demo`);
  await page.waitForFunction(() => window.vorbel.ready);
  for (const c of cases) {
    await page.setViewport({ width: c.width, height: c.height, deviceScaleFactor: c.ratio });
    await page.select('#detail', c.detail);
    await waitFrames(page, 2);
    const frame = await page.$eval('#view', (e) => [e.width, e.height]);
    assert.deepEqual(frame, c.frame, JSON.stringify(c));
  }
  // The cap is kept for the next visit, and holds there.
  await page.reload();
  await page.waitForFunction(() => window.vorbel.ready);
  assert.equal(await page.$eval('#detail', (e) => e.value), cases.at(-1).detail);
  await waitFrames(page, 2);
  assert.deepEqual(await page.$eval('#view', (e) => [e.width, e.height]), cases.at(-1).frame);
  expectCleanPage(page);
  await page.close();
});
