// bench/web_frame.mjs - time per frame of the WebAssembly build in headless chromium.
//   node bench/web_frame.mjs [WIDTHxHEIGHT] [FRAMES]      (after scripts/build-web and
//                                                         npm ci in tests/web; scripts/bench-web)
// Both variants (scalar, SIMD) draw the demo tune's chorus in both modes (glow, Blocky),
// taking turns in rounds so that the machine's load falls on both alike. A frame is what the
// page does per frame: analysis, clearing, the module's frame and the conversion for the
// canvas; "module" is the module's frame alone (svis3_Render on the kept buffer). Prints
// the median time per frame of each; passes or fails nothing.
import { startBrowser, openPage } from '../tests/web/harness.mjs';

const [width, height] = (process.argv[2] ?? '1920x1080').split('x').map(Number);
const frames = Number(process.argv[3] ?? 200);
const ROUNDS = 5;

// Times `frames` frames of one variant and mode in the page; returns ms per frame.
function timeFrames(page, variant, blocky) {
  return page.evaluate(async (variant, blocky, width, height, frames) => {
    window.engines ??= {};
    const { Engine, ANALYSIS_FRAMES } = await import('/engine.js');
    const engine = (window.engines[variant] ??= await Engine.load(variant));
    window.demo ??= engine.synthesizeDemo();
    const path = '/bench.ini';
    engine.writeSwitch(path, 'Blocky', blocky);
    engine.openSettings(path);
    const { pcm, rate } = window.demo;
    const left = new Float32Array(ANALYSIS_FRAMES), right = new Float32Array(ANALYSIS_FRAMES);
    const chorus = 16 * rate;
    const timeLoop = (draw) => {
      const start = performance.now();
      for (let n = 0; n < frames; n++) {
        const end = chorus + Math.round((n * rate) / 60);
        for (let i = 0; i < ANALYSIS_FRAMES; i++) {
          left[i] = pcm[(end - ANALYSIS_FRAMES + i) * 2] / 32768;
          right[i] = pcm[(end - ANALYSIS_FRAMES + i) * 2 + 1] / 32768;
        }
        engine.analyse(left, right);
        draw();
      }
      return (performance.now() - start) / frames;
    };
    const page = timeLoop(() => engine.render(width, height, 0));
    const module = timeLoop(() => engine.wasm._vorbel_web_draw_module_only());
    return { page, module };
  }, variant, blocky, width, height, frames);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const { url, browser, close } = await startBrowser();
try {
  const page = await openPage(browser, url);
  await page.goto(`${url}test/blank.html`);
  console.log(`web frame at ${width}x${height}, ${frames} frames a round, ${ROUNDS} rounds`);
  for (const blocky of [false, true]) {
    const times = { scalar: { page: [], module: [] }, simd: { page: [], module: [] } };
    await timeFrames(page, 'scalar', blocky); // warm up both before timing
    await timeFrames(page, 'simd', blocky);
    for (let round = 0; round < ROUNDS; round++) {
      for (const variant of ['scalar', 'simd']) {
        const { page: whole, module } = await timeFrames(page, variant, blocky);
        times[variant].page.push(whole);
        times[variant].module.push(module);
      }
    }
    for (const variant of ['scalar', 'simd']) {
      for (const part of ['page', 'module']) {
        const rounds = times[variant][part];
        console.log(`${blocky ? 'blocky' : 'glow  '} ${variant.padEnd(6)} ${part.padEnd(6)} ` +
          `${median(rounds).toFixed(3)} ms/frame  (rounds ${rounds.map((t) => t.toFixed(2)).join(' ')})`);
      }
    }
  }
} finally {
  await close();
}
