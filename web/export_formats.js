// web/export_formats.js - what the page's video export makes: the named sizes and frame rates
// the vorbel command takes, the file kinds (.webm: VP8 + Opus, .mp4: H.264 High + Opus) with
// their WebCodecs settings, the H.264 level a size and rate need, and the closing line.
// The level table and its rule are cli/encoder_settings.cpp's, ported; tests/web/
// export_formats.test.mjs reads that file and fails while the two differ.

// The sizes the export panel offers, by the names the command gives them.
export const NAMED_SIZES = [
  { name: '720p', width: 1280, height: 720 },
  { name: '1080p', width: 1920, height: 1080 },
  { name: '1440p', width: 2560, height: 1440 },
  { name: '4k', width: 3840, height: 2160 },
  { name: 'square', width: 1080, height: 1080 },
  { name: 'vertical', width: 1080, height: 1920 },
];
export const FRAME_RATES = [24, 25, 30, 50, 60];
export const SIDE_LIMITS = { least: 16, most: 8192 };
export const FPS_LIMITS = { least: 1, most: 240 };
// The origin-private folder the export writes its file into.
export const EXPORT_FOLDER = 'exports';
// The largest file kept in memory, where the browser has no file system to stream it to: with
// the song's samples and the encoders' frames the tab then stays within about 1 GB of its rest.
export const MEMORY_FILE_LIMIT = 512e6;

// The H.264 levels: the most macroblocks a second and a frame, and the largest bitrate of the
// Main profile in kbit/s (High allows HIGH_PROFILE_BITRATE_FACTOR times as much).
export const H264_LEVELS = [
  ['1', 1485, 99, 64],
  ['1.1', 3000, 396, 192],
  ['1.2', 6000, 396, 384],
  ['1.3', 11880, 396, 768],
  ['2', 11880, 396, 2000],
  ['2.1', 19800, 792, 4000],
  ['2.2', 20250, 1620, 4000],
  ['3', 40500, 1620, 10000],
  ['3.1', 108000, 3600, 14000],
  ['3.2', 216000, 5120, 20000],
  ['4', 245760, 8192, 20000],
  ['4.1', 245760, 8192, 50000],
  ['4.2', 522240, 8704, 50000],
  ['5', 589824, 22080, 135000],
  ['5.1', 983040, 36864, 240000],
  ['5.2', 2073600, 36864, 240000],
  ['6', 4177920, 139264, 240000],
  ['6.1', 8355840, 139264, 480000],
  ['6.2', 16711680, 139264, 800000],
].map(([name, macroblocksPerSecond, frameMacroblocks, mainKbits]) =>
  ({ name, macroblocksPerSecond, frameMacroblocks, mainKbits }));
const HIGH_PROFILE_BITRATE_FACTOR = 1.25;
const MACROBLOCK_SIDE = 16;
// The command's bitrate cap never falls below this, so no level whose High bitrate is lower
// is chosen.
const BITRATE_CAP_FLOOR = 4.0e6;

// Returns whether a level holds width x height at fps frames a second.
function levelHolds(level, width, height, fps) {
  const across = Math.ceil(width / MACROBLOCK_SIDE), down = Math.ceil(height / MACROBLOCK_SIDE);
  const frame = across * down;
  // Neither side may be longer than the square root of eight times the frame limit.
  const longest = Math.max(across, down);
  return frame <= level.frameMacroblocks && longest * longest <= 8 * level.frameMacroblocks &&
    frame * fps <= level.macroblocksPerSecond &&
    level.mainKbits * 1000 * HIGH_PROFILE_BITRATE_FACTOR >= BITRATE_CAP_FLOOR;
}

// Returns the lowest H.264 level ("4.2") that holds the size and rate, null when none does.
export function h264LevelOf(width, height, fps) {
  return H264_LEVELS.find((level) => levelHolds(level, width, height, fps))?.name ?? null;
}

// Returns the WebCodecs name of H.264 High at a level: avc1, profile 0x64, no constraint
// flags, the level times ten in hex ("4.2" -> avc1.64002a).
export function h264CodecOf(level) {
  const tenths = Math.round(Number(level) * 10);
  return `avc1.6400${tenths.toString(16).padStart(2, '0')}`;
}

// The video's bitrate: bits per pixel and frame, from `small` at 1280x720 to `large` at
// 1920x1080 and beyond by the logarithm of the pixel count, within BITS_RANGE, at least
// BITRATE_FLOOR, and for H.264 at most what its level allows. The browser's VP8 and H.264
// encoders take a target bitrate (Chromium's H.264, OpenH264, refuses the quantizer mode, and
// WebCodecs has none for VP8); sharp coloured spots on black need many bits where they are
// small, as the command's quality table says too. Measured on the demo at 60 fps with
// Blocky, Seasick and DynamicSize on (bench/web_export.mjs), as luma PSNR mean / worst frame:
//   VP8, 3 s:   1080p 0.17 (20 Mbit/s) 39.6 / 34.2 dB, 0.13 36.5 / 32.6; 720p 0.29 40.0 / 34.2,
//               0.22 36.8 / 31.2;
//   H.264, 30 s: 1080p 0.17 41.6 / 33.6 dB, 0.21 see docs/browser.md, 0.25 46.1 / 38.8,
//               0.30 47.8 / 41.2; 720p 0.30 41.5 / 31.3, 0.36 43.5 / 33.8, 0.45 45.6 / 38.3.
// OpenH264 lets single frames fall far below the mean at a tight bitrate, so H.264 gets more.
const SMALL_PIXELS = 1280 * 720;
const LARGE_PIXELS = 1920 * 1080;
const BITS_PER_PIXEL = { webm: { small: 0.3, large: 0.17 }, mp4: { small: 0.45, large: 0.25 } };
const BITS_RANGE = [0.1, 0.5];
const BITRATE_FLOOR = 3.0e6;
const OPUS_BITRATE = 160000;
// A key frame every two seconds, as the command writes them.
const KEYFRAME_SECONDS = 2;

