// tests/web/export_target.test.mjs - the export's in-memory file, where the browser has no file
// system to stream into: the muxer's writes (appends, writes back over earlier bytes across
// chunk edges, a write past the end) give the bytes a file would hold, and a write past the
// limit fails with the sentence the page shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MemoryFile, TargetFullError } from '../../web/export_target.js';
import { memoryLimitSentence } from '../../web/export_formats.js';

// Applies writes [position, bytes] to a plain array, the file they describe.
function expectedFile(writes) {
  const file = [];
  for (const [position, bytes] of writes) {
    while (file.length < position) file.push(0);
    bytes.forEach((byte, i) => (file[position + i] = byte));
  }
  return file;
}

test('the in-memory file holds what the writes describe', async () => {
  const cases = [
    { name: 'appends', writes: [[0, [1, 2, 3]], [3, [4, 5]], [5, [6]]] },
    { name: 'a size filled in at the start', writes: [[0, [0, 0, 0, 0]], [4, [9, 9]], [0, [7, 7, 7, 7]]] },
    { name: 'over three chunks', writes: [[0, [1, 2]], [2, [3, 4]], [4, [5, 6]], [1, [8, 8, 8, 8]]] },
    { name: 'over the end and beyond', writes: [[0, [1, 2, 3]], [2, [7, 7, 7, 7]]] },
    { name: 'past the end', writes: [[0, [1]], [4, [2, 3]]] },
  ];
  for (const { name, writes } of cases) {
    const file = new MemoryFile(1024);
    for (const [position, bytes] of writes) file.write(new Uint8Array(bytes), position);
    const blob = new Blob(file.chunks);
    assert.deepEqual([...new Uint8Array(await blob.arrayBuffer())], expectedFile(writes), name);
    assert.equal(file.size, blob.size, name);
  }
});

test('a write kept after the muxer reuses its buffer', async () => {
  const file = new MemoryFile(1024);
  const buffer = new Uint8Array([1, 2, 3]);
  file.write(buffer, 0);
  buffer.fill(0);
  assert.deepEqual([...new Uint8Array(await new Blob(file.chunks).arrayBuffer())], [1, 2, 3]);
});

test('a write past the limit fails with the sentence saying why', () => {
  const file = new MemoryFile(8);
  file.write(new Uint8Array(8), 0);
  assert.throws(() => file.write(new Uint8Array(1), 8),
    (error) => error instanceof TargetFullError && error.message === memoryLimitSentence(8));
  assert.equal(file.size, 8);
});

test('a song too long for memory is refused before it starts, only where memory is the destination', async () => {
  const { ExportError, checkDestinationRoom } = await import('../../web/export_job.js');
  const look = { kind: 'webm', width: 1920, height: 1080, fps: 60 };
  const tenMinutes = 600;
  assert.throws(() => checkDestinationRoom({ kind: 'memory' }, look, tenMinutes),
    (error) => error instanceof ExportError && error.message === memoryLimitSentence());
  assert.doesNotThrow(() => checkDestinationRoom({ kind: 'memory' }, look, 30));
  for (const kind of ['storage', 'chosen']) assert.doesNotThrow(() => checkDestinationRoom({ kind }, look, tenMinutes));
});
