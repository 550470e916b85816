// bench/web_export.mjs - speed and quality of the page's Export in headless chromium, beside
// vorbel render of the same demo.
//   node bench/web_export.mjs [SECONDS]        (after scripts/build-web, npm ci in tests/web and
//                                              build/release's vorbel; scripts/bench-web)
//   node bench/web_export.mjs --long MINUTES   a tone file of that length exported as .webm and
//                                              .mp4 at 1080p60 through the panel: the time and the
//                                              memory only
// For each case (1080p60 .webm and .mp4, 720p60 .webm and .mp4) the page exports the demo's
// first SECONDS (default 30) through ?export, and vorbel render makes the same file kind. Prints
// each one's time and multiple of real time, where the worker's time went per frame (drawing in
// the WebAssembly, handing the frame to the encoder, waiting for the encoder), chromium's CPU
// seconds, the file's size, the luma PSNR (mean and worst frame) of the page's file against
// vorbel render's lossless PNG frames of the same demo, the most memory chromium's processes
// held during the export beyond what they held before it, and the load average then. The .mp4
// cases run twice side by side: "before" at the bitrate the .webm gets (what the .mp4 had
// before it got its own, ?bitrate=), "now" at its own. Passes or fails nothing.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { LOCAL_ONLY_ARGS, TOP, openPage, sineWav, startBrowser, watchDownloads } from '../tests/web/harness.mjs';
import { psnrAgainstFrames } from '../tests/web/video_probe.mjs';
import { videoBitrateOf } from '../web/export_formats.js';

const long = process.argv[2] === '--long' ? Number(process.argv[3]) : 0;
const seconds = long ? long * 60 : Number(process.argv[2] ?? 30);
const VORBEL = process.env.VORBEL ?? join(TOP, 'build/release/vorbel');
const SWITCHES = ['--blocky', 'on', '--seasick', 'on', '--dynamic-size', 'on'];
const QUERY_SWITCHES = '&blocky=on&seasick=on&dynamic-size=on';
const CASES = [
  { kind: 'webm', size: '1920x1080', fps: 60 },
  { kind: 'mp4', size: '1920x1080', fps: 60 },
  { kind: 'webm', size: '1280x720', fps: 60 },
  { kind: 'mp4', size: '1280x720', fps: 60 },
];
const MEMORY_SAMPLE_MS = 250;
const WAIT_STEP_MS = 60000; // one wait in the page; a longer one would outlast the protocol's

// Waits, however long it takes, until the page's export has ended; returns its status.
async function exportEnded(page) {
  for (;;) {
    try {
      await page.waitForFunction(
        () => ['done', 'failed', 'cancelled'].includes(window.vorbel?.exporter?.status.state),
        { timeout: WAIT_STEP_MS });
      return page.evaluate(() => window.vorbel.exporter.status);
    } catch (error) {
      if (error.name !== 'TimeoutError') throw error;
    }
  }
}

// Returns the pids of a process and all its descendants.
function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const tree = [];
  const visit = (p) => {
    tree.push(p);
    (children.get(p) ?? []).forEach(visit);
  };
  visit(pid);
  return tree;
}

// Sums a number read from /proc/PID/FILE over a process tree (processes that ended count 0).
function sumOverTree(pid, read) {
  let total = 0;
  for (const p of processTree(pid)) {
    try {
      total += read(p);
    } catch {
      // the process ended meanwhile
    }
  }
  return total;
}

// Returns the resident memory in bytes of a process and all its descendants.
function treeMemory(pid) {
  return sumOverTree(pid, (p) => Number(readFileSync(`/proc/${p}/statm`, 'utf8').split(' ')[1]) * 4096);
}

// Returns the CPU seconds (user and system) a process tree has used so far.
const CLOCK_TICKS = 100;
function treeCpu(pid) {
  return sumOverTree(pid, (p) => {
    const fields = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
  });
}

