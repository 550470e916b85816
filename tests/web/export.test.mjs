// tests/web/export.test.mjs - the page's Export makes video files in headless chromium.
// The demo's first seconds, exported through the address's ?export in both kinds, must be
// files ffprobe reads with the asked size, frame count and length, Opus sound beside the
// video, that GStreamer decodes to the end, VLC 3.0 plays to the end without losing a picture
// and chromium's own <video> plays, and frames whose luma stays within the command's quality
// floor of the module's own lossless frames (build/release's vorbel render to PNG, the same
// switches), over a chosen picture and over the song's cover from its tags as well; the title
// from the tags reads as --title auto's. Export writes into the file the save picker gives (a
// stand-in here) and into memory where there is no origin-private file system. Cancel halfway
// must leave no download and no file and close the encoders; a file the browser cannot decode
// gives one sentence and no file; a browser without WebCodecs gets one sentence and keeps the
// recorder. Every page must stay on its own origin and raise no errors.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LOCAL_ONLY_ARGS, TOP, expectCleanPage, openPage, sineWav, startBrowser, watchDownloads } from './harness.mjs';
import {
  decodeWithGStreamer, firstBrightFrame, firstLoudSample, firstLuma, playWithVlc, probeVideo,
  psnrAgainstFrames,
} from './video_probe.mjs';

const VORBEL = process.env.VORBEL ?? join(TOP, 'build/release/vorbel');
const VLC_PLAY = process.env.VORBEL_VLC_PLAY ?? join(TOP, 'build/release/vorbel_vlc_play');
// VLC plays in real time; a two-second file that has not ended after this is stuck.
const VLC_LIMIT_SECONDS = 30;
const WIDTH = 320, HEIGHT = 180, FPS = 30, SECONDS = 2;
const SWITCHES = { blocky: 'on', seasick: 'off', 'dynamic-size': 'off' };
// The command's medium quality floor: mean and worst frame.
const MEAN_PSNR_DB = 38;
const WORST_PSNR_DB = 34;
const EXPORT_LIMIT_MS = 60000;
const VIEWPORT = { width: 1024, height: 640 };