// Returns the most bits a second H.264 High allows at a level.
function levelBitrateOf(levelName) {
  const level = H264_LEVELS.find(({ name }) => name === levelName);
  return level.mainKbits * 1000 * HIGH_PROFILE_BITRATE_FACTOR;
}

// Returns the video bitrate in bit/s for a kind of file, size and rate.
export function videoBitrateOf(width, height, fps, kind = 'webm') {
  const { small, large } = BITS_PER_PIXEL[kind];
  const share = Math.log((width * height) / SMALL_PIXELS) / Math.log(LARGE_PIXELS / SMALL_PIXELS);
  const bits = Math.min(BITS_RANGE[1], Math.max(BITS_RANGE[0], small + share * (large - small)));
  const bitrate = Math.max(BITRATE_FLOOR, Math.round(bits * width * height * fps));
  const level = kind === 'mp4' ? h264LevelOf(width, height, fps) : null;
  return level ? Math.min(bitrate, levelBitrateOf(level)) : bitrate;
}

// The kinds of file the export writes. muxerCodec names the codec as the muxer knows it.
export const KINDS = {
  webm: { extension: 'webm', type: 'video/webm', muxerCodec: 'vp8', codec: () => 'vp8' },
  mp4: {
    extension: 'mp4',
    type: 'video/mp4',
    muxerCodec: 'avc',
    codec: (width, height, fps) => {
      const level = h264LevelOf(width, height, fps);
      return level ? h264CodecOf(level) : null;
    },
  },
};

// Returns the encoders' configurations for an export, or a sentence saying why there are none.
// A bitrate given (bit/s) replaces the one chosen for the size and rate.
export function encoderConfigs({ kind, width, height, fps, rate, bitrate }) {
  const codec = KINDS[kind]?.codec(width, height, fps);
  if (!codec) return { error: `No H.264 level holds ${width}x${height} at ${fps} frames a second.` };
  const video = {
    codec, width, height, framerate: fps, bitrate: bitrate ?? videoBitrateOf(width, height, fps, kind),
    bitrateMode: 'variable', latencyMode: 'quality',
  };
  if (kind === 'mp4') video.avc = { format: 'avc' };
  return {
    video,
    audio: { codec: 'opus', sampleRate: rate, numberOfChannels: 2, bitrate: OPUS_BITRATE },
    keyframeInterval: Math.max(1, Math.round(KEYFRAME_SECONDS * fps)),
  };
}

// Returns the bytes a video of that many seconds is expected to take at the export's bitrates.
export function expectedBytesOf({ kind, width, height, fps }, seconds) {
  return ((videoBitrateOf(width, height, fps, kind) + OPUS_BITRATE) * seconds) / 8;
}

// Returns the sentence saying why a video cannot be kept in memory.
export function memoryLimitSentence(limit = MEMORY_FILE_LIMIT) {
  return `This browser has no file system to write the video into, so it is kept in memory, ` +
    `which holds at most ${Math.round(limit / 1e6)} MB: choose a smaller size or a shorter song.`;
}

// Parses "1280x720" or a named size; returns { width, height } or null. Video needs even
// sides (4:2:0 colour keeps one colour for 2x2 pixels).
export function parseSize(text) {
  const named = NAMED_SIZES.find((size) => size.name === text);
  if (named) return { width: named.width, height: named.height };
  const found = /^(\d+)x(\d+)$/.exec(text ?? '');
  if (!found) return null;
  const [width, height] = [Number(found[1]), Number(found[2])];
  const fits = (side) => side >= SIDE_LIMITS.least && side <= SIDE_LIMITS.most && side % 2 === 0;
  return fits(width) && fits(height) ? { width, height } : null;
}

// Returns the number of frames a song of `samples` at `rate` makes at fps: frame n begins at
// sample floor(n * rate / fps), and every frame that begins inside the song is drawn.
export function frameCountOf(samples, rate, fps) {
  return Math.ceil((samples * fps) / rate);
}

// Formats seconds as m:ss.s (h:mm:ss.s from an hour on), as the command's closing line does.
export function formatLength(seconds) {
  const tenths = Math.floor(seconds * 10 + 0.5);
  const whole = Math.floor(tenths / 10);
  const minutes = Math.floor(whole / 60), hours = Math.floor(minutes / 60);
  const two = (n) => String(n).padStart(2, '0');
  const tail = `${two(whole % 60)}.${tenths % 10}`;
  return hours > 0 ? `${hours}:${two(minutes % 60)}:${tail}` : `${minutes}:${tail}`;
}

// Returns the closing line of an export: name, length, size, bitrate, time taken and speed.
export function exportSummary({ name, seconds, bytes, elapsed }) {
  const bitrate = seconds > 0 ? (bytes * 8) / seconds / 1e6 : 0;
  let line = `${name}: ${formatLength(seconds)}, ${(bytes / 1e6).toFixed(1)} MB, ` +
    `${bitrate.toFixed(1)} Mbit/s, made in ${elapsed.toFixed(1)} s`;
  if (elapsed > 0 && seconds > 0) line += ` (${(seconds / elapsed).toFixed(1)}x real time)`;
  return line;
}
