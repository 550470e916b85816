// tests/web/render_playback.test.mjs - files that vorbel render writes, played by the system's
// headless chromium from the page's own server (which answers byte ranges as a web server
// does): each <video> loads its file, reports its length within one frame, and plays past its
// first second.
// The vorbel command is the one built in build/release ($VORBEL overrides it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from '../../web/serve.mjs';
import { TOP, launchChromium } from './harness.mjs';

const VORBEL = process.env.VORBEL ?? join(TOP, 'build/release/vorbel');
const SECONDS = 3;
const FPS = 30;
const LIMIT_MS = 60000;

let dir, served, chromium;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vorbel-playback-'));
  for (const name of ['demo.webm', 'demo.mp4']) {
    execFileSync(VORBEL, ['render', '--demo', '--duration', String(SECONDS), '--size', '640x360',
      '--fps', String(FPS), '-o', join(dir, name)], { stdio: ['ignore', 'ignore', 'inherit'] });
  }
  served = await startServer(dir);
  chromium = await launchChromium({ extraArgs: ['--mute-audio'] });
});

after(async () => {
  await chromium?.close();
  served?.server.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Loads name into a <video> on a blank page of the server's origin and plays it past its first
// second; returns what the element reported, or the error it raised.
async function play(name) {
  const page = await chromium.browser.newPage();
  try {
    await page.goto(`${served.url}none.mp4`).catch(() => {}); // any page of the origin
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
    }, `${served.url}${name}`, LIMIT_MS - 5000);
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
