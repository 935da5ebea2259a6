// Shared pieces of the browser and window tests: where the built programs are, a fresh
// HOME, child programs that are always stopped, free ports, and HTTP with a timeout.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const BUILD = path.resolve(process.env.MIRROWVALE_BUILD || path.join(ROOT, 'build'));
export const PROGRAMS = {
  app: path.join(BUILD, 'src', 'app', 'mirrowvale'),
  host: path.join(BUILD, 'tests', 'host', 'mirrowvale-test-host'),
  closeWindow: path.join(BUILD, 'tests', 'e2e', 'x11-close-window'),
  screenshot: path.join(BUILD, 'tests', 'e2e', 'x11-screenshot'),
};
const SCREENSHOTS = path.join(BUILD, 'screenshots');

export function freshHome(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-e2e-'));
  // A program that is still ending may write a last file while the folder goes. A folder
  // left behind must not fail the test's later hooks, which stop its programs.
  t.after(() => {
    try {
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch (error) {
      console.warn(`left ${home} behind: ${error.message}`);
    }
  });
  return home;
}

// The environment of a program that keeps its data under `home`.
export function homeEnv(home) {
  const env = Object.assign({}, process.env, { HOME: home });
  delete env.XDG_DATA_HOME;
  return env;
}

export function libraryFile(home) {
  return path.join(home, '.local', 'share', 'Mirrowvale', 'mirrowvale-library.json');
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Starts a program; with a test context it is stopped when the test ends, whatever
// happened, otherwise the caller stops it with `stop()`. `cwd` is its working folder.
export function startProgram(t, file, args, env, cwd = undefined) {
  const child = spawn(file, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (chunk) => { child.stderrText += chunk; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await child.exited;
    }
  };
  if (t) t.after(child.stop);
  return child;
}

// `cwd` is the host's working folder, where it looks for add-ons such as Image Studio.
export async function startTestHost(t, home, env = {}, cwd = undefined) {
  const host = startProgram(t, PROGRAMS.host, ['--port', '0'], Object.assign(homeEnv(home), env), cwd);
  const lines = readline.createInterface({ input: host.stdout });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the test host printed nothing')), 10000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line); });
  });
  const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(first);
  if (!match) throw new Error('unexpected first line: ' + first);
  return { url: match[1], process: host };
}

export async function request(url, options = {}, timeoutMs = 20000) {
  const response = await fetch(url, Object.assign({ signal: AbortSignal.timeout(timeoutMs) }, options));
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

export async function waitFor(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const STANDIN_ENGINE = path.join(BUILD, 'tests', 'standins', 'llama-server', 'llama-server-standin');

// Copies `program` into the folder `bin` as an installation holds it, the app with its web
// process extension beside it; returns the copy's path.
export function installProgram(program, bin) {
  const copy = path.join(bin, path.basename(program));
  fs.mkdirSync(bin, { recursive: true });
  fs.copyFileSync(program, copy);
  fs.chmodSync(copy, 0o755);
  const extensions = path.join(path.dirname(program), 'web-extensions');
  if (fs.existsSync(extensions)) fs.cpSync(extensions, path.join(bin, 'web-extensions'), { recursive: true });
  return copy;
}

// Copies `program` into `home`/bin with the engine stand-in as its engine and an empty
// model file in place, as an installation would hold them; returns the copy's path.
export function installWithEngine(home, program) {
  const bin = path.join(home, 'bin');
  fs.mkdirSync(path.join(bin, 'resources', 'engine'), { recursive: true });
  fs.mkdirSync(path.join(bin, 'resources', 'models'), { recursive: true });
  const copy = installProgram(program, bin);
  fs.copyFileSync(STANDIN_ENGINE, path.join(bin, 'resources', 'engine', 'llama-server'));
  fs.chmodSync(path.join(bin, 'resources', 'engine', 'llama-server'), 0o755);
  fs.writeFileSync(path.join(bin, 'resources', 'models', 'Qwen3-14B-Q4_K_M.gguf'), '');
  return copy;
}

// The test host, installed with the engine stand-in; `env` adds the stand-in's settings.
// The host's engine gets a free port of its own rather than the product's 8080, so suites
// with engines can run side by side.
export async function startHostWithEngine(t, home, env = {}) {
  const engine = { MIRROWVALE_TEST_ENGINE_PORT: String(await freePort()) };
  const host = startProgram(t, installWithEngine(home, PROGRAMS.host), ['--port', '0'], Object.assign(homeEnv(home), engine, env));
  const first = await new Promise((resolve) => readline.createInterface({ input: host.stdout }).once('line', resolve));
  return first.replace('listening on ', '');
}

// Debian's Chromium, headless. The suites share one per file (suite-browser.js).
export const CHROMIUM_LAUNCH = {
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
};

// A browser of its own, closed when the test ends.
export async function launchChromium(t) {
  const browser = await chromium.launch(CHROMIUM_LAUNCH);
  t.after(() => browser.close());
  return browser;
}

// Where a screenshot of that name is kept, under build/screenshots/.
export function screenshotFile(name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  return path.join(SCREENSHOTS, name);
}

export function saveScreenshot(name, png) {
  const file = screenshotFile(name);
  fs.writeFileSync(file, png);
  return file;
}

// PNG width and height from its header.
export function pngSize(png) {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// One PNG chunk: length, type, data and the checksum over type and data.
export function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// The signature and header chunk of a width x height RGB PNG, and its pixel rows.
export function pngStart(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pngChunk('IHDR', header)]);
}

export function pngEnd(width, height, pixel) {
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) rows.set(pixel(x, y), y * (1 + width * 3) + 1 + x * 3);
  }
  return Buffer.concat([pngChunk('IDAT', zlib.deflateSync(rows)), pngChunk('IEND', Buffer.alloc(0))]);
}

// A small real PNG painted by `pixel(x, y)` → [r, g, b].
export function pngImage(width, height, pixel) {
  return Buffer.concat([pngStart(width, height), pngEnd(width, height, pixel)]);
}