let session, dir, frames, downloads;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vorbel-export-'));
  frames = join(dir, 'native');
  mkdirSync(frames);
  const switches = Object.entries(SWITCHES).flatMap(([name, value]) => [`--${name}`, value]);
  execFileSync(VORBEL, ['render', '--demo', ...switches, '--duration', String(SECONDS), '--size',
    `${WIDTH}x${HEIGHT}`, '--fps', String(FPS), '-o', join(frames, 'f-%04d.png')],
  { stdio: ['ignore', 'ignore', 'inherit'] });
  session = await startBrowser({ extraArgs: [...LOCAL_ONLY_ARGS, '--mute-audio'] });
  downloads = await watchDownloads(session.browser, join(dir, 'downloads'));
});
after(async () => {
  await session?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Opens the page at query without request interception (it would hold the worker's scripts).
async function openAt(query) {
  const page = await openPage(session.browser, session.url, { intercept: false });
  await page.setViewport(VIEWPORT);
  await page.goto(`${session.url}${query}`);
  await page.waitForFunction(() => window.vorbel?.ready);
  return page;
}

// Opens the page with its Export panel shown, as the bar's Export button shows it.
async function openPanel() {
  const page = await openAt('');
  await page.click('#export');
  await page.waitForFunction(() => !document.getElementById('export-panel').hidden);
  return page;
}

// Waits until the page's export has ended; returns its status.
async function exportEnded(page) {
  await page.waitForFunction(() => ['done', 'failed', 'cancelled'].includes(window.vorbel.exporter.status.state),
    { timeout: EXPORT_LIMIT_MS });
  return page.evaluate(() => window.vorbel.exporter.status);
}

// Plays the page's exported file (still in its export folder) in a <video> past its first
// half second; returns its duration, or the error it raised.
function playExported(page, name) {
  return page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle('exports');
    const file = await (await folder.getFileHandle(name)).getFile();
    const video = document.createElement('video');
    video.muted = true;
    return new Promise((resolve) => {
      video.onerror = () => resolve({ error: `media error ${video.error?.code}: ${video.error?.message}` });
      video.onloadedmetadata = () => {
        video.ontimeupdate = () => video.currentTime >= 0.5 && resolve({ duration: video.duration });
        video.play().catch((error) => resolve({ error: `play: ${error.message}` }));
      };
      video.src = URL.createObjectURL(file);
    });
  }, name);
}

const EXPECTED = {
  webm: { codec: 'vp8', gstreamer: 'VP8', vlc: 'VP80', profile: undefined, name: 'vorbel-demo.webm' },
  mp4: { codec: 'h264', gstreamer: 'H.264', vlc: 'h264', profile: 'High', name: 'vorbel-demo.mp4' },
};

for (const kind of ['webm', 'mp4']) {
  test(`?export=${kind} exports the demo's first ${SECONDS} s close to the native frames`,
    { timeout: EXPORT_LIMIT_MS * 2 }, async () => {
      const switches = Object.entries(SWITCHES).map(([name, value]) => `&${name}=${value}`).join('');
      const downloaded = downloads.next();
      const page = await openAt(
        `?demo&export=${kind}&size=${WIDTH}x${HEIGHT}&fps=${FPS}&duration=${SECONDS}${switches}`);
      const status = await exportEnded(page);
      assert.equal(status.state, 'done', status.line);
      assert.match(status.line, new RegExp(`^${EXPECTED[kind].name}: 0:02\\.0, [\\d.]+ MB, [\\d.]+ Mbit/s, ` +
        'made in [\\d.]+ s \\([\\d.]+x real time\\)$'));
      const file = await downloaded;
      assert.equal(file.name, EXPECTED[kind].name);

      const { video, audio, format } = probeVideo(file.path);
      assert.equal(video.codec_name, EXPECTED[kind].codec);
      if (EXPECTED[kind].profile) assert.equal(video.profile, EXPECTED[kind].profile);
      assert.deepEqual([video.width, video.height], [WIDTH, HEIGHT]);
      assert.equal(Number(video.nb_read_frames), SECONDS * FPS);
      assert.ok(Math.abs(Number(format.duration) - SECONDS) <= 1 / FPS, `duration ${format.duration} s`);
      assert.equal(audio?.codec_name, 'opus');
      assert.equal(Number(audio.channels), 2);

      // GStreamer's demuxers and decoders, those of the players built on it, take both streams.
      const decoded = decodeWithGStreamer(file.path);
      assert.deepEqual(decoded, { video: EXPECTED[kind].gstreamer, audio: 'Opus', frames: SECONDS * FPS });

      const vlc = playWithVlc(VLC_PLAY, file.path, VLC_LIMIT_SECONDS);
      assert.equal(vlc.end, 'reached');
      const tracks = vlc.tracks.map((track) => `${track.kind} ${track.codec}`).sort();
      assert.deepEqual(tracks, ['audio Opus', `video ${EXPECTED[kind].vlc}`]);
      // VLC 3.0 counts in "decoded video" each block its decoder takes (the file's frames, and
      // the empty one that drains the decoder at the end) and, apart, each picture the decoder
      // hands to the video output: the pictures are what is left after the blocks.
      const pictures = vlc.stats['decoded video'] - (SECONDS * FPS + 1);
      assert.ok(Math.abs(pictures - SECONDS * FPS) <= 1, `VLC decoded ${pictures} pictures`);
      assert.equal(vlc.stats['lost pictures'], 0);
      assert.ok(vlc.stats['played audio buffers'] > 0, 'VLC played no sound');

      const played = await playExported(page, EXPECTED[kind].name);
      assert.equal(played.error, undefined, played.error);
      assert.ok(Math.abs(played.duration - SECONDS) <= 1 / FPS, `<video> duration ${played.duration} s`);

      const psnr = await psnrAgainstFrames(file.path, join(frames, 'f-%04d.png'));
      assert.equal(psnr.frames, SECONDS * FPS);
      assert.ok(psnr.mean >= MEAN_PSNR_DB, `mean luma PSNR ${psnr.mean.toFixed(2)} dB`);
      assert.ok(psnr.worst >= WORST_PSNR_DB, `worst luma PSNR ${psnr.worst.toFixed(2)} dB`);
      expectCleanPage(page);
      await page.close();
    });
}

test('a background picture goes under every frame, dimmed, as the core blends it', { timeout: EXPORT_LIMIT_MS * 2 }, async () => {
  // One colour, so scaling cannot change it; dim 50 halves each byte, rounding halves up.
  const picture = join(dir, 'picture.png');
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0x285078:s=64x48', '-frames:v', '1', picture]);
  const dimmed = [20, 40, 60];
  const page = await openPanel();
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#export-picture-choose')]);
  await chooser.accept([picture]);
  await page.waitForFunction(() => document.getElementById('export-picture').textContent === 'picture.png');
  await page.$eval('#export-dim', (input) => (input.value = '50'));
  const downloaded = downloads.next();
  // The panel's own choices (dim, picture) with the native frames' size, rate and switches.
  await page.evaluate((looks, size, seconds) => {
    const settings = window.vorbel.settings;
    for (const [key, on] of Object.entries(looks)) settings.set(key, on);
    window.vorbel.exporter.start({ ...window.vorbel.exporter.look(), kind: 'webm', ...size }, seconds);
  }, { Blocky: true, Seasick: false, DynamicSize: false }, { width: WIDTH, height: HEIGHT, fps: FPS }, SECONDS);
  const status = await exportEnded(page);
  assert.equal(status.state, 'done', status.line);
  const file = await downloaded;
  const plain = await psnrAgainstFrames(file.path, join(frames, 'f-%04d.png'));
  const blended = await psnrAgainstFrames(file.path, join(frames, 'f-%04d.png'), { background: dimmed });
  assert.ok(blended.mean >= MEAN_PSNR_DB, `mean luma PSNR over the picture ${blended.mean.toFixed(2)} dB`);
  assert.ok(blended.worst >= WORST_PSNR_DB, `worst luma PSNR over the picture ${blended.worst.toFixed(2)} dB`);
  assert.ok(plain.mean < blended.mean - 10, `on black ${plain.mean.toFixed(2)} dB, over the picture ${blended.mean.toFixed(2)} dB`);
  expectCleanPage(page);
  await page.close();
});

test('a title is drawn at the lower left of the frames and nowhere else', { timeout: EXPORT_LIMIT_MS }, async () => {
  const page = await openPanel();
  await page.type('#export-title', 'WWWWWWWW');
  const downloaded = downloads.next();
  await page.evaluate((size) => {
    window.vorbel.exporter.start({ ...window.vorbel.exporter.look(), kind: 'webm', ...size }, 0.5);
  }, { width: WIDTH, height: HEIGHT, fps: FPS });
  const status = await exportEnded(page);
  assert.equal(status.state, 'done', status.line);
  const { luma, width, height } = await firstLuma((await downloaded).path);
  // White text: bright pixels in the band above the lower margin, left half, and the rows
  // above the band as dark as the demo's quiet first frame leaves them.
  const bright = (top, bottom) => {
    let count = 0;
    for (let y = top; y < bottom; y++) for (let x = 0; x < width / 2; x++) count += luma[y * width + x] > 200;
    return count;
  };
  const band = bright(Math.floor(height * 0.85), Math.floor(height * 0.95));
  const above = bright(Math.floor(height * 0.5), Math.floor(height * 0.8));
  assert.ok(band > 100, `${band} bright pixels where the title goes`);
  assert.ok(above < band / 10, `${above} bright pixels above the title, ${band} in it`);
  expectCleanPage(page);
  await page.close();
});

test('the sound and the picture start together: the first loud sample and the first bright frame', { timeout: EXPORT_LIMIT_MS }, async () => {
  // One second of silence, then a loud tone.
  const rate = 44100;
  const tone = sineWav(220, 1, 2, rate);
  const song = Buffer.concat([tone.subarray(0, 44), Buffer.alloc(rate * 4), tone.subarray(44)]);
  song.writeUInt32LE(36 + rate * 4 * 2, 4);
  song.writeUInt32LE(rate * 4 * 2, 40);
  const path = join(dir, 'late-tone.wav');
  writeFileSync(path, song);
  const page = await openPanel();
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#export-choose')]);
  await chooser.accept([path]);
  await page.waitForFunction(() => document.getElementById('export-song').textContent === 'late-tone.wav');
  const downloaded = downloads.next();
  await page.evaluate((size) => {
    window.vorbel.exporter.start({ ...window.vorbel.exporter.look(), kind: 'webm', ...size });
  }, { width: WIDTH, height: HEIGHT, fps: FPS });
  const status = await exportEnded(page);
  assert.equal(status.state, 'done', status.line);
  const file = (await downloaded).path;
  const sound = await firstLoudSample(file, 0.1);
  const picture = await firstBrightFrame(file, FPS, 8);
  assert.ok(Math.abs(sound - 1) <= 1 / FPS, `first loud sample at ${sound} s`);
  assert.ok(Math.abs(picture - sound) <= 1 / FPS, `first bright frame at ${picture} s, first loud sample at ${sound} s`);
  expectCleanPage(page);
  await page.close();
});

// Returns the files left in the page's export folder.
function exportFolder(page) {
  return page.evaluate(async () => (await import('/export_job.js')).listExportFolder());
}

// Presses Cancel once the export's progress bar is half along; returns the status after,
// which must be a cancel that closed both encoders.
async function cancelHalfway(page) {
  await page.waitForFunction(() => {
    const bar = document.getElementById('export-progress');
    return !bar.hidden && bar.max > 1 && bar.value >= bar.max / 2;
  }, { timeout: EXPORT_LIMIT_MS });
  await page.click('#export-cancel');
  const status = await exportEnded(page);
  assert.equal(status.state, 'cancelled', status.line);
  assert.deepEqual(status.result.encoders, { video: 'closed', audio: 'closed' });
  return status;
}

test('Cancel halfway stops the export, closes its encoders and leaves no file', { timeout: EXPORT_LIMIT_MS }, async () => {
  const page = await openPanel();
  const before = downloads.started.length;
  await page.evaluate(() => {
    window.vorbel.exporter.start({ kind: 'webm', width: 640, height: 360, fps: 60 }, 20);
  });
  const status = await cancelHalfway(page);
  assert.ok(status.result.frame < 1200, `stopped at frame ${status.result.frame} of 1200`);
  assert.deepEqual(await exportFolder(page), []);
  assert.equal(downloads.started.length, before, 'a download began');
  const panel = await page.evaluate(() => ({
    start: document.getElementById('export-start').disabled,
    cancel: document.getElementById('export-cancel').disabled,
    worker: window.vorbel.exporter.job,
  }));
  assert.deepEqual(panel, { start: false, cancel: true, worker: null });
  expectCleanPage(page);
  await page.close();
});

test('a file the browser cannot decode gives one sentence and no file', { timeout: EXPORT_LIMIT_MS }, async () => {
  const page = await openPanelWithPicker({ closes: false });
  const before = downloads.started.length;
  const song = join(dir, 'broken.mp3');
  writeFileSync(song, Buffer.alloc(4096, 0x5a));
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#export-choose')]);
  await chooser.accept([song]);
  await page.waitForFunction(() => document.getElementById('export-song').textContent === 'broken.mp3');
  await page.click('#export-start');
  const status = await exportEnded(page);
  assert.equal(status.state, 'failed');
  assert.equal(status.line, 'The browser cannot decode "broken.mp3", so no video was made.');
  assert.equal(await page.$eval('#export-line', (line) => line.textContent), status.line);
  assert.deepEqual(await exportFolder(page), []);
  // The picker made the file it was asked for; nothing was written into it.
  assert.deepEqual(await takeStoredFile(page, 'chosen', 'broken.webm'), []);
  assert.equal(downloads.started.length, before, 'a download began');
  expectCleanPage(page);
  await page.close();
});

test('without WebCodecs the panel says so in one sentence and the recorder stays', async () => {
  const page = await openPage(session.browser, session.url, { intercept: false });
  await page.evaluateOnNewDocument(() => {
    delete window.VideoEncoder;
    delete window.AudioEncoder;
  });
  await page.goto(`${session.url}?demo`);
  await page.waitForFunction(() => window.vorbel?.ready && window.vorbel.input.kind === 'demo');
  const panel = await page.evaluate(() => ({
    line: document.getElementById('export-line').textContent,
    start: document.getElementById('export-start').disabled,
    record: document.getElementById('record').disabled,
  }));
  assert.match(panel.line, /^This browser lacks WebCodecs \(VideoEncoder, AudioEncoder\), .*Record still records/);
  assert.equal(panel.start, true);
  assert.equal(panel.record, false);
  expectCleanPage(page);
  await page.close();
});

test('Chromium encodes H.264 High at the level chosen for every named size at 30 and 60 fps', async () => {
  const page = await openAt('');
  const refused = await page.evaluate(async () => {
    const { NAMED_SIZES, encoderConfigs } = await import('/export_formats.js');
    const out = [];
    for (const { name, width, height } of NAMED_SIZES) {
      for (const fps of [30, 60]) {
        const { video } = encoderConfigs({ kind: 'mp4', width, height, fps, rate: 44100 });
        const { supported } = await VideoEncoder.isConfigSupported(video);
        if (!supported) out.push(`${name}@${fps} ${video.codec}`);
      }
    }
    return out;
  });
  assert.deepEqual(refused, []);
  await page.close();
});

// Opens the page with the stand-in save picker below and its Export panel shown.
async function openPanelWithPicker({ closes }) {
  const page = await openPage(session.browser, session.url, { intercept: false });
  await fakeSavePicker(page, { closes });
  await page.goto(session.url);
  await page.waitForFunction(() => window.vorbel?.ready);
  await page.click('#export');
  return page;
}

// Replaces the save picker with one that hands out a file of the origin-private file system
// (which takes the same writable stream as a chosen file) or, with closes, is closed unchosen;
// records what it was asked.
function fakeSavePicker(page, { closes }) {
  return page.evaluateOnNewDocument((closes) => {
    window.showSaveFilePicker = async (options) => {
      window.pickerAsked = { suggestedName: options.suggestedName, types: options.types };
      if (closes) throw new DOMException('The user aborted a request.', 'AbortError');
      const root = await navigator.storage.getDirectory();
      const folder = await root.getDirectoryHandle('chosen', { create: true });
      return folder.getFileHandle(options.suggestedName, { create: true });
    };
  }, closes);
}

// Returns the bytes of a file in the page's origin-private folder and removes it, or returns
// null where there is none.
function takeStoredFile(page, folderName, name) {
  return page.evaluate(async (folderName, name) => {
    const root = await navigator.storage.getDirectory();
    try {
      const folder = await root.getDirectoryHandle(folderName);
      const file = await (await folder.getFileHandle(name)).getFile();
      const bytes = [...new Uint8Array(await file.arrayBuffer())];
      await folder.removeEntry(name);
      return bytes;
    } catch {
      return null;
    }
  }, folderName, name);
}

test('Export saves where the save picker says, or nowhere when it is closed', { timeout: EXPORT_LIMIT_MS * 2 }, async () => {
  const shortTone = join(dir, 'short-tone.wav');
  writeFileSync(shortTone, sineWav(440, 0.5, 2));
  for (const closes of [false, true]) {
    const page = await openPanelWithPicker({ closes });
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#export-choose')]);
    await chooser.accept([shortTone]);
    await page.select('#export-size', '1280x720');
    const before = downloads.started.length;
    await page.click('#export-start');
    const status = await exportEnded(page);
    const asked = await page.evaluate(() => window.pickerAsked);
    assert.equal(asked.suggestedName, 'short-tone.webm');
    assert.deepEqual(asked.types[0].accept, { 'video/webm': ['.webm'] });
    const chosen = await takeStoredFile(page, 'chosen', 'short-tone.webm');
    if (closes) {
      assert.equal(status.state, 'cancelled', status.line);
      assert.equal(status.line, 'No file was chosen, so no video was made.');
      assert.equal(chosen, null);
    } else {
      assert.equal(status.state, 'done', status.line);
      const path = join(dir, 'chosen.webm');
      writeFileSync(path, Buffer.from(chosen));
      const { video, audio } = probeVideo(path);
      assert.deepEqual([video.codec_name, video.width, video.height, Number(video.nb_read_frames)], ['vp8', 1280, 720, 30]);
      assert.equal(audio?.codec_name, 'opus');
      assert.equal(status.result.bytes, chosen.length);
    }
    assert.deepEqual(await exportFolder(page), []);
    assert.equal(downloads.started.length, before, 'a download began');
    expectCleanPage(page);
    await page.close();
  }
});

test('without an origin-private file system the video is made in memory and downloaded', { timeout: EXPORT_LIMIT_MS }, async () => {
  const page = await openPage(session.browser, session.url, { intercept: false });
  await page.evaluateOnNewDocument(() => {
    delete StorageManager.prototype.getDirectory;
  });
  const downloaded = downloads.next();
  await page.goto(`${session.url}?demo&export=mp4&size=${WIDTH}x${HEIGHT}&fps=${FPS}&duration=1`);
  const status = await exportEnded(page);
  assert.equal(status.state, 'done', status.line);
  assert.match(status.line, /real time\) \(kept in memory: this browser has no file system to write it into\)$/);
  const file = await downloaded;
  const { video, audio } = probeVideo(file.path);
  assert.deepEqual([video.codec_name, Number(video.nb_read_frames)], ['h264', FPS]);
  assert.equal(audio?.codec_name, 'opus');
  expectCleanPage(page);
  await page.close();
});

