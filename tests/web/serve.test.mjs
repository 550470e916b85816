// tests/web/serve.test.mjs - serving the page as scripts/run web does: a port in use is
// refused before anything is built, the address is printed only once the server listens, so a
// browser sent to it at once gets the page, and byte ranges are answered as a player asks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from '../../web/serve.mjs';
import { BUILD, TOP } from './harness.mjs';

// Runs a program from the top folder; resolves to { code, stdout, stderr } when it exits.
async function run(program, args) {
  const child = spawn(program, args, { cwd: TOP, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const [code] = await once(child, 'exit');
  return { code, stdout, stderr };
}

// Holds a port on 127.0.0.1 as another program would; resolves to { port, release }.
async function holdPort() {
  const holder = createServer();
  holder.listen(0, '127.0.0.1');
  await once(holder, 'listening');
  return { port: holder.address().port, release: () => holder.close() };
}

test('scripts/run web refuses a port in use before it builds', async () => {
  const { port, release } = await holdPort();
  try {
    const { code, stdout, stderr } = await run('scripts/run', ['web', String(port)]);
    assert.equal(code, 2, stderr);
    assert.match(stderr, new RegExp(`127\\.0\\.0\\.1:${port}: port in use`));
    assert.doesNotMatch(stderr, /build-web/, 'it built before it found the port taken');
    assert.equal(stdout, '', 'an address was printed for a server that does not run');
  } finally {
    release();
  }
});

test('scripts/run web refuses a port that is no port', async () => {
  for (const port of ['http', '0', '65536']) {
    const { code, stderr } = await run('scripts/run', ['web', port]);
    assert.equal(code, 1, `port ${port}: ${stderr}`);
    assert.match(stderr, /^usage: /m);
  }
});

test('the server prints its address once it listens, and the page is there at once', async () => {
  const server = spawn('node', ['web/serve.mjs', join(BUILD, 'site'), '--port', '0'], {
    cwd: TOP,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  try {
    const [chunk] = await once(server.stdout, 'data');
    const address = chunk.toString().trim();
    assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    // No retry: the first request after the address appeared must be answered.
    const response = await fetch(address);
    assert.equal(response.status, 200);
    assert.match(await response.text(), /<title>vorbel<\/title>/);
  } finally {
    server.kill();
  }
});

test('the server answers the byte ranges a player asks for', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vorbel-serve-'));
  const bytes = Buffer.from('0123456789');
  writeFileSync(join(dir, 'clip.webm'), bytes);
  const { server, url } = await startServer(dir);
  // [Range header, status, body, Content-Range]
  const cases = [
    [undefined, 200, '0123456789', null],
    ['bytes=0-3', 206, '0123', 'bytes 0-3/10'],
    ['bytes=5-', 206, '56789', 'bytes 5-9/10'],
    ['bytes=-3', 206, '789', 'bytes 7-9/10'],
    ['bytes=-30', 206, '0123456789', 'bytes 0-9/10'],
    ['bytes=8-100', 206, '89', 'bytes 8-9/10'],
    ['bytes=10-', 416, '', 'bytes */10'],
    ['bytes=4-2', 200, '0123456789', null], // malformed: ignored
    ['bytes=0-1,4-5', 200, '0123456789', null], // several ranges: the whole file
  ];
  try {
    for (const [range, status, body, contentRange] of cases) {
      const response = await fetch(`${url}clip.webm`, { headers: range ? { Range: range } : {} });
      const what = `Range ${range}`;
      assert.equal(response.status, status, what);
      assert.equal(await response.text(), body, what);
      assert.equal(response.headers.get('content-range'), contentRange, what);
      if (status !== 416) {
        assert.equal(response.headers.get('content-type'), 'video/webm', what);
        assert.equal(response.headers.get('accept-ranges'), 'bytes', what);
        assert.equal(Number(response.headers.get('content-length')), body.length, what);
      }
    }
  } finally {
    server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
