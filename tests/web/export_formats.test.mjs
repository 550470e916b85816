// tests/web/export_formats.test.mjs - the page's export chooses as the command does: the
// H.264 level table of web/export_formats.js holds the rows of cli/encoder_settings.cpp's, and
// both choose the same level for the same size and rate (the command's choices as its tests
// pin them); the closing line reads as the command's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { TOP } from './harness.mjs';
import {
  H264_LEVELS, exportSummary, formatLength, frameCountOf, h264CodecOf, h264LevelOf, parseSize,
} from '../../web/export_formats.js';

// Reads the rows {"4.2", 522240, 8704, 50000} of the command's H264_LEVELS table.
function commandLevels() {
  const source = readFileSync(join(TOP, 'cli/encoder_settings.cpp'), 'utf8');
  const table = source.match(/H264Level H264_LEVELS\[\] = \{([\s\S]*?)\n\};/);
  assert.ok(table, 'no H264_LEVELS table in cli/encoder_settings.cpp');
  return [...table[1].matchAll(/\{"([\d.]+)", (\d+), (\d+), (\d+)\}/g)].map(([, name, mbs, frame, kbits]) =>
    ({ name, macroblocksPerSecond: Number(mbs), frameMacroblocks: Number(frame), mainKbits: Number(kbits) }));
}

test('the page\'s H.264 level table is the command\'s', () => {
  const rows = commandLevels();
  assert.ok(rows.length > 10);
  assert.deepEqual(H264_LEVELS, rows);
});

test('the level and codec chosen for a size and rate', () => {
  // The command's cases (tests/cli/render_encoding_test.cpp) and the page's named sizes.
  const cases = [
    { size: [16, 16, 1], level: '2.1', codec: 'avc1.640015' },
    { size: [640, 360, 30], level: '3', codec: 'avc1.64001e' },
    { size: [1280, 720, 30], level: '3.1', codec: 'avc1.64001f' },
    { size: [1280, 720, 60], level: '3.2', codec: 'avc1.640020' },
    { size: [1920, 1080, 30], level: '4', codec: 'avc1.640028' },
    { size: [1920, 1080, 60], level: '4.2', codec: 'avc1.64002a' },
    { size: [3840, 2160, 30], level: '5.1', codec: 'avc1.640033' },
    { size: [3840, 2160, 60], level: '5.2', codec: 'avc1.640034' },
    { size: [8192, 16, 30], level: '5.1', codec: 'avc1.640033' },
    { size: [4096, 4096, 30], level: '6', codec: 'avc1.64003c' },
    { size: [8192, 4096, 120], level: '6.2', codec: 'avc1.64003e' },
    { size: [1920, 1080, 240], level: '5.2', codec: 'avc1.640034' },
    { size: [2560, 1440, 60], level: '5.1', codec: 'avc1.640033' },
    { size: [1080, 1080, 60], level: '4.2', codec: 'avc1.64002a' },
    { size: [1080, 1920, 60], level: '4.2', codec: 'avc1.64002a' },
    // Past level 6.2's frame size no level holds the picture.
    { size: [8192, 8192, 30], level: null, codec: null },
  ];
  for (const { size, level, codec } of cases) {
    const chosen = h264LevelOf(...size);
    assert.equal(chosen, level, `${size.join('x')}`);
    if (level) assert.equal(h264CodecOf(chosen), codec, `${size.join('x')}`);
  }
});

test('sizes by name and as WxH, even sides only', () => {
  const cases = [
    ['720p', { width: 1280, height: 720 }], ['4k', { width: 3840, height: 2160 }],
    ['square', { width: 1080, height: 1080 }], ['vertical', { width: 1080, height: 1920 }],
    ['640x360', { width: 640, height: 360 }], ['641x360', null], ['8x8', null], ['8194x16', null],
    ['', null], ['1280x', null],
  ];
  for (const [text, size] of cases) assert.deepEqual(parseSize(text), size, text);
});

test('frames, length and the closing line as the command gives them', () => {
  // 2 s of 44.1 kHz at 30 fps; one more sample begins a 61st frame.
  assert.equal(frameCountOf(88200, 44100, 30), 60);
  assert.equal(frameCountOf(88201, 44100, 30), 61);
  assert.equal(formatLength(65.04), '1:05.0');
  assert.equal(formatLength(3725.5), '1:02:05.5');
  assert.equal(exportSummary({ name: 'song.webm', seconds: 30, bytes: 15e6, elapsed: 12.5 }),
    'song.webm: 0:30.0, 15.0 MB, 4.0 Mbit/s, made in 12.5 s (2.4x real time)');
});