// Makes a one-second FLAC file of a tone, with artist and title tags and a front cover of one
// colour where asked.
function taggedSong(name, { tags, cover }) {
  const path = join(dir, name);
  const picture = join(dir, 'cover.png');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x285078:s=64x48', '-frames:v', '1', picture]);
  const inputs = ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=1:sample_rate=44100'];
  const withCover = cover ? ['-i', picture, '-map', '0:a', '-map', '1:v', '-c:v', 'copy', '-disposition:v', 'attached_pic'] : [];
  const metadata = Object.entries(tags).flatMap(([key, value]) => ['-metadata', `${key}=${value}`]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...inputs, ...withCover, '-ac', '2', '-c:a', 'flac', ...metadata, path]);
  return path;
}

// Exports a song file through the panel with the song's cover as the picture, dimmed by 50, and
// the title from the tags; returns the status and the download.
async function exportWithTags(song, { cover, titleFromTags }) {
  const page = await openPanel();
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#export-choose')]);
  await chooser.accept([song]);
  if (cover) await page.click('#export-picture-cover');
  if (titleFromTags) await page.click('#export-title-auto');
  await page.$eval('#export-dim', (input) => (input.value = '50'));
  const downloaded = downloads.next();
  await page.evaluate((looks, size) => {
    for (const [key, on] of Object.entries(looks)) window.vorbel.settings.set(key, on);
    window.vorbel.exporter.start({ ...window.vorbel.exporter.look(), kind: 'webm', ...size });
  }, { Blocky: true, Seasick: false, DynamicSize: false }, { width: WIDTH, height: HEIGHT, fps: FPS });
  const status = await exportEnded(page);
  assert.equal(status.state, 'done', status.line);
  expectCleanPage(page);
  await page.close();
  return { status, file: await downloaded };
}

