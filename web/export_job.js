// web/export_job.js - one export of a song to a video file, seen from the page: chooses where
// the file goes (the save picker where the browser has one and the person pressed Export, else
// the origin-private file system and then a download, else memory and a download), decodes the
// song (decodeAudioData, at the analysis's 44.1 kHz), hands its channels to a new export
// worker (web/export_worker.js), follows its progress, cancels it, and offers the finished
// file for download. A job owns its worker, which goes when the job ends, and with it the
// worker's copy of the module and its encoders.
import { download } from './capture.js';
import { EXPORT_FOLDER, KINDS, MEMORY_FILE_LIMIT, expectedBytesOf, memoryLimitSentence } from './export_formats.js';

const ANALYSIS_RATE = 44100; // the module's analysis reads 44.1 kHz samples

// Errors a caller shows as they are: a sentence for the person at the page.
export class ExportError extends Error {}

// Returns whether this browser can export offline, or the sentence saying why not.
export function exportSupport() {
  const missing = ['VideoEncoder', 'AudioEncoder', 'VideoFrame', 'OffscreenCanvas']
    .filter((name) => typeof globalThis[name] === 'undefined');
  if (missing.length > 0) {
    return `This browser lacks WebCodecs (${missing.join(', ')}), so it cannot make a video ` +
      'file here; Record still records the page as it plays.';
  }
  return '';
}

// Thrown when the person closed the save picker without choosing a file.
export class NoFileChosen extends Error {}

// Asks where to save the file, in the save picker where the browser has one (only while the
// press of Export still counts as the person's: the picker needs it); returns the destination
// the worker writes to: { kind: 'chosen', handle }, { kind: 'storage' } or { kind: 'memory' }.
export async function chooseDestination(fileName, kind, { ask }) {
  if (ask && typeof window.showSaveFilePicker === 'function') {
    const { extension, type } = KINDS[kind];
    try {
      const handle = await window.showSaveFilePicker({
        suggestedName: fileName, id: 'vorbel-export',
        types: [{ description: `${extension} video`, accept: { [type]: [`.${extension}`] } }],
      });
      return { kind: 'chosen', handle };
    } catch (error) {
      if (error.name === 'AbortError') throw new NoFileChosen('No file was chosen, so no video was made.');
      // Refused (no user activation, a policy): the other destinations still work.
    }
  }
  return { kind: navigator.storage?.getDirectory ? 'storage' : 'memory' };
}

// Throws an ExportError when a video of the song's length would not fit where it goes.
export function checkDestinationRoom(destination, look, seconds) {
  if (destination.kind !== 'memory') return;
  if (expectedBytesOf(look, seconds) > MEMORY_FILE_LIMIT) throw new ExportError(memoryLimitSentence());
}

// Decodes a file's sound into two channels at 44.1 kHz; throws an ExportError when the
// browser cannot decode it.
export async function decodeSong(file) {
  const bytes = await file.arrayBuffer();
  let buffer;
  try {
    buffer = await new OfflineAudioContext(2, 1, ANALYSIS_RATE).decodeAudioData(bytes);
  } catch {
    throw new ExportError(`The browser cannot decode "${file.name}", so no video was made.`);
  }
  // Copies, as the worker takes them over: a mono song gives both channels the same samples.
  const left = buffer.getChannelData(0).slice();
  const right = buffer.getChannelData(Math.min(1, buffer.numberOfChannels - 1)).slice();
  return { left, right, rate: buffer.sampleRate };
}

// Returns the demo tune's channels (the engine's 16-bit samples as floats).
export function demoSong(engine, seconds = Infinity) {
  const { rate, pcm } = engine.synthesizeDemo();
  const pairs = Math.min(pcm.length / 2, Math.round(seconds * rate));
  const left = new Float32Array(pairs), right = new Float32Array(pairs);
  for (let i = 0; i < pairs; i++) {
    left[i] = pcm[i * 2] / 32768;
    right[i] = pcm[i * 2 + 1] / 32768;
  }
  return { left, right, rate };
}

// Cuts a song to its first `seconds`.
export function cutSong(song, seconds) {
  if (!Number.isFinite(seconds)) return song;
  const pairs = Math.min(song.left.length, Math.round(seconds * song.rate));
  return { ...song, left: song.left.slice(0, pairs), right: song.right.slice(0, pairs) };
}

// Returns the file name of an export: the song's name with the kind's extension.
export function exportFileName(songName, kind) {
  const base = songName.replace(/\.[^.]*$/, '').replace(/[\\/:*?"<>|]/g, '_') || 'vorbel';
  return `${base}.${KINDS[kind].extension}`;
}

// Removes what earlier exports left in the export folder.
async function clearExportFolder() {
  if (!navigator.storage?.getDirectory) return null;
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle(EXPORT_FOLDER, { create: true });
  for await (const name of folder.keys()) await folder.removeEntry(name).catch(() => {});
  return folder;
}

// Lists the files in the export folder (for the tests: a cancelled export leaves none).
export async function listExportFolder() {
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle(EXPORT_FOLDER, { create: true });
  const names = [];
  for await (const name of folder.keys()) names.push(name);
  return names;
}

export class ExportJob {
  // look: { kind, width, height, fps, trails, profileText, variant, picture (an ImageBitmap,
  // handed over), dim, title }; song: channels at rate; destination: chooseDestination's.
  constructor(song, look, fileName, destination) {
    this.song = song;
    this.look = look;
    this.fileName = fileName;
    this.destination = destination;
    this.worker = null;
    this.onprogress = () => {};
  }

  // Runs the export; resolves with the worker's closing message (done or cancelled), rejects
  // with an ExportError when it failed.
  async run() {
    const folder = this.destination.kind === 'storage' ? await clearExportFolder() : null;
    const { left, right, rate } = this.song;
    this.worker = new Worker(new URL('./export_worker.js', import.meta.url), { type: 'module' });
    const ended = new Promise((resolve, reject) => {
      this.worker.onmessage = ({ data }) => {
        if (data.type === 'progress') this.onprogress(data);
        else if (data.type === 'failed') reject(new ExportError(`The export failed: ${data.message}`));
        else resolve(data);
      };
      this.worker.onerror = (event) => reject(new ExportError(`The export failed: ${event.message}`));
    });
    const transfer = [left.buffer, right.buffer];
    if (this.look.picture) transfer.push(this.look.picture);
    this.worker.postMessage(
      { type: 'start', ...this.look, left, right, rate, fileName: this.fileName, destination: this.destination },
      transfer);
    this.song = null; // the channels now belong to the worker
    try {
      const result = await ended;
      if (result.type === 'done' && result.kept === 'storage') {
        download(await (await folder.getFileHandle(this.fileName)).getFile(), this.fileName);
      } else if (result.type === 'done' && result.kept === 'memory') {
        download(result.blob, this.fileName);
      }
      return result;
    } finally {
      this.worker.terminate();
    }
  }

  // Stops the export at the next frame; run() then resolves with cancelled.
  cancel() {
    this.worker?.postMessage({ type: 'cancel' });
  }
}
