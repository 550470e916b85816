// tests/web/render_playback.test.mjs - files that vorbel render writes, played by the system's
// headless chromium from a local server that answers range requests as a web server does: each
// <video> loads its file, reports its length within one frame, and plays past its first second.
// The vorbel command is the one built in build/release ($VORBEL overrides it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createReadStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { TOP, findChromium } from './harness.mjs';

const VORBEL = process.env.VORBEL ?? join(TOP, 'build/release/vorbel');
const SECONDS = 3;
const FPS = 30;
const TYPES = { '.webm': 'video/webm', '.mp4': 'video/mp4' };
const LIMIT_MS = 60000;

// Serves the files of dir by name, with byte ranges (a player fetches the index, then parts).
function serveFolder(dir) {
  const server = createServer((request, response) => {
    const name = basename(decodeURIComponent(request.url.split('?')[0]));
    const type = TYPES[name.slice(name.lastIndexOf('.'))];
    let size;
    try {
      size = statSync(join(dir, name)).size;
    } catch {
      size = -1;
    }
    if (!type || size < 0) {
      response.writeHead(404).end();
      return;
    }
    const range = /bytes=(\d+)-(\d*)/.exec(request.headers.range ?? '');
    const first = range ? Number(range[1]) : 0;
    const last = range && range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
    const headers = { 'Content-Type': type, 'Accept-Ranges': 'bytes', 'Content-Length': last - first + 1 };
    if (range) headers['Content-Range'] = `bytes ${first}-${last}/${size}`;
    response.writeHead(range ? 206 : 200, headers);
    createReadStream(join(dir, name), { start: first, end: last }).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}` }));
  });
}

let dir, served, browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vorbel-playback-'));
  for (const name of ['demo.webm', 'demo.mp4']) {
    execFileSync(VORBEL, ['render', '--demo', '--duration', String(SECONDS), '--size', '640x360',
      '--fps', String(FPS), '-o', join(dir, name)], { stdio: ['ignore', 'ignore', 'inherit'] });
  }
  served = await serveFolder(dir);
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--autoplay-policy=no-user-gesture-required', '--mute-audio'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
});

after(async () => {
  await browser?.close();
  served?.server.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Loads name into a <video> on a blank page of the server's origin and plays it past its first
// second; returns what the element reported, or the error it raised.
async function play(name) {
  const page = await browser.newPage();
  try {
    await page.goto(`${served.url}/none.mp4`).catch(() => {}); // any page of the origin
    return await page.evaluate(async (src, limit) => {
      const video = document.createElement('video');
      video.muted = true;
      const support = video.canPlayType(src.endsWith('.mp4') ? 'video/mp4; codecs="avc1.64002a"' : 'video/webm; codecs="vp8, vorbis"');
      const failed = new Promise((resolve) => {
        video.onerror = () => resolve({ error: `media error ${video.error?.code}: ${video.error?.message}`, support });
        setTimeout(() => resolve({ error: `no answer in ${limit} ms`, support }), limit);
      });
      const played = new Promise((resolve) => {
        video.onloadedmetadata = () => {
          const duration = video.duration;
          video.play().catch((e) => resolve({ error: `play: ${e.message}`, support }));
          video.ontimeupdate = () => {
            if (video.currentTime >= 1) resolve({ duration, currentTime: video.currentTime, support });
          };
        };
      });
      video.src = src;
      document.body.appendChild(video);
      return Promise.race([played, failed]);
    }, `${served.url}/${name}`, LIMIT_MS - 5000);
  } finally {
    await page.close();
  }
}

for (const name of ['demo.webm', 'demo.mp4']) {
  test(`chromium loads ${name}, reads its length and plays it`, { timeout: LIMIT_MS }, async () => {
    const result = await play(name);
    assert.equal(result.error, undefined, `${name}: ${result.error} (canPlayType: "${result.support}")`);
    assert.ok(Math.abs(result.duration - SECONDS) <= 1 / FPS,
      `${name}: duration ${result.duration} s, expected ${SECONDS} s within one frame`);
    assert.ok(result.currentTime >= 1);
  });
}