// Returns { elapsed, line } of vorbel render writing the case to out.
function renderNative({ size, fps }, out) {
  const started = performance.now();
  const text = execFileSync(VORBEL, ['render', '--demo', ...SWITCHES, '--duration', String(seconds),
    '--size', size, '--fps', String(fps), '-f', '-o', out], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  return { elapsed: (performance.now() - started) / 1000, text };
}

// Exports one case in the page; returns the worker's result, the file, the memory peak and the
// CPU seconds.
async function exportInPage(session, downloads, { kind, size, fps, bitrate }) {
  const page = await openPage(session.browser, session.url, { intercept: false });
  await page.goto(`${session.url}?export-idle`);
  await page.waitForFunction(() => window.vorbel?.ready);
  const pid = session.browser.process().pid;
  const rest = treeMemory(pid);
  const cpu = treeCpu(pid);
  const downloaded = downloads.next();
  const asked = bitrate ? `&bitrate=${bitrate / 1e6}` : '';
  await page.goto(`${session.url}?demo&export=${kind}&size=${size}&fps=${fps}&duration=${seconds}${QUERY_SWITCHES}${asked}`);
  let peak = rest;
  const sampler = setInterval(() => (peak = Math.max(peak, treeMemory(pid))), MEMORY_SAMPLE_MS);
  const status = await exportEnded(page);
  clearInterval(sampler);
  if (status.state !== 'done') throw new Error(status.line);
  const cpuSeconds = treeCpu(pid) - cpu;
  const file = await downloaded;
  await page.close();
  return { result: status.result, line: status.line, file, memory: peak - rest, cpuSeconds, load: loadavg()[0] };
}

// Exports a file through the panel (Choose a file…, Export); returns what exportInPage does.
async function exportFile(session, downloads, song, { kind, size, fps }) {
  const page = await openPage(session.browser, session.url, { intercept: false });
  // The file goes to the origin-private file system and the download, as without a save picker.
  await page.evaluateOnNewDocument(() => delete window.showSaveFilePicker);
  await page.goto(session.url);
  await page.waitForFunction(() => window.vorbel?.ready);
  const pid = session.browser.process().pid;
  const rest = treeMemory(pid);
  await page.click('#export');
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#export-choose')]);
  await chooser.accept([song]);
  await page.select('#export-kind', kind);
  await page.select('#export-size', size);
  await page.select('#export-fps', String(fps));
  const downloaded = downloads.next();
  let peak = rest;
  const sampler = setInterval(() => (peak = Math.max(peak, treeMemory(pid))), MEMORY_SAMPLE_MS);
  await page.click('#export-start');
  const status = await exportEnded(page);
  clearInterval(sampler);
  if (status.state !== 'done') throw new Error(status.line);
  const file = await downloaded;
  await page.close();
  return { result: status.result, line: status.line, file, memory: peak - rest };
}

// Exports a tone of `seconds` at 1080p60 in both kinds; prints the time and the memory.
async function benchLong(session, downloads) {
  const song = join(dir, 'tone.wav');
  writeFileSync(song, sineWav(440, seconds, 2));
  console.log(`page export of a ${seconds / 60} min tone file at 1920x1080@60: the memory chromium ` +
    'held beyond its rest');
  for (const kind of ['webm', 'mp4']) {
    const { result, memory, file } = await exportFile(session, downloads, song, { kind, size: '1920x1080', fps: 60 });
    console.log(`${kind.padEnd(4)} ${result.elapsed.toFixed(1)} s ${(result.seconds / result.elapsed).toFixed(2)}x ` +
      `real time, ${(result.bytes / 1e6).toFixed(1)} MB, memory +${(memory / 1e6).toFixed(1)} MB`);
    rmSync(file.path);
  }
}

// Returns the luma PSNR of an exported file against vorbel render's PNG frames of the case,
// rendering those once per size and rate.
const framesDone = new Set();
async function psnrOf(file, { size, fps }) {
  const folder = join(dir, `frames-${size}-${fps}`);
  const pattern = join(folder, 'f-%05d.png');
  if (!framesDone.has(pattern)) {
    mkdirSync(folder);
    execFileSync(VORBEL, ['render', '--demo', ...SWITCHES, '--duration', String(seconds), '--size', size,
      '--fps', String(fps), '-o', pattern], { stdio: 'ignore' });
    framesDone.add(pattern);
  }
  return psnrAgainstFrames(file, pattern);
}

// Formats one export of the page: speed, where the time went per frame, CPU, size, PSNR, memory.
function exportFigures({ result, memory, cpuSeconds, load }, psnr) {
  const mb = (bytes) => (bytes / 1e6).toFixed(1);
  const perFrame = (ms) => (ms / result.frames).toFixed(2);
  const { draw, frame, wait } = result.spent;
  return `${(result.seconds / result.elapsed).toFixed(2)}x real time (${result.elapsed.toFixed(1)} s; ms a frame: ` +
    `draw ${perFrame(draw)}, hand over ${perFrame(frame)}, wait ${perFrame(wait)}; CPU ${cpuSeconds.toFixed(1)} s), ` +
    `${mb(result.bytes)} MB, luma PSNR ${psnr.mean.toFixed(2)} / ${psnr.worst.toFixed(2)} dB, ` +
    `memory +${mb(memory)} MB, load ${load.toFixed(1)}`;
}

// Runs every case of CASES; prints a line each, and the .mp4's before and after side by side.
async function benchCases(session, downloads) {
  console.log(`page export of the demo's first ${seconds} s against vorbel render, ` +
    `${process.env.CHROMIUM ?? 'chromium'} headless, software; PSNR mean / worst frame`);
  for (const c of CASES) {
    const [width, height] = c.size.split('x').map(Number);
    const runs = c.kind === 'mp4'
      ? [['before', videoBitrateOf(width, height, c.fps, 'webm')], ['now', undefined]]
      : [['now', undefined]];
    const native = join(dir, `native.${c.kind}`);
    const rendered = renderNative(c, native);
    for (const [label, bitrate] of runs) {
      const exported = await exportInPage(session, downloads, { ...c, bitrate });
      const psnr = await psnrOf(exported.file.path, c);
      const asked = bitrate ? ` at ${(bitrate / 1e6).toFixed(1)} Mbit/s` : '';
      console.log(`${c.kind.padEnd(4)} ${c.size}@${c.fps} ${label.padEnd(6)} page${asked}: ${exportFigures(exported, psnr)}`);
      rmSync(exported.file.path);
    }
    console.log(`${c.kind.padEnd(4)} ${c.size}@${c.fps} vorbel render: ${rendered.elapsed.toFixed(1)} s ` +
      `${(seconds / rendered.elapsed).toFixed(2)}x real time, ${(statSync(native).size / 1e6).toFixed(1)} MB`);
  }
}

const dir = mkdtempSync(join(tmpdir(), 'vorbel-bench-export-'));
const session = await startBrowser({ extraArgs: [...LOCAL_ONLY_ARGS, '--mute-audio'] });
try {
  const downloads = await watchDownloads(session.browser, join(dir, 'downloads'));
  if (long) {
    await benchLong(session, downloads);
  } else {
    await benchCases(session, downloads);
  }
} finally {
  await session.close();
  rmSync(dir, { recursive: true, force: true });
}
