// tests/web/fixture.test.mjs - the WebAssembly build draws the native build's frames.
// Both variants (scalar and SIMD) render the regression sequence of tests/support in the
// browser; every frame's hash must equal its line in tests/fixtures/frame_hashes.txt.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { TOP, openPage, startBrowser } from './harness.mjs';

// Reads "<case> <frame> <hash>" lines into case -> hashes in frame order.
function readFixture() {
  const fixture = new Map();
  const text = readFileSync(join(TOP, 'tests/fixtures/frame_hashes.txt'), 'utf8');
  for (const line of text.split('\n')) {
    const [name, frame, hash] = line.trim().split(/\s+/);
    if (!hash) continue;
    if (!fixture.has(name)) fixture.set(name, []);
    fixture.get(name)[Number(frame)] = hash;
  }
  return fixture;
}

// Renders every case in the page with one variant's fixture build; returns case -> hashes.
function renderAllCases(page, script) {
  return page.evaluate(async (script) => {
    const { default: create } = await import(script);
    const wasm = await create();
    const frames = wasm._vorbel_test_frame_count();
    const cases = {};
    for (let i = 0; i < wasm._vorbel_test_case_count(); i++) {
      const at = wasm._vorbel_test_render_case(i);
      const hashes = new BigUint64Array(wasm.HEAPU8.buffer, at, frames);
      cases[wasm.UTF8ToString(wasm._vorbel_test_case_name(i))] =
        Array.from(hashes, (h) => h.toString(16).padStart(16, '0'));
    }
    return cases;
  }, script);
}

let session;
before(async () => {
  session = await startBrowser();
});
after(async () => {
  await session?.close();
});

for (const variant of ['fixture', 'fixture-simd']) {
  test(`${variant} reproduces every frame hash of the fixture`, async () => {
    const fixture = readFixture();
    const page = await openPage(session.browser, `${session.url}test/blank.html`);
    await page.goto(`${session.url}test/blank.html`);
    const rendered = await renderAllCases(page, `/test/${variant}.mjs`);
    assert.deepEqual(Object.keys(rendered).sort(), [...fixture.keys()].sort());
    for (const [name, expected] of fixture) {
      assert.equal(rendered[name].length, expected.length, name);
      const first = rendered[name].findIndex((hash, n) => hash !== expected[n]);
      assert.equal(first, -1, `${name}: first differing frame ${first}`);
    }
    assert.deepEqual(page.foreignRequests, []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}
