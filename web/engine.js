// web/engine.js - the module in WebAssembly, as the page uses it.
// Loads vorbel-simd.wasm where the browser runs WebAssembly SIMD and vorbel.wasm otherwise
// (?variant=scalar or ?variant=simd forces one), initialises the module, and wraps the host
// code's C interface: analysis of float samples, drawing a frame (over a background picture
// where one is set), the profile file.

// The smallest module that uses a SIMD instruction: one function returning v128.const 0.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // header, version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, //       types: () -> v128
  0x03, 0x02, 0x01, 0x00, //                         functions: one of type 0
  0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c, //       code: v128.const
  ...new Array(16).fill(0), 0x0b, //                 0 x 16 bytes, end
]);

export const ANALYSIS_FRAMES = 512;
const VIS_DATA_BYTES = 1540;

// Returns 'simd' when the browser validates WebAssembly SIMD, else 'scalar'.
export function detectVariant() {
  try {
    return WebAssembly.validate(SIMD_PROBE) ? 'simd' : 'scalar';
  } catch {
    return 'scalar';
  }
}

// Chooses the variant: the address's ?variant= when it names one, else what the browser runs.
function chooseVariant() {
  const asked = new URLSearchParams(location.search).get('variant');
  return asked === 'simd' || asked === 'scalar' ? asked : detectVariant();
}

export class Engine {
  // Use Engine.load(); the constructor only keeps the loaded module.
  constructor(wasm, variant) {
    this.wasm = wasm;
    this.variant = variant;
    this.samples = wasm._vorbel_web_samples();
    wasm._vorbel_web_initialize();
  }

  static async load(variant = chooseVariant()) {
    const script = variant === 'simd' ? './vorbel-simd.mjs' : './vorbel.mjs';
    const { default: create } = await import(script);
    return new Engine(await create(), variant);
  }

  get moduleName() {
    return this.wasm.UTF8ToString(this.wasm._vorbel_web_module_name());
  }

  // The demo tune's title, as the command calls it.
  get demoTitle() {
    return this.wasm.UTF8ToString(this.wasm._vorbel_web_demo_title());
  }

  // Computes the next frame's audio from two Float32Arrays of the newest 512 samples each.
  analyse(left, right, hostWord = 0) {
    const heap = this.wasm.HEAPF32;
    const at = this.samples / 4;
    heap.set(left.subarray(0, ANALYSIS_FRAMES), at);
    heap.set(right.subarray(0, ANALYSIS_FRAMES), at + ANALYSIS_FRAMES);
    this.wasm._vorbel_web_analyse(hostWord >>> 0);
  }

  // Returns a copy of the audio record the next frame is drawn from (1540 bytes).
  visData() {
    const at = this.wasm._vorbel_web_vis_data();
    return this.wasm.HEAPU8.slice(at, at + VIS_DATA_BYTES);
  }

  // Draws one frame; returns its RGBA bytes (a view into the module's memory, valid until
  // the next call).
  render(width, height, trails = 0) {
    const at = this.wasm._vorbel_web_render(width, height, trails);
    return new Uint8ClampedArray(this.wasm.HEAPU8.buffer, at, width * height * 4);
  }

  // Sets the background every frame of width x height is added to (the core's blend): the
  // picture's RGBA bytes at that size, dimmed by dim percent (the core's dim).
  setPicture(rgba, width, height, dim) {
    const at = this.wasm._vorbel_web_picture_input(width, height);
    this.wasm.HEAPU8.set(rgba, at);
    this.wasm._vorbel_web_set_picture(dim);
  }

  // Drops the background picture.
  clearPicture() {
    this.wasm._vorbel_web_clear_picture();
  }

  // Runs fn with NUL-terminated copies of the strings in the module's memory.
  withStrings(strings, fn) {
    const pointers = strings.map((s) => {
      const size = this.wasm.lengthBytesUTF8(s) + 1;
      const at = this.wasm._malloc(size);
      this.wasm.stringToUTF8(s, at, size);
      return at;
    });
    try {
      return fn(...pointers);
    } finally {
      pointers.forEach((at) => this.wasm._free(at));
    }
  }

  openSettings(path) {
    this.withStrings([path], (p) => this.wasm._vorbel_web_open_settings(p));
  }

  saveSettings(path) {
    this.withStrings([path], (p) => this.wasm._vorbel_web_save_settings(p));
  }

  // Returns the module's switch names (its profile keys), in its order.
  switchNames() {
    const count = this.wasm._vorbel_web_switch_count();
    return Array.from({ length: count }, (_, i) => this.wasm.UTF8ToString(this.wasm._vorbel_web_switch_name(i)));
  }

  readSwitch(path, key) {
    return this.withStrings([path, key], (p, k) => this.wasm._vorbel_web_read_switch(p, k)) !== 0;
  }

  writeSwitch(path, key, on) {
    return this.withStrings([path, key], (p, k) => this.wasm._vorbel_web_write_switch(p, k, on ? 1 : 0)) !== 0;
  }

  // The file system the profile file lives in (emscripten's in-memory one).
  get fs() {
    return this.wasm.FS;
  }

  // Returns the demo tune as { rate, pcm }: interleaved 16-bit stereo samples.
  synthesizeDemo() {
    const rate = this.wasm._vorbel_web_demo_rate();
    const frames = this.wasm._vorbel_web_demo_frames();
    const chunk = this.wasm._vorbel_web_demo_chunk_frames();
    const pcm = new Int16Array(frames * 2);
    for (let first = 0; first < frames; first += chunk) {
      const at = this.wasm._vorbel_web_demo_chunk(first) / 2;
      const count = Math.min(chunk, frames - first);
      pcm.set(this.wasm.HEAP16.subarray(at, at + count * 2), first * 2);
    }
    return { rate, pcm };
  }
}