test('the song\'s cover from its tags goes under the frames as vorbel render --background cover lays it', { timeout: EXPORT_LIMIT_MS * 2 }, async () => {
  const song = taggedSong('covered.flac', { tags: { artist: 'The Artist', title: 'The Song' }, cover: true });
  const native = join(dir, 'covered');
  mkdirSync(native);
  execFileSync(VORBEL, ['render', song, '--background', 'cover', '--background-dim', '50', '--blocky', 'on',
    '--seasick', 'off', '--dynamic-size', 'off', '--size', `${WIDTH}x${HEIGHT}`, '--fps', String(FPS),
    '-o', join(native, 'f-%04d.png')], { stdio: ['ignore', 'ignore', 'inherit'] });
  const { status, file } = await exportWithTags(song, { cover: true, titleFromTags: false });
  assert.match(status.line, /real time\)$/);
  const psnr = await psnrAgainstFrames(file.path, join(native, 'f-%04d.png'));
  assert.equal(psnr.frames, FPS);
  assert.ok(psnr.mean >= MEAN_PSNR_DB, `mean luma PSNR over the cover ${psnr.mean.toFixed(2)} dB`);
  assert.ok(psnr.worst >= WORST_PSNR_DB, `worst luma PSNR over the cover ${psnr.worst.toFixed(2)} dB`);
});

