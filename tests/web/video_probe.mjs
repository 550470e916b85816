// tests/web/video_probe.mjs - what a video file holds, read with ffprobe and ffmpeg (Debian's
// ffmpeg package, scripts/deps/web-tests.txt): its streams and frame count, and the luma
// PSNR of its frames against PNG frames, each frame's luma worked out from the PNG's RGB with
// the matrix and range the stream declares, as a player shows it; and how GStreamer and VLC
// (tests/web/vlc_play.cpp) decode and play it.
import { execFileSync, spawn } from 'node:child_process';

const MATRICES = { bt709: [0.2126, 0.0722], bt470bg: [0.299, 0.114], smpte170m: [0.299, 0.114] };

// Returns { format, video, audio } from ffprobe, the video's frames counted by decoding.
export function probeVideo(file) {
  const text = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams',
    '-show_format', '-of', 'json', file], { encoding: 'utf8' });
  const { streams, format } = JSON.parse(text);
  return {
    format,
    video: streams.find((s) => s.codec_type === 'video'),
    audio: streams.find((s) => s.codec_type === 'audio'),
  };
}

// Yields the frames of an ffmpeg output stream, each `bytes` long: raw video unless the
// arguments name another format.
async function* rawFrames(args, bytes) {
  const format = args.includes('-f') ? [] : ['-f', 'rawvideo'];
  const child = spawn('ffmpeg', ['-v', 'error', ...args, ...format, '-'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('close', resolve));
  let held = Buffer.alloc(0);
  let finished = false;
  try {
    for await (const chunk of child.stdout) {
      held = held.length ? Buffer.concat([held, chunk]) : chunk;
      while (held.length >= bytes) {
        yield held.subarray(0, bytes);
        held = held.subarray(bytes);
      }
    }
    finished = true;
  } finally {
    // A reader that stops early leaves ffmpeg blocked on its pipe: it goes with the reader.
    if (!finished) child.kill();
  }
  const code = await exited;
  if (code !== 0) throw new Error(`ffmpeg ${args.join(' ')} exited with ${code}`);
}

// Returns the PSNR in dB of a luma plane against RGB pixels under a matrix and range; the
// pixels are first added to a background colour [r, g, b], each byte saturating at 255.
function lumaPsnr(plane, rgb, [kr, kb], full, [br, bg, bb]) {
  const kg = 1 - kr - kb;
  let squares = 0;
  for (let i = 0; i < plane.length; i++) {
    const r = Math.min(255, rgb[i * 3] + br), g = Math.min(255, rgb[i * 3 + 1] + bg);
    const b = Math.min(255, rgb[i * 3 + 2] + bb);
    const y = kr * r + kg * g + kb * b;
    const expected = full ? y : 16 + (y * 219) / 255;
    squares += (plane[i] - expected) ** 2;
  }
  const mse = Math.max(squares / plane.length, 1e-10);
  return 10 * Math.log10((255 * 255) / mse);
}

// Returns { mean, worst, frames } of the video's luma PSNR against the PNG frames of a pattern
// (f-%04d.png, numbered from 0 on), frame by frame, streaming both through ffmpeg; with a
// background colour, against the frames added to it.
export async function psnrAgainstFrames(file, pattern, { background = [0, 0, 0] } = {}) {
  const { video } = probeVideo(file);
  if (video.pix_fmt !== 'yuv420p' && video.pix_fmt !== 'yuvj420p') {
    throw new Error(`${file}: pixel format ${video.pix_fmt}, not 4:2:0`);
  }
  const matrix = MATRICES[video.color_space ?? 'bt470bg'];
  if (!matrix) throw new Error(`${file}: unknown colour matrix ${video.color_space}`);
  const full = video.color_range === 'pc' || video.pix_fmt === 'yuvj420p';
  const pixels = video.width * video.height;
  const decoded = rawFrames(['-i', file], (pixels * 3) / 2);
  const pngs = rawFrames(['-start_number', '0', '-i', pattern, '-pix_fmt', 'rgb24'], pixels * 3);
  let sum = 0, worst = Infinity, frames = 0;
  try {
    for (;;) {
      const [a, b] = await Promise.all([decoded.next(), pngs.next()]);
      if (a.done || b.done) break;
      const value = lumaPsnr(a.value.subarray(0, pixels), b.value, matrix, full, background);
      sum += value;
      worst = Math.min(worst, value);
      frames++;
    }
  } finally {
    await Promise.all([decoded.return(), pngs.return()]);
  }
  return { mean: sum / Math.max(1, frames), worst, frames };
}

// Returns the luma plane of a video's first frame and its size.
export async function firstLuma(file) {
  const { video } = probeVideo(file);
  const pixels = video.width * video.height;
  const frames = rawFrames(['-i', file, '-frames:v', '1'], (pixels * 3) / 2);
  const first = await frames.next();
  await frames.return();
  return { luma: first.value.subarray(0, pixels), width: video.width, height: video.height };
}

// Returns the time in seconds of the first frame whose mean luma exceeds `level`, or null.
export async function firstBrightFrame(file, fps, level) {
  const { video } = probeVideo(file);
  const pixels = video.width * video.height;
  let n = 0;
  for await (const frame of rawFrames(['-i', file], (pixels * 3) / 2)) {
    let sum = 0;
    for (let i = 0; i < pixels; i++) sum += frame[i];
    if (sum / pixels > level) return n / fps;
    n++;
  }
  return null;
}

// Returns the time in seconds of the first decoded audio sample whose size exceeds `level`
// (of full scale 1), or null.
export async function firstLoudSample(file, level) {
  const rate = 48000;
  let n = 0;
  for await (const block of rawFrames(['-i', file, '-vn', '-ac', '1', '-ar', String(rate), '-f', 'f32le'], 4096)) {
    const samples = new Float32Array(block.buffer.slice(block.byteOffset, block.byteOffset + block.length));
    const at = samples.findIndex((v) => Math.abs(v) > level);
    if (at >= 0) return (n + at) / rate;
    n += samples.length;
  }
  return null;
}

// Decodes a file to its end with GStreamer (decodebin: VLC-independent players on Linux take
// these files through it); returns { video, audio, frames }: the discoverer's codec names and
// the video frames decoded. Throws when either tool fails.
export function decodeWithGStreamer(file) {
  const found = execFileSync('gst-discoverer-1.0', [file], { encoding: 'utf8' });
  const codec = (kind) => new RegExp(`^\\s*${kind} #\\d+: (.+)$`, 'm').exec(found)?.[1].trim();
  const log = execFileSync('gst-launch-1.0', ['-v', 'filesrc', `location=${file}`, '!', 'decodebin', 'name=d',
    'd.', '!', 'queue', '!', 'video/x-raw', '!', 'fakesink', 'name=video', 'silent=false',
    'd.', '!', 'queue', '!', 'audio/x-raw', '!', 'fakesink', 'name=audio', 'sync=false'],
  { encoding: 'utf8', maxBuffer: 64 * 2 ** 20 });
  const frames = log.split('\n').filter((line) => /GstFakeSink:video: last-message = chain/.test(line)).length;
  return { video: codec('video'), audio: codec('audio'), frames };
}

// Plays a file to its end in VLC 3.0 with vlc_play (tests/web/vlc_play.cpp), which gives up
// after limitSeconds; returns { end, tracks, stats }: how the playback ended, each track's
// { kind, codec } (VLC's fourcc) and VLC's statistics by name. Throws when the player fails.
export function playWithVlc(program, file, limitSeconds) {
  // The player's own limit is the deadline; this one only ends a player stuck on its way out.
  const text = execFileSync(program, ['--limit', String(limitSeconds), file],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: (limitSeconds + 30) * 1000 });
  const played = { end: undefined, tracks: [], stats: {} };
  for (const line of text.trimEnd().split('\n')) {
    const [, name, value] = /^([^:]+): (.*)$/.exec(line) ?? [];
    if (name === undefined) throw new Error(`${program}: unexpected line "${line}"`);
    if (name === 'end') played.end = value;
    else if (name === 'track') {
      const [kind, codec] = value.split(' ');
      played.tracks.push({ kind, codec });
    } else played.stats[name] = Number(value);
  }
  return played;
}
