// tests/web/harness.mjs - the page served from 127.0.0.1 and the system's chromium driving it.
// Chromium is the binary named by $CHROMIUM, else the first of chromium, chromium-browser on
// PATH; puppeteer-core only drives it (it never downloads a browser). Every page opened here
// refuses requests that leave the server's origin and records them, so that a test can fail
// on them; page errors are recorded too.
import { mkdtempSync, rmSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { startServer } from '../../web/serve.mjs';

export const TOP = resolve(fileURLToPath(import.meta.url), '../../..');
export const BUILD = join(TOP, 'build/web');

// Returns the chromium to run; throws when there is none.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = join(dir, name);
      try {
        accessSync(file, constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium not found on PATH (set CHROMIUM or run scripts/install-deps)');
}

// Starts the server and a headless chromium; returns { url, browser, close }.
export async function startBrowser({ extraArgs = [] } = {}) {
  const { server, url } = await startServer(join(BUILD, 'site'), {
    mounts: { '/test': join(BUILD, 'test') },
  });
  const profile = mkdtempSync(join(tmpdir(), 'vorbel-chromium-'));
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    ...extraArgs,
  ];
  // Chromium's sandbox refuses to run as root; as anyone else it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: profile,
    args,
  });
  const close = async () => {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { url, browser, close };
}

// Opens a page that records requests to other origins (and refuses them) and page errors.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  const origin = new URL(url).origin;
  page.foreignRequests = [];
  page.errors = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const target = request.url();
    if (target.startsWith('data:') || target.startsWith('blob:') || new URL(target).origin === origin) {
      request.continue();
      return;
    }
    page.foreignRequests.push(target);
    request.abort();
  });
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  return page;
}
