// web/export_target.js - where the export worker writes the video file, as the muxer writes it
// (chunks at offsets, a few of them back over earlier bytes to fill in sizes):
//   a file the person chose in the save picker (a FileSystemFileHandle: its writable stream);
//   a file of the origin-private file system (a sync access handle, the page downloads it);
//   memory, where the browser has neither: the file's chunks, at most MEMORY_FILE_LIMIT bytes.
// Each target gives the muxer a WritableStream and ends with finish() or discard().
import { MEMORY_FILE_LIMIT, memoryLimitSentence } from './export_formats.js';

// Thrown when the file outgrows memory; its message is the sentence for the person.
export class TargetFullError extends Error {}

// Returns a stream of the muxer's { data, position } writes into write(data, position).
function streamOf(write) {
  return new WritableStream({ write: ({ data, position }) => write(data, position) });
}

// The file the save picker gave: written through its own writable stream, which the browser
// swaps in for the file only when it is closed, so a discarded export leaves the file as it was.
async function openChosenFile(handle) {
  const writable = await handle.createWritable();
  let bytes = 0;
  return {
    kind: 'chosen',
    stream: streamOf(async (data, position) => {
      await writable.write({ type: 'write', position, data });
      bytes = Math.max(bytes, position + data.byteLength);
    }),
    finish: async () => {
      await writable.close();
      return { bytes };
    },
    discard: () => writable.abort().catch(() => {}),
  };
}

// A file of the origin-private file system, written in place; the page downloads it after.
async function openStorageFile(folderName, fileName) {
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle(folderName, { create: true });
  const handle = await folder.getFileHandle(fileName, { create: true });
  const access = await handle.createSyncAccessHandle();
  access.truncate(0);
  return {
    kind: 'storage',
    stream: streamOf((data, position) => access.write(data, { at: position })),
    finish: async () => {
      access.flush();
      const bytes = access.getSize();
      access.close();
      return { bytes };
    },
    discard: async () => {
      access.close();
      await folder.removeEntry(fileName).catch(() => {});
    },
  };
}

// The file as a list of chunks in order, each write copied (the muxer reuses its buffers);
// a write over earlier bytes is copied into the chunks it covers.
export class MemoryFile {
  constructor(limit) {
    this.limit = limit;
    this.chunks = [];
    this.size = 0;
  }

  write(data, position) {
    const end = position + data.byteLength;
    if (end > this.limit) throw new TargetFullError(memoryLimitSentence(this.limit));
    if (position > this.size) this.append(new Uint8Array(position - this.size));
    if (position < this.size) this.patch(data.subarray(0, Math.min(data.byteLength, this.size - position)), position);
    if (end > this.size) this.append(data.slice(this.size - position));
  }

  append(bytes) {
    this.chunks.push(bytes);
    this.size += bytes.byteLength;
  }

  // Copies bytes over the file from position on (all inside what was written), last chunks first.
  patch(bytes, position) {
    let chunkEnd = this.size;
    for (let i = this.chunks.length - 1; i >= 0 && chunkEnd > position; i--) {
      const chunk = this.chunks[i];
      const chunkStart = chunkEnd - chunk.byteLength;
      const from = Math.max(position, chunkStart), to = Math.min(position + bytes.byteLength, chunkEnd);
      if (from < to) chunk.set(bytes.subarray(from - position, to - position), from - chunkStart);
      chunkEnd = chunkStart;
    }
  }
}

function openMemoryFile(limit, type) {
  const file = new MemoryFile(limit);
  return {
    kind: 'memory',
    stream: streamOf((data, position) => file.write(data, position)),
    finish: async () => ({ bytes: file.size, blob: new Blob(file.chunks, { type }) }),
    discard: async () => (file.chunks = []),
  };
}

// Opens the destination the page chose: { kind: 'chosen', handle }, { kind: 'storage' } (memory
// where this worker has no sync access handles) or { kind: 'memory' }.
export function openTarget(destination, { folder, fileName, type }) {
  if (destination.kind === 'chosen') return openChosenFile(destination.handle);
  const canStore = typeof FileSystemFileHandle !== 'undefined' &&
    typeof FileSystemFileHandle.prototype.createSyncAccessHandle === 'function';
  if (destination.kind === 'storage' && canStore) return openStorageFile(folder, fileName);
  return Promise.resolve(openMemoryFile(MEMORY_FILE_LIMIT, type));
}
