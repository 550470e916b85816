// tests/web/controls.test.mjs - the page's controls beyond playing: saving the picture and
// recording a clip (each by its button and its key, caught as real downloads through the
// browser's download events), the list of keys, the drop zone over playing music and its hint
// that touch screens leave out, and the bar after a file the browser cannot play.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expectCleanPage, openPage, probeCanvas, sineWav, startBrowser, waitFrames } from './harness.mjs';

const VIEWPORT = { width: 640, height: 360 };
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const EBML_MAGIC = Buffer.from([0x1a, 0x45, 0xdf, 0xa3]);

let session;
let downloads;
let scratch;
before(async () => {
  session = await startBrowser();
  scratch = mkdtempSync(join(tmpdir(), 'vorbel-controls-'));
  downloads = await catchDownloads(session.browser, join(scratch, 'downloads'));
});
after(async () => {
  await session?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Lets the browser save downloads into dir; next() resolves to the next finished download's
// { name, bytes }. Call next() before the action that downloads.
async function catchDownloads(browser, dir) {
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: dir, eventsEnabled: true });
  const names = new Map();
  cdp.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
  const next = () =>
    new Promise((resolve, reject) => {
      const onProgress = (event) => {
        if (event.state === 'inProgress') return;
        cdp.off('Browser.downloadProgress', onProgress);
        if (event.state !== 'completed') reject(new Error(`download ${event.state}`));
        // allowAndName saves each download under its guid.
        else resolve({ name: names.get(event.guid), bytes: readFileSync(join(dir, event.guid)) });
      };
      cdp.on('Browser.downloadProgress', onProgress);
    });
  return { next };
}

async function openDemo() {
  const page = await openPage(session.browser, session.url);
  await page.setViewport(VIEWPORT);
  await page.goto(`${session.url}?demo`);
  await page.waitForFunction(() => window.vorbel.input.kind === 'demo' && window.vorbel.frames > 10);
  return page;
}

// Returns how many pixels of the PNG differ from the canvas now, and the PNG's size.
function compareWithCanvas(page, png) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const copy = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    copy.drawImage(bitmap, 0, 0);
    const view = document.getElementById('view');
    const shown = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
    const saved = copy.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let differing = 0;
    for (let i = 0; i < Math.min(shown.length, saved.length); i += 4) {
      differing += shown[i] !== saved[i] || shown[i + 1] !== saved[i + 1] || shown[i + 2] !== saved[i + 2];
    }
    return { width: bitmap.width, height: bitmap.height, differing };
  }, png.toString('base64'));
}

// Returns the size of the clip's picture as the browser decodes it.
function decodeClip(page, webm) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const video = document.createElement('video');
    video.muted = true;
    video.src = URL.createObjectURL(new Blob([bytes], { type: 'video/webm' }));
    await new Promise((resolve, reject) => {
      video.onloadeddata = resolve;
      video.onerror = () => reject(new Error(`the clip does not decode: ${video.error?.message}`));
    });
    return [video.videoWidth, video.videoHeight];
  }, webm.toString('base64'));
}

test('s and the Save picture button download the picture shown as a PNG file', async () => {
  const page = await openDemo();
  // A still picture, so that the file can be compared with the canvas pixel for pixel.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.vorbel.input.element.paused);
  const shown = await probeCanvas(page);
  assert.ok(shown.lit > shown.size / 100, 'the paused picture is lit');
  for (const press of [() => page.keyboard.press('s'), () => page.click('#save')]) {
    const arrived = downloads.next();
    await press();
    const { name, bytes } = await arrived;
    assert.match(name, /^vorbel-\d{8}-\d{6}\.png$/);
    assert.deepEqual(bytes.subarray(0, 8), PNG_SIGNATURE);
    const saved = await compareWithCanvas(page, bytes);
    assert.deepEqual([saved.width, saved.height], [VIEWPORT.width, VIEWPORT.height]);
    assert.equal(saved.differing, 0, 'pixels of the file differ from the canvas');
  }
  expectCleanPage(page);
  await page.close();
});

test('Record and r record a clip of the picture with its sound, downloaded as WebM', async () => {
  const page = await openDemo();
  assert.equal(await page.$eval('#record', (e) => e.textContent), 'Record');
  // Started by the button, stopped by the key.
  const arrived = downloads.next();
  await page.click('#record');
  await page.waitForFunction(() => window.vorbel.clips.recording);
  assert.equal(await page.$eval('#record', (e) => e.textContent), 'Stop recording');
  await waitFrames(page, 45);
  await page.keyboard.press('r');
  const { name, bytes } = await arrived;
  assert.equal(await page.$eval('#record', (e) => e.textContent), 'Record');
  assert.match(name, /^vorbel-\d{8}-\d{6}\.webm$/);
  assert.deepEqual(bytes.subarray(0, 4), EBML_MAGIC);
  // The tracks' codec names stand in the file as text: one picture and one sound track.
  const text = bytes.toString('latin1');
  assert.ok(text.includes('webm'), 'the file is not WebM');
  assert.match(text, /V_VP[89]/, 'no video track');
  assert.ok(text.includes('A_OPUS'), 'no sound track');
  // Three quarters of a second of a lit, moving 640x360 picture is tens of kilobytes.
  assert.ok(bytes.length > 20000, `the clip has only ${bytes.length} bytes`);
  assert.deepEqual(await decodeClip(page, bytes), [VIEWPORT.width, VIEWPORT.height]);
  // And the other way round: the key starts, the button stops.
  const second = downloads.next();
  await page.keyboard.press('r');
  await page.waitForFunction(() => window.vorbel.clips.recording);
  await waitFrames(page, 10);
  await page.click('#record');
  assert.match((await second).name, /\.webm$/);
  expectCleanPage(page);
  await page.close();
});

