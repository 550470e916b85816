// web/export_panel.js - the page's Export panel: the song (what plays, the demo, or a file
// chosen here), the kind of file, size and frame rate; the bar's switches and trails apply.
// A background picture (scaled to cover, dimmed) and a title go on every frame.
// Export runs an ExportJob with a progress bar and the time left; Cancel stops it; the panel
// ends with the closing line or one sentence saying what went wrong. Where the browser lacks
// WebCodecs the panel says so in one line and only the real-time recorder remains.
// ?export=webm|mp4 (with ?demo) exports the demo at once: &size=WxH or a named size, &fps=N,
// &duration=SECONDS; the tests and the benchmark drive the page so.
import { NAMED_SIZES, FRAME_RATES, exportSummary, parseSize } from './export_formats.js';
import { ExportError, ExportJob, cutSong, decodeSong, demoSong, exportFileName, exportSupport } from './export_job.js';
import { Settings } from './settings.js';

const $ = (id) => document.getElementById(id);
const DEFAULT_SIZE = '1280x720';
const DEFAULT_FPS = 60;
const SCRATCH_PROFILE = '/vorbel/export.ini';
const DEMO_NAME = 'vorbel-demo';

// Fills the size and rate lists from the named sizes and rates.
function fillChoices() {
  $('export-size').replaceChildren(...NAMED_SIZES.map(({ name, width, height }) =>
    new Option(`${name} (${width}x${height})`, `${width}x${height}`)));
  $('export-size').value = DEFAULT_SIZE;
  $('export-fps').replaceChildren(...FRAME_RATES.map((fps) => new Option(`${fps} fps`, String(fps))));
  $('export-fps').value = String(DEFAULT_FPS);
}

// Formats seconds left as "1 min 05 s" or "12 s".
function formatLeft(seconds) {
  if (!Number.isFinite(seconds)) return '';
  const s = Math.ceil(seconds);
  return s >= 60 ? `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s left` : `${s} s left`;
}

export class ExportPanel {
  // page: { engine, settings, input, trails() } of the player page.
  constructor(page) {
    this.page = page;
    this.job = null;
    this.file = null; // a file chosen in the panel, else what plays
    this.picture = null; // the background picture's file, if one was chosen
    this.status = { state: 'idle', line: '', result: null };
    this.unsupported = exportSupport();
    fillChoices();
    this.wire();
    this.update();
  }

  wire() {
    $('export').addEventListener('click', () => ($('export-panel').hidden = !$('export-panel').hidden));
    $('export-choose').addEventListener('click', () => $('export-file').click());
    $('export-file').addEventListener('change', () => {
      this.file = $('export-file').files[0] ?? null;
      $('export-file').value = '';
      this.update();
    });
    $('export-picture-choose').addEventListener('click', () => $('export-picture-file').click());
    $('export-picture-file').addEventListener('change', () => {
      this.picture = $('export-picture-file').files[0] ?? null;
      $('export-picture-file').value = '';
      this.update();
    });
    $('export-picture-clear').addEventListener('click', () => {
      this.picture = null;
      this.update();
    });
    $('export-start').addEventListener('click', () => this.start(this.look()));
    $('export-cancel').addEventListener('click', () => this.cancel());
  }

  // Returns the song's name: the file chosen here, the file playing, else the demo.
  songName() {
    const input = this.page.input;
    if (this.file) return this.file.name;
    if (input.kind === 'file' && input.file) return input.file.name;
    return DEMO_NAME;
  }

  // Returns the looks chosen in the panel and the bar.
  look() {
    const { width, height } = parseSize($('export-size').value);
    return {
      kind: $('export-kind').value, width, height, fps: Number($('export-fps').value),
      dim: Number($('export-dim').value), title: $('export-title').value.trim(),
    };
  }

  // Returns the song to export as channels.
  async song(seconds) {
    const input = this.page.input;
    const file = this.file ?? (input.kind === 'file' ? input.file : null);
    if (!file) return demoSong(this.page.engine, seconds);
    return cutSong(await decodeSong(file), seconds);
  }

