// web/serve.mjs - a small static file server for the page, on 127.0.0.1 only.
//   node web/serve.mjs ROOT [--port N] [--mount /PREFIX=DIR]...
//   node web/serve.mjs --check-port N
// Serves ROOT at / (and each DIR under its /PREFIX/) with the types the page needs
// (application/wasm among them, which WebAssembly.instantiateStreaming insists on), answers
// byte ranges as a web server does (a <video> fetches a file's index, then parts of it), and
// prints its address once it listens. Port 0, the default, takes a free port. --check-port
// only tries whether port N can be listened on, so a caller can fail before it builds.
// Exits 2 when the port is in use. Also imported by the tests.
import { createServer } from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
  '.webm': 'video/webm',
  '.mp4': 'video/mp4',
};

// Returns the file a request path names under the mounts, or null when it leaves them.
function resolveFile(mounts, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  for (const [prefix, dir] of mounts) {
    if (!path.startsWith(prefix)) continue;
    const file = normalize(join(dir, path.slice(prefix.length)));
    if (file !== dir && !file.startsWith(dir + sep)) return null;
    return file;
  }
  return null;
}

// Reads a Range header ("bytes=FIRST-LAST", "bytes=FIRST-", "bytes=-SUFFIX") against a file of
// size bytes: { first, last }; null when there is none, or none this server answers (several
// ranges, a malformed one), so the whole file goes out; false when it lies past the end.
export function byteRange(header, size) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(header ?? '');
  if (!match || (match[1] === '' && match[2] === '')) return null;
  if (match[1] !== '' && match[2] !== '' && Number(match[2]) < Number(match[1])) return null;
  const first = match[1] === '' ? Math.max(0, size - Number(match[2])) : Number(match[1]);
  const last = match[1] === '' || match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  return first <= last ? { first, last } : false;
}

// Sends file (of size bytes) whole, or the part the request's Range header asks for.
function sendFile(request, response, file, size) {
  const headers = {
    'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
    'Cache-Control': 'no-cache',
    'Accept-Ranges': 'bytes',
  };
  const range = byteRange(request.headers.range, size);
  if (range === false) {
    response.writeHead(416, { 'Content-Range': `bytes */${size}` });
    response.end();
    return;
  }
  const { first, last } = range ?? { first: 0, last: size - 1 };
  headers['Content-Length'] = last - first + 1;
  if (range) headers['Content-Range'] = `bytes ${first}-${last}/${size}`;
  response.writeHead(range ? 206 : 200, headers);
  if (last < first) response.end(); // an empty file
  else createReadStream(file, { start: first, end: last }).pipe(response);
}

// Starts serving; resolves to { server, url } once it listens.
export function startServer(root, { port = 0, mounts = {} } = {}) {
  // Longest prefix first, so /test/ wins over /.
  const table = [...Object.entries(mounts), ['/', root]]
    .map(([prefix, dir]) => [prefix.endsWith('/') ? prefix : prefix + '/', resolve(dir)])
    .sort((a, b) => b[0].length - a[0].length);
  const server = createServer((request, response) => {
    let file = resolveFile(table, request.url);
    let info;
    try {
      if (file && statSync(file).isDirectory()) file = join(file, 'index.html');
      info = file && statSync(file);
      if (!info || !info.isFile()) throw new Error('not found');
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found\n');
      return;
    }
    sendFile(request, response, file, info.size);
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolvePromise({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// Resolves once port can be listened on 127.0.0.1 (and is let go again); rejects with the
// listening error (EADDRINUSE for a port in use) otherwise.
export function checkPort(port) {
  return new Promise((resolvePromise, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(port, '127.0.0.1', () => probe.close(resolvePromise));
  });
}

function parseArguments(argv) {
  const options = { root: null, port: 0, mounts: {}, check: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--port') options.port = Number(argv[++i]);
    else if (argv[i] === '--check-port') {
      options.check = true;
      options.port = Number(argv[++i]);
    } else if (argv[i] === '--mount') {
      const [prefix, dir] = argv[++i].split('=');
      options.mounts[prefix] = dir;
    } else options.root = argv[i];
  }
  return options;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const options = parseArguments(process.argv.slice(2));
  const validPort = Number.isInteger(options.port) && options.port >= 0 && options.port <= 65535;
  if ((!options.root && !options.check) || !validPort) {
    console.error('usage: node web/serve.mjs ROOT [--port N] [--mount /PREFIX=DIR]... | --check-port N');
    process.exit(1);
  }
  try {
    if (options.check) {
      await checkPort(options.port);
    } else {
      const { url } = await startServer(options.root, options);
      console.error('serve: open this address in a browser (Ctrl-C stops):');
      console.log(url);
    }
  } catch (error) {
    console.error(`serve: 127.0.0.1:${options.port}: ${error.code === 'EADDRINUSE' ? 'port in use' : error.message}`);
    process.exit(2);
  }
}
