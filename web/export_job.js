// web/export_job.js - one export of a song to a video file, seen from the page: decodes the
// song (decodeAudioData, at the analysis's 44.1 kHz), hands its channels to a new export
// worker (web/export_worker.js), follows its progress, cancels it, and offers the finished
// file of the origin-private file system for download. A job owns its worker, which goes
// when the job ends, and with it the worker's copy of the module and its encoders.
import { download } from './capture.js';
import { EXPORT_FOLDER, KINDS } from './export_formats.js';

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
  if (!navigator.storage?.getDirectory) {
    return 'This browser has no origin-private file system to write the video into; Record still works.';
  }
  return '';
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
  // handed over), dim, title }; song: channels at rate.
  constructor(song, look, fileName) {
    this.song = song;
    this.look = look;
    this.fileName = fileName;
    this.worker = null;
    this.onprogress = () => {};
  }

  // Runs the export; resolves with the worker's closing message (done or cancelled), rejects
  // with an ExportError when it failed.
  async run() {
    const folder = await clearExportFolder();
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
      { type: 'start', ...this.look, left, right, rate, fileName: this.fileName }, transfer);
    this.song = null; // the channels now belong to the worker
    try {
      const result = await ended;
      if (result.type === 'done') {
        const file = await (await folder.getFileHandle(this.fileName)).getFile();
        download(file, this.fileName);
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
