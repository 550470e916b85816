// web/export_panel.js - the page's Export panel: the song (what plays, the demo, or a file
// chosen here), the kind of file, size and frame rate; the bar's switches and trails apply.
// A background picture (a file chosen or dropped on the page, or the song's cover from its
// tags; scaled to cover, dimmed) and a title (typed, or from the tags) go on every frame.
// Export runs an ExportJob with a progress bar and the time left; Cancel stops it; the panel
// ends with the closing line or one sentence saying what went wrong. Where the browser lacks
// WebCodecs the panel says so in one line and only the real-time recorder remains.
// ?export=webm|mp4 (with ?demo) exports the demo at once: &size=WxH or a named size, &fps=N,
// &duration=SECONDS, &bitrate=MBITS (instead of the one chosen for the size and rate); the tests
// and the benchmark drive the page so.
import { autoTitle, readSongTags } from './song_tags.js';
import { NAMED_SIZES, FRAME_RATES, exportSummary, parseSize } from './export_formats.js';
import {
  ExportError, ExportJob, NoFileChosen, checkDestinationRoom, chooseDestination, cutSong, decodeSong, demoSong,
  exportFileName, exportSupport,
} from './export_job.js';
import { Settings } from './settings.js';

const $ = (id) => document.getElementById(id);
const DEFAULT_SIZE = '1280x720';
const DEFAULT_FPS = 60;
const SCRATCH_PROFILE = '/vorbel/export.ini';
const DEMO_NAME = 'vorbel-demo';
// The picture choice that stands for the song's own cover.
const COVER = 'cover';
const NO_COVER_NOTE = ' (the song has no cover picture, so the video is on black)';
const IN_MEMORY_NOTE = ' (kept in memory: this browser has no file system to write it into)';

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
    this.running = false; // from the press to the end, decoding included
    this.file = null; // a file chosen in the panel, else what plays
    this.picture = null; // the background: a picture file, COVER, or null for none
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
      this.setPicture($('export-picture-file').files[0] ?? null);
      $('export-picture-file').value = '';
    });
    $('export-picture-cover').addEventListener('click', () => this.setPicture(COVER));
    $('export-picture-clear').addEventListener('click', () => this.setPicture(null));
    $('export-title-auto').addEventListener('change', () => this.update());
    $('export-start').addEventListener('click', () => this.start(this.look(), Infinity, { ask: true }));
    $('export-cancel').addEventListener('click', () => this.cancel());
  }

  // Sets the background: a picture file (chosen, or dropped on the page), COVER or null.
  setPicture(picture) {
    this.picture = picture;
    this.update();
  }

  // Takes a picture dropped on the page as the background and shows the panel with it.
  usePicture(file) {
    $('export-panel').hidden = false;
    this.setPicture(file);
  }

  // Returns the song's file: the one chosen here, else the one playing, else null (the demo).
  songFile() {
    const input = this.page.input;
    return this.file ?? (input.kind === 'file' ? input.file : null);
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
      titleFromTags: $('export-title-auto').checked,
    };
  }

  // Returns the song to export as channels.
  async song(seconds) {
    const file = this.songFile();
    if (!file) return demoSong(this.page.engine, seconds);
    return cutSong(await decodeSong(file), seconds);
  }

  // Exports the song with the looks; resolves when the export has ended either way. With ask,
  // the person pressed Export and the save picker (where there is one) asks where the file goes.
  async start(look, seconds = Infinity, { ask = false } = {}) {
    if (this.running || this.unsupported) return;
    const started = performance.now();
    const fileName = exportFileName(this.songName(), look.kind);
    try {
      this.running = true;
      const destination = await chooseDestination(fileName, look.kind, { ask });
      this.setStatus('decoding', 'Reading the song…');
      const song = await this.song(seconds);
      checkDestinationRoom(destination, look, song.left.length / song.rate);
      const tags = await this.songTags(look);
      const picture = await this.pictureBitmap(tags);
      const title = look.titleFromTags ? this.autoTitle(tags) : look.title;
      this.status.title = title;
      this.job = new ExportJob(song, {
        trails: this.page.trails(), profileText: this.page.settings.text(),
        variant: this.page.engine.variant, ...look, picture, title,
      }, fileName, destination);
      this.job.onprogress = (progress) => this.showProgress(progress);
      this.setStatus('running', `Making ${fileName}…`);
      const result = await this.job.run();
      // The time taken counts from the press, reading the song included, as the command's.
      this.status.result = { ...result, elapsed: (performance.now() - started) / 1000 };
      if (result.type === 'cancelled') this.setStatus('cancelled', 'Cancelled: no file was kept.');
      else this.setStatus('done', exportSummary({ name: fileName, ...this.status.result }) +
        (this.picture === COVER && !tags.cover ? NO_COVER_NOTE : '') +
        (result.kept === 'memory' ? IN_MEMORY_NOTE : ''));
    } catch (error) {
      if (error instanceof NoFileChosen) this.setStatus('cancelled', error.message);
      else this.setStatus('failed', error instanceof ExportError ? error.message : `The export failed: ${error.message}`);
    } finally {
      this.running = false;
      this.job = null;
      this.update();
    }
  }

  // Returns the song's tags where the looks use them (the cover, the title), else empty ones.
  async songTags(look) {
    const file = this.songFile();
    if (!file || (this.picture !== COVER && !look.titleFromTags)) return { artist: '', title: '', cover: null };
    return readSongTags(file);
  }

  // Returns the title from the tags, else the song's file name (the demo's title for the demo).
  autoTitle(tags) {
    const file = this.songFile();
    return file ? autoTitle(tags, file.name) : this.page.engine.demoTitle;
  }

  // Returns the background decoded, or null: the chosen picture, or the cover from the tags
  // (none: black). Throws an ExportError for a picture the browser cannot read.
  async pictureBitmap(tags) {
    const picture = this.picture === COVER ? tags.cover : this.picture;
    if (!picture) return null;
    try {
      return await createImageBitmap(picture);
    } catch {
      const name = this.picture === COVER ? 'the song\'s cover' : `"${this.picture.name}"`;
      throw new ExportError(`The browser cannot read ${name} as a picture, so no video was made.`);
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
    $('export-picture').textContent = this.picture === COVER ? 'the song\'s cover' : this.picture?.name ?? 'none';
    $('export-title').disabled = $('export-title-auto').checked;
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
    const bitrate = query.has('bitrate') ? Math.round(Number(query.get('bitrate')) * 1e6) : undefined;
    if (!size || !Number.isInteger(fps) || fps < 1 || fps > 240 || !(bitrate === undefined || bitrate > 0)) {
      this.setStatus('failed', 'The address asks for a size, frame rate or bitrate the export cannot make.');
      return;
    }
    const seconds = query.has('duration') ? Number(query.get('duration')) : Infinity;
    $('export-panel').hidden = false;
    this.start({ kind, ...size, fps, bitrate, ...this.looksFromAddress(query) }, seconds);
  }
}