test('the title from the tags, as --title auto writes it; a song without a cover is on black', { timeout: EXPORT_LIMIT_MS * 3 }, async () => {
  const cases = [
    { name: 'tagged.flac', tags: { artist: 'The Artist', title: 'The Song' }, title: 'The Artist \u2013 The Song' },
    { name: 'title-only.flac', tags: { title: 'The Song' }, title: 'The Song' },
    { name: 'untagged.tone.flac', tags: {}, title: 'untagged.tone' },
  ];
  for (const { name, tags, title } of cases) {
    const { status, file } = await exportWithTags(taggedSong(name, { tags, cover: false }), { cover: true, titleFromTags: true });
    assert.equal(status.title, title, name);
    assert.match(status.line, /real time\) \(the song has no cover picture, so the video is on black\)$/, name);
    // On black: the first frame's top rows, away from the title and the tone's first spots, stay dark.
    const { luma, width } = await firstLuma(file.path);
    const top = luma.subarray(0, width * 10);
    assert.ok(top.every((y) => y < 40), `${name}: the top rows are not black`);
  }
});

test('the demo\'s title from the tags is the core\'s name for it', async () => {
  const [, core] = /DEMO_TITLE\[\] = "([^"]+)"/.exec(readFileSync(join(TOP, 'core/demo_tune.h'), 'utf8'));
  const page = await openAt('');
  assert.equal(await page.evaluate(() => window.vorbel.exporter.autoTitle({ artist: '', title: '', cover: null })), core);
  expectCleanPage(page);
  await page.close();
});

test('a picture dropped on the page becomes the export\'s background', async () => {
  const page = await openAt('');
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'dropped.png', { type: 'image/png' }));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
  });
  const panel = await page.evaluate(() => ({
    shown: !document.getElementById('export-panel').hidden,
    picture: document.getElementById('export-picture').textContent,
    playing: window.vorbel.input.kind,
  }));
  assert.deepEqual(panel, { shown: true, picture: 'dropped.png', playing: 'none' });
  expectCleanPage(page);
  await page.close();
});

test('Cancel leaves the file chosen in the save picker as the picker made it', { timeout: EXPORT_LIMIT_MS }, async () => {
  const longTone = join(dir, 'long-tone.wav');
  writeFileSync(longTone, sineWav(440, 20, 2));
  const page = await openPanelWithPicker({ closes: false });
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#export-choose')]);
  await chooser.accept([longTone]);
  await page.select('#export-size', '1280x720');
  await page.click('#export-start');
  await cancelHalfway(page);
  assert.deepEqual(await takeStoredFile(page, 'chosen', 'long-tone.webm'), []);
  expectCleanPage(page);
  await page.close();
});
