// tests/web/harness.mjs - the page served from 127.0.0.1 and the system's chromium driving it.
// Chromium is the binary named by $CHROMIUM, else the first of chromium, chromium-browser on
// PATH; puppeteer-core only drives it (it never downloads a browser). Every page opened here
// refuses requests that leave the server's origin and records them, so that a test can fail
// on them; page errors are recorded too. It also holds what several test files use: a tone
// file, waiting for drawn frames and a look at the canvas.
import { mkdtempSync, rmSync, accessSync, constants, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { startServer } from '../../web/serve.mjs';

export const TOP = resolve(fileURLToPath(import.meta.url), '../../..');
export const BUILD = join(TOP, 'build/web');

// Returns the release number the page's module stamps into the profiles it saves: VERSION_TEXT
// of the module/version.h that scripts/build-web made from the project's version.
export function builtVersion() {
  const header = readFileSync(join(BUILD, 'generated/module/version.h'), 'utf8');
  const found = header.match(/VERSION_TEXT\[\] = "([^"]+)"/);
  if (!found) throw new Error('no VERSION_TEXT in build/web/generated/module/version.h');
  return found[1];
}

// Returns the chromium to run; throws when there is none.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = join(dir, name);
      try {
        accessSync(file, constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium not found on PATH (set CHROMIUM or run scripts/install-deps)');
}

// Starts the system's headless chromium with a profile folder of its own; returns { browser,
// close }.
export async function launchChromium({ extraArgs = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'vorbel-chromium-'));
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    ...extraArgs,
  ];
  // Chromium's sandbox refuses to run as root; as anyone else it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: profile,
    args,
  });
  const close = async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Starts the server and a headless chromium; returns { url, browser, close }.
export async function startBrowser({ extraArgs = [] } = {}) {
  const { server, url } = await startServer(join(BUILD, 'site'), {
    mounts: { '/test': join(BUILD, 'test') },
  });
  const chromium = await launchChromium({ extraArgs });
  const close = async () => {
    await chromium.close();
    server.close();
  };
  return { url, browser: chromium.browser, close };
}

// Chromium flags under which no host but the page's server resolves: for pages that run
// workers, whose requests puppeteer's interception can leave paused for good (the worker then
// never starts).
export const LOCAL_ONLY_ARGS = ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];

// Opens a page that records requests to other origins (and refuses them) and page errors.
// With intercept: false the page's requests are only recorded: the browser must have been
// started with LOCAL_ONLY_ARGS, which refuse them.
export async function openPage(browser, url, { intercept = true } = {}) {
  const page = await browser.newPage();
  const origin = new URL(url).origin;
  page.foreignRequests = [];
  page.errors = [];
  const isLocal = (target) =>
    target.startsWith('data:') || target.startsWith('blob:') || new URL(target).origin === origin;
  if (intercept) await page.setRequestInterception(true);
  page.on('request', (request) => {
    const target = request.url();
    if (!isLocal(target)) page.foreignRequests.push(target);
    if (!intercept) return;
    if (isLocal(target)) request.continue();
    else request.abort();
  });
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  return page;
}

// Returns a 16-bit WAV file of one or two channels, each a half-scale sine of the frequency.
export function sineWav(frequency, seconds, channels, rate = 44100) {
  const frames = Math.round(seconds * rate);
  const frameBytes = 2 * channels;
  const bytes = Buffer.alloc(44 + frames * frameBytes);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + frames * frameBytes, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(channels, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * frameBytes, 28);
  bytes.writeUInt16LE(frameBytes, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(frames * frameBytes, 40);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(16384 * Math.sin((2 * Math.PI * frequency * i) / rate));
    for (let c = 0; c < channels; c++) bytes.writeInt16LE(v, 44 + i * frameBytes + c * 2);
  }
  return bytes;
}

// Waits until the page has drawn count more frames.
export async function waitFrames(page, count) {
  const start = await page.evaluate(() => window.vorbel.frames);
  await page.waitForFunction((n) => window.vorbel.frames >= n, { timeout: 20000 }, start + count);
}

// Waits until the browser has run count animation frames: each one a chance for the page to draw.
export function waitAnimationFrames(page, count) {
  return page.evaluate(
    (n) =>
      new Promise((resolve) => {
        let seen = 0;
        const tick = () => (++seen >= n ? resolve() : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
      }),
    count,
  );
}

// Returns what the canvas shows now: lit pixels, the share of them with a channel at 192 or
// more, and a hash of all pixels.
export function probeCanvas(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('view');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0, bright = 0, hash = 2166136261;
    for (let i = 0; i < pixels.length; i += 4) {
      const top = Math.max(pixels[i], pixels[i + 1], pixels[i + 2]);
      lit += top > 0;
      bright += top >= 192;
      hash = Math.imul(hash ^ (pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16), 16777619);
    }
    return { size: pixels.length / 4, lit, bright: lit ? bright / lit : 0, hash };
  });
}

// Fails unless the page stayed on its own origin and raised no errors.
export function expectCleanPage(page) {
  assert.deepEqual(page.foreignRequests, [], 'requests outside the page\'s origin');
  assert.deepEqual(page.errors, [], 'errors on the page');
}

// Lets the browser save downloads into folder and records them; returns { started, completed,
// next() } where next() resolves with the next download that completed ({ name, path }).
export async function watchDownloads(browser, folder) {
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allow', downloadPath: folder, eventsEnabled: true,
  });
  const names = new Map();
  const watch = { started: [], completed: [], waiting: [] };
  session.on('Browser.downloadWillBegin', ({ guid, suggestedFilename }) => {
    names.set(guid, suggestedFilename);
    watch.started.push(suggestedFilename);
  });
  session.on('Browser.downloadProgress', ({ guid, state }) => {
    if (state !== 'completed') return;
    const done = { name: names.get(guid), path: join(folder, names.get(guid)) };
    watch.completed.push(done);
    watch.waiting.shift()?.(done);
  });
  watch.next = () => new Promise((resolve) => watch.waiting.push(resolve));
  return watch;
}