test('? lists every key, Esc and ? close the list, a held key acts once, every control says what it does', async () => {
  const page = await openDemo();
  const listShown = () => page.$eval('#keys', (e) => !e.hidden && e.getBoundingClientRect().height > 0);
  assert.equal(await listShown(), false);
  await page.keyboard.press('?');
  assert.equal(await listShown(), true);
  const keys = await page.$$eval('#key-list kbd', (list) => list.map((k) => k.textContent));
  assert.deepEqual(keys, ['space', 'f', 's', 'r', '?', 'Esc']);
  await page.keyboard.press('Escape');
  assert.equal(await listShown(), false);
  await page.click('#help');
  assert.equal(await listShown(), true);
  await page.keyboard.press('?');
  assert.equal(await listShown(), false);
  // A held key acts once: the second keydown is the keyboard's repeat.
  await page.keyboard.down('?');
  await page.keyboard.down('?');
  await page.keyboard.up('?');
  assert.equal(await listShown(), true, 'the key\'s repeat toggled the list again');
  // A tooltip on every button, toggle and list of the bar (the toggles' on their labels).
  const silent = await page.$$eval('#bar button, #bar input, #bar select', (controls) =>
    controls.filter((c) => !c.title && !c.closest('label')?.title && !c.getAttribute('aria-label')).map((c) => c.outerHTML));
  assert.deepEqual(silent, []);
  expectCleanPage(page);
  await page.close();
});

// Sends drag events of the given types, carrying a file, to the middle of the page.
function dragFile(page, wav, name, types) {
  return page.evaluate(
    (base64, name, types) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name, { type: 'audio/wav' }));
      const target = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      const send = (type) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      types.forEach(send);
    },
    wav.toString('base64'), name, types);
}

function dropZone(page) {
  return page.$eval('#drop', (zone) => {
    const box = zone.getBoundingClientRect();
    return { shown: getComputedStyle(zone).display !== 'none', width: box.width, height: box.height };
  });
}

test('a file dragged over playing music shows the drop zone, and dropping it plays it', async () => {
  const page = await openDemo();
  assert.equal(await page.$eval('#start', (e) => e.hidden), true, 'the start panel is away while music plays');
  assert.equal((await dropZone(page)).shown, false);
  const wav = sineWav(440, 3, 2);
  await dragFile(page, wav, 'dragged.wav', ['dragenter', 'dragover']);
  const zone = await dropZone(page);
  assert.equal(zone.shown, true, 'no drop zone while the demo plays');
  assert.ok(zone.width > VIEWPORT.width * 0.9 && zone.height > VIEWPORT.height * 0.9, JSON.stringify(zone));
  // Leaving the window takes the zone away again.
  await dragFile(page, wav, 'dragged.wav', ['dragleave']);
  assert.equal((await dropZone(page)).shown, false, 'the zone stays after the drag left');
  await dragFile(page, wav, 'dragged.wav', ['dragenter', 'dragover', 'drop']);
  assert.equal((await dropZone(page)).shown, false, 'the zone stays after the drop');
  await page.waitForFunction(() => window.vorbel.input.kind === 'file' && !window.vorbel.input.element.paused);
  assert.equal(await page.$eval('#title', (e) => e.textContent), 'dragged.wav');
  expectCleanPage(page);
  await page.close();
});

test('the start panel offers dropping a file, except on a touch screen', async () => {
  const page = await openPage(session.browser, session.url);
  const hintShown = () => page.$eval('#start .drop-only', (e) => e.getBoundingClientRect().height > 0);
  await page.setViewport(VIEWPORT);
  await page.goto(session.url);
  await page.waitForFunction(() => window.vorbel.ready);
  assert.equal(await hintShown(), true);
  await page.setViewport({ ...VIEWPORT, hasTouch: true, isMobile: true });
  assert.equal(await page.evaluate(() => matchMedia('(pointer: coarse)').matches), true, 'no touch screen emulated');
  assert.equal(await hintShown(), false);
  expectCleanPage(page);
  await page.close();
});

test('after a file the browser cannot play, the bar shows nothing playing', async () => {
  const broken = join(scratch, 'broken.mp3');
  writeFileSync(broken, Buffer.from('this is not music, only text in a file named like music\n'.repeat(200)));
  const page = await openDemo();
  await (await page.$('#file')).uploadFile(broken);
  await page.waitForFunction(() => /cannot play/.test(document.getElementById('message').textContent));
  assert.match(await page.$eval('#message', (e) => e.textContent), /"broken\.mp3"/);
  const bar = await page.evaluate(() => ({
    kind: window.vorbel.input.kind,
    play: [document.getElementById('play').textContent, document.getElementById('play').disabled],
    title: document.getElementById('title').textContent,
    time: document.getElementById('time').textContent,
    seek: document.getElementById('seek').disabled,
    sourcesOffered: !document.getElementById('start').hidden,
  }));
  assert.deepEqual(bar, {
    kind: 'none',
    play: ['Play', true],
    title: 'Nothing playing',
    time: '',
    seek: true,
    sourcesOffered: true,
  });
  // The page still starts what comes next.
  await page.click('#source-demo');
  await page.waitForFunction(() => window.vorbel.input.kind === 'demo' && !window.vorbel.input.element.paused);
  assert.equal(await page.$eval('#message', (e) => e.hidden), true);
  // The failed file was reported as such: the page raised no error of its own.
  assert.deepEqual(page.foreignRequests, []);
  await page.close();
});
