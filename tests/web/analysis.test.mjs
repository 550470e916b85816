// tests/web/analysis.test.mjs - the page's analysis gives the native analysis's bytes.
// The native reference tool (tests/web/analysis_reference.cpp, built by CMake) prints test
// signals and the record core/audio_analysis.cpp makes of them; the page's engine, in both
// variants, analyses the same float samples. Waveform bytes must be equal; spectrum bytes
// equal or within 1 (the two FFTs round differently), and most of them equal.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { TOP, openPage, startBrowser } from './harness.mjs';

const REFERENCE =
  process.env.VORBEL_ANALYSIS_REFERENCE ?? join(TOP, 'build/release/vorbel_analysis_reference');

// Analyses every signal with the page's engine; returns [{ waveform, spectrum }] per signal.
function analyseInPage(page, signals, variant) {
  return page.evaluate(async (signals, variant) => {
    const { Engine } = await import('/engine.js');
    const engine = await Engine.load(variant);
    return signals.map(({ bits }) => {
      const [left, right] = bits.map((b) => new Float32Array(new Uint32Array(b).buffer));
      engine.analyse(left, right);
      const record = engine.visData();
      const bytes = (at, count, signed) =>
        Array.from(signed ? new Int8Array(record.buffer, at, count) : record.subarray(at, at + count));
      return {
        waveform: [bytes(4, 512, true), bytes(516, 512, true)],
        spectrum: [bytes(1028, 256), bytes(1284, 256)],
      };
    });
  }, signals, variant);
}

let session;
let signals;
before(async () => {
  signals = JSON.parse(execFileSync(REFERENCE, { maxBuffer: 64 << 20, encoding: 'utf8' }));
  session = await startBrowser();
});
after(async () => {
  await session?.close();
});

for (const variant of ['scalar', 'simd']) {
  test(`the ${variant} page analysis matches the native analysis`, async () => {
    const page = await openPage(session.browser, session.url);
    await page.goto(`${session.url}test/blank.html`);
    const records = await analyseInPage(page, signals, variant);
    let compared = 0, differing = 0, lit = 0;
    signals.forEach((signal, k) => {
      const record = records[k];
      for (let c = 0; c < 2; c++) {
        assert.deepEqual(record.waveform[c], signal.waveform[c], `${signal.name}: waveform ${c}`);
        record.spectrum[c].forEach((byte, bin) => {
          const expected = signal.spectrum[c][bin];
          assert.ok(Math.abs(byte - expected) <= 1,
            `${signal.name}: channel ${c} bin ${bin} reads ${byte}, natively ${expected}`);
          compared++;
          differing += byte !== expected;
          lit += expected > 0;
        });
      }
    });
    // The comparison means something only over many lit bins, and a byte off by one must
    // stay the rare rounding edge.
    assert.ok(lit > 1000, `only ${lit} lit bins`);
    assert.ok(differing <= compared / 100, `${differing} of ${compared} spectrum bytes differ by 1`);
    console.log(`${variant}: ${differing} of ${compared} spectrum bytes (${lit} lit) differ by 1`);
    assert.deepEqual(page.foreignRequests, []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}