  // Exports the song with the looks; resolves when the export has ended either way.
  async start(look, seconds = Infinity) {
    if (this.job || this.unsupported) return;
    const started = performance.now();
    this.setStatus('decoding', 'Reading the song…');
    const fileName = exportFileName(this.songName(), look.kind);
    try {
      const song = await this.song(seconds);
      const picture = await this.pictureBitmap();
      this.job = new ExportJob(song, {
        trails: this.page.trails(), profileText: this.page.settings.text(),
        variant: this.page.engine.variant, ...look, picture,
      }, fileName);
      this.job.onprogress = (progress) => this.showProgress(progress);
      this.setStatus('running', `Making ${fileName}…`);
      const result = await this.job.run();
      // The time taken counts from the press, reading the song included, as the command's.
      this.status.result = { ...result, elapsed: (performance.now() - started) / 1000 };
      if (result.type === 'cancelled') this.setStatus('cancelled', 'Cancelled: no file was kept.');
      else this.setStatus('done', exportSummary({ name: fileName, ...this.status.result }));
    } catch (error) {
      const line = error instanceof ExportError ? error.message : `The export failed: ${error.message}`;
      this.setStatus('failed', line);
    } finally {
      this.job = null;
      this.update();
    }
  }

  // Returns the chosen picture decoded, or null; throws an ExportError for a file that is no
  // picture the browser reads.
  async pictureBitmap() {
    if (!this.picture) return null;
    try {
      return await createImageBitmap(this.picture);
    } catch {
      throw new ExportError(`The browser cannot read "${this.picture.name}" as a picture, so no video was made.`);
    }
  }

  cancel() {
    this.job?.cancel();
  }

  showProgress({ frame, frames, elapsed }) {
    $('export-progress').max = frames;
    $('export-progress').value = frame;
    const left = frame > 0 ? (elapsed / frame) * (frames - frame) : NaN;
    $('export-left').textContent = formatLeft(left);
  }

  setStatus(state, line) {
    this.status.state = state;
    this.status.line = line;
    $('export-line').textContent = line;
    this.update();
  }

  // Brings the panel's buttons up to date with what runs.
  update() {
    const running = this.job !== null;
    $('export-song').textContent = this.songName() === DEMO_NAME ? 'the demo tune (built in)' : this.songName();
    $('export-picture').textContent = this.picture ? this.picture.name : 'none';
    $('export-picture-clear').disabled = !this.picture;
    $('export-start').disabled = running || this.unsupported !== '';
    $('export-cancel').disabled = !running;
    $('export-progress').hidden = !running;
    $('export-left').hidden = !running;
    if (this.unsupported) $('export-line').textContent = this.unsupported;
  }

  // Returns the switches and trails the address sets for its export alone (blocky=on|off,
  // seasick=, dynamic-size=, trails=N): the profile text with them written in, through the
  // module's profile-file code on a scratch file.
  looksFromAddress(query) {
    const looks = {};
    if (query.has('trails')) looks.trails = Math.max(0, Math.min(255, Number(query.get('trails')) | 0));
    const keys = this.page.settings.names.map((key) => [Settings.addressName(key), key]);
    const asked = keys.filter(([name]) => query.has(name));
    if (asked.length === 0) return looks;
    const engine = this.page.engine;
    engine.fs.writeFile(SCRATCH_PROFILE, this.page.settings.text());
    for (const [name, key] of asked) engine.writeSwitch(SCRATCH_PROFILE, key, query.get(name) === 'on');
    looks.profileText = engine.fs.readFile(SCRATCH_PROFILE, { encoding: 'utf8' });
    return looks;
  }

  // Runs the export the address asks for (?export=webm&size=...&fps=...&duration=...), if any.
  startFromAddress() {
    const query = new URLSearchParams(location.search);
    const kind = query.get('export');
    if (kind !== 'webm' && kind !== 'mp4') return;
    const size = parseSize(query.get('size') ?? DEFAULT_SIZE);
    const fps = Number(query.get('fps') ?? DEFAULT_FPS);
    if (!size || !Number.isInteger(fps) || fps < 1 || fps > 240) {
      this.setStatus('failed', 'The address asks for a size or frame rate the export cannot make.');
      return;
    }
    const seconds = query.has('duration') ? Number(query.get('duration')) : Infinity;
    $('export-panel').hidden = false;
    this.start({ kind, ...size, fps, ...this.looksFromAddress(query) }, seconds);
  }
}
