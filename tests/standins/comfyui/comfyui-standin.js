// comfyui-standin: a small fake of the ComfyUI image server for tests. The app launches it
// as the add-on's Python interpreter (through the launcher that install-standin.js writes)
// and talks HTTP and WebSocket to it, so the real runtime start, queue clearing,
// submission, polling and output reading all run against it. Test-only; never installed.
//
// Command line (what the app passes to the interpreter):
//   -s MAIN_PY --windows-standalone-build --disable-auto-launch --input-directory DIR
//   --output-directory DIR --listen HOST --port PORT [--enable-cors-header [ORIGIN]]
// Leading one-dash options (-s) belong to the interpreter and are ignored. MAIN_PY must
// exist, else the program ends with code 2 like the interpreter. An unknown option, a
// missing value or a port that is not a number ends it with code 2 (after the start was
// recorded). --listen takes one host, a name (every address it resolves to is served) or
// a comma-separated list. Without --enable-cors-header every request, the socket's too,
// meets ComfyUI's own guard against other web pages (origin-check.js): 403 for a
// browser's cross-site request or an Origin of another host than Host. With the flag the
// guard is off, as in the real server, and answers carry CORS headers naming the flag's
// origin ("*" without a value).
//
// Endpoints (JSON answers unless said otherwise):
//   POST /interrupt     200, empty body; with {"prompt_id": ID} only that job. The running
//                       job stops before its next node or sampler step.
//   POST /queue         200, empty body; {"clear": true} drops every waiting job (never the
//                       running one), {"delete": [ID, ...]} drops those waiting jobs.
//   GET  /queue         {"queue_running": [...], "queue_pending": [...]}; an entry is
//                       [number, prompt_id, workflow, {"client_id": ...}, [output node ids]]
//   POST /prompt        {"client_id", "prompt"} → 200 {"prompt_id", "number", "node_errors": {}}
//                       or 400 {"error": {type, message, details, extra_info}, "node_errors":
//                       {id: {errors, dependent_outputs, class_type}}}. Refused: no prompt
//                       object; a node without class_type; no SaveImage node; a LoadImage
//                       whose file is not in the input folder (details "" and "Invalid image
//                       file: NAME" in that node's errors); EmptyLatentImage width or height
//                       outside 16-16384; KSampler steps < 1, cfg outside 0-100, denoise
//                       outside 0-1, an unknown sampler_name or scheduler; a missing input of
//                       those classes. Every node is checked and run, in link order.
//   GET  /history/ID    {} until the job has ended, then {ID: {prompt, outputs, status:
//                       {status_str, completed, messages}, meta}}. A failed job's messages
//                       hold ["execution_error", {node_id, node_type, exception_message
//                       (ending with a line break), exception_type, ...}]; an interrupted
//                       one holds "execution_interrupted" instead. GET /history lists all.
//   GET  /ws?clientId=C WebSocket, under the same guard. The socket first gets a status
//                       frame with "sid": C.
//                       "status" frames go to every socket; everything else about a job
//                       ("execution_start", "execution_cached", "executing", "progress",
//                       "executed", "execution_success" / "execution_error" /
//                       "execution_interrupted") only to the latest socket of the job's
//                       client_id, and {"type": "executing", "data": {"node": null}} last,
//                       after the history entry is written.
// Each SaveImage node writes one real PNG (64 x 64 by default, a colour of its own per
// job and node) named PREFIX_00001_.png into the output folder, the counter continuing
// past the files of that prefix already there; a prefix "a/b" writes b_00001_.png into
// the subfolder a. A LoadImage file that is not an image fails the job in that node.
//
// Environment, read once at start:
//   MIRROWVALE_COMFY_LOG=FILE            append one JSON line per event to FILE:
//       {"event":"start","pid":N,"argv":[...],"cwd":"..."}   argv as the interpreter got it
//       {"event":"listening","pid":N,"port":N}
//       {"event":"request","pid":N,"method":"POST","path":"/prompt","body":"..."} raw body
//       {"event":"request_refused","pid":N,"method":"POST","path":"/prompt","origin":"..."}
//       {"event":"socket_opened"|"socket_refused"|"socket_closed", ...}
//       {"event":"job_done","pid":N,"prompt_id":ID,"status":"success"|"error","outputs":{}}
//       {"event":"exit","pid":N,"signal":"SIGTERM"}          on SIGTERM / SIGINT
//   MIRROWVALE_COMFY_PROMPT_FILE=FILE    write the raw body of every accepted or refused
//                                        POST /prompt to FILE (the last one stays); it
//                                        keeps 64-bit seeds exact, which the parsed copies
//                                        in /queue and /history do not
//   MIRROWVALE_COMFY_START_DELAY_MS=N    listen only N ms after start
//   MIRROWVALE_COMFY_NEVER_LISTEN=1      run without ever listening
//   MIRROWVALE_COMFY_STEP_MS=N           duration of one KSampler step (default 20)
//   MIRROWVALE_COMFY_HOLD=FILE           a running job holds before its first KSampler step
//                                        until FILE exists, as a long generation would, so a
//                                        test does what it must while the job runs and then
//                                        releases it by writing FILE (at most 10 minutes; an
//                                        interrupt still ends the job). Logged as
//                                        {"event":"held","pid":N,"prompt_id":ID} when it begins
//   MIRROWVALE_COMFY_PENDING_MS=N        a job waits N ms in the pending list before it runs
//   MIRROWVALE_COMFY_FOREIGN_JOBS=R,P    R running and P pending jobs of another client that
//                                        never run and that neither an interrupt nor a
//                                        clear removes; while any is listed, jobs of the
//                                        app stay pending behind them
//   MIRROWVALE_COMFY_FOREIGN_FROM=WHEN   when they appear: "start" (default); "after_clear",
//                                        right after the first GET /queue that follows a
//                                        clear has been answered; "after_prompt", when the
//                                        first job is accepted (ahead of it)
//   MIRROWVALE_COMFY_FOREIGN_MS=N        they go away N ms after they appeared (default never)
//   MIRROWVALE_COMFY_FAIL=KIND           every job ends with status "error", with an
//                                        "execution_error" message (KIND "execution_error")
//                                        or as if interrupted, without one ("interrupted")
//   MIRROWVALE_COMFY_FAIL_NODE_TYPE=C    the failure strikes in the first node of class C
//                                        (default KSampler; after its sampler steps), or in
//                                        the last node when no node has that class
//   MIRROWVALE_COMFY_FAIL_TYPE=T         exception_type (default "RuntimeError")
//   MIRROWVALE_COMFY_FAIL_MESSAGE=TEXT   exception_message without its final line break
//                                        (default "stand-in failure"); set but empty leaves
//                                        exception_message out
//   MIRROWVALE_COMFY_VANISH=1            accept jobs with an id but never queue or record them
//   MIRROWVALE_COMFY_NO_OUTPUTS=1        history entries have no "outputs" member
//   MIRROWVALE_COMFY_MISSING_FILES=IDS   name but do not write the files of these SaveImage
//                                        node ids (comma-separated), or of all with "all"
//   MIRROWVALE_COMFY_SUBFOLDER=DIR       write outputs below DIR of the output folder and
//                                        name DIR as their subfolder (taken as given, ".."
//                                        included); several SaveImage nodes give outputs
//                                        under several node ids
//   MIRROWVALE_COMFY_HISTORY_500_AT=N    the Nth GET /history/ID (from 1) answers 500 with a
//                                        plain-text body
//   MIRROWVALE_COMFY_PROMPT_ID=FORM      "number": /prompt answers "prompt_id" as a number;
//                                        "missing": without "prompt_id"
//   MIRROWVALE_COMFY_IMAGE_SIZE=WxH      size of the written PNGs (default 64x64)
//   MIRROWVALE_COMFY_IMAGE_NOISE=1       random pixels, so a PNG is as large as a photograph
//   MIRROWVALE_COMFY_PREVIEWS=1          send a binary preview frame after every sampler step
//   MIRROWVALE_COMFY_SOCKET=MODE         the /ws socket fails: "refuse" answers every upgrade
//                                        with 403 (socket_refused), "silent" never answers it
//                                        (socket_unanswered), "hang_up" ends the connection
//                                        right after the status frame (socket_hung_up)
//
// SIGTERM and SIGINT end the program with code 0 at once.

import dns from 'node:dns/promises';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createJobs } from './jobs.js';
import { refusedByOrigin } from './origin-check.js';
import { createSocketHub } from './websocket.js';
import { checkPromptBody } from './workflow.js';

const env = process.env;
const number = (name, fallback = 0) => (env[name] ? Number(env[name]) : fallback);

function readSettings() {
  const [running = 0, pending = 0] = (env.MIRROWVALE_COMFY_FOREIGN_JOBS ?? '').split(',').map(Number);
  const [width, height] = (env.MIRROWVALE_COMFY_IMAGE_SIZE ?? '64x64').split('x').map(Number);
  const missing = env.MIRROWVALE_COMFY_MISSING_FILES;
  return {
    logFile: env.MIRROWVALE_COMFY_LOG ?? '',
    promptFile: env.MIRROWVALE_COMFY_PROMPT_FILE ?? '',
    startDelayMs: number('MIRROWVALE_COMFY_START_DELAY_MS'),
    neverListen: env.MIRROWVALE_COMFY_NEVER_LISTEN === '1',
    stepMs: number('MIRROWVALE_COMFY_STEP_MS', 20),
    holdFile: env.MIRROWVALE_COMFY_HOLD ?? '',
    pendingMs: number('MIRROWVALE_COMFY_PENDING_MS'),
    foreign: { running: running || 0, pending: pending || 0 },
    foreignFrom: env.MIRROWVALE_COMFY_FOREIGN_JOBS ? (env.MIRROWVALE_COMFY_FOREIGN_FROM ?? 'start') : 'never',
    foreignMs: number('MIRROWVALE_COMFY_FOREIGN_MS'),
    fail: env.MIRROWVALE_COMFY_FAIL || null,
    failNodeType: env.MIRROWVALE_COMFY_FAIL_NODE_TYPE || 'KSampler',
    failType: env.MIRROWVALE_COMFY_FAIL_TYPE || 'RuntimeError',
    failMessage: env.MIRROWVALE_COMFY_FAIL_MESSAGE === '' ? null : (env.MIRROWVALE_COMFY_FAIL_MESSAGE ?? 'stand-in failure'),
    vanish: env.MIRROWVALE_COMFY_VANISH === '1',
    noOutputs: env.MIRROWVALE_COMFY_NO_OUTPUTS === '1',
    missingFiles: missing === 'all' ? 'all' : missing ? new Set(missing.split(',')) : null,
    subfolder: env.MIRROWVALE_COMFY_SUBFOLDER ?? '',
    history500At: number('MIRROWVALE_COMFY_HISTORY_500_AT'),
    promptIdForm: env.MIRROWVALE_COMFY_PROMPT_ID ?? 'string',
    imageSize: { width: width || 64, height: height || 64 },
    imageNoise: env.MIRROWVALE_COMFY_IMAGE_NOISE === '1',
    previews: env.MIRROWVALE_COMFY_PREVIEWS === '1',
    socketMode: env.MIRROWVALE_COMFY_SOCKET ?? '',
  };
}

const settings = readSettings();

// One append per line, so lines of several stand-ins sharing a log never interleave.
function log(event) {
  if (settings.logFile) fs.appendFileSync(settings.logFile, JSON.stringify(Object.assign({ event: event.event, pid: process.pid }, event)) + '\n');
}

function usageError(message) {
  process.stderr.write('usage: main.py [-h] [--listen [IP]] [--port PORT] [--enable-cors-header [ORIGIN]] '
    + '[--input-directory INPUT_DIRECTORY] [--output-directory OUTPUT_DIRECTORY] [--windows-standalone-build] '
    + `[--disable-auto-launch]\nmain.py: error: ${message}\n`);
  process.exit(2);
}

const FLAGS = new Set(['--windows-standalone-build', '--disable-auto-launch']);
const VALUES = { '--input-directory': 'inputDir', '--output-directory': 'outputDir', '--listen': 'listen', '--port': 'port' };

// The interpreter's own options, then the script, then the server's options.
function parseArguments(argv) {
  let i = 0;
  while (i < argv.length && /^-[A-Za-z]+$/.test(argv[i])) i += 1;
  const script = argv[i];
  if (script === undefined || !fs.existsSync(script)) {
    process.stderr.write(`python: can't open file '${script ?? ''}': [Errno 2] No such file or directory\n`);
    process.exit(2);
  }
  const options = { main: path.resolve(script), listen: '127.0.0.1', port: 8188, corsOrigin: null };
  const unknown = [];
  for (i += 1; i < argv.length; i += 1) {
    const [flag, inline] = argv[i].startsWith('--') && argv[i].includes('=') ? argv[i].split(/=(.*)/s) : [argv[i], undefined];
    if (FLAGS.has(flag)) continue;
    if (flag === '--enable-cors-header') {
      const next = argv[i + 1];
      options.corsOrigin = inline ?? (next !== undefined && !next.startsWith('-') ? argv[++i] : '*');
      continue;
    }
    if (!(flag in VALUES)) { unknown.push(argv[i]); continue; }
    const value = inline ?? argv[++i];
    if (value === undefined) usageError(`argument ${flag}: expected one argument`);
    if (flag === '--port' && !/^-?\d+$/.test(value)) usageError(`argument --port: invalid int value: '${value}'`);
    options[VALUES[flag]] = flag === '--port' ? Number(value) : value;
  }
  if (unknown.length) usageError(`unrecognized arguments: ${unknown.join(' ')}`);
  const comfyRoot = path.dirname(options.main);
  options.inputDir = path.resolve(options.inputDir ?? path.join(comfyRoot, 'input'));
  options.outputDir = path.resolve(options.outputDir ?? path.join(comfyRoot, 'output'));
  return options;
}

// Every answer carries its length, so an empty body is truly empty, as the real server
// sends it, rather than a chunked stream that holds nothing.
function answer(response, status, body, corsOrigin) {
  const headers = corsOrigin === null ? {} : {
    'Access-Control-Allow-Origin': corsOrigin,
    'Access-Control-Allow-Methods': 'POST, GET, DELETE, PUT, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type, Authorization',
  };
  let bytes = Buffer.alloc(0);
  if (typeof body === 'string') {
    headers['Content-Type'] = 'text/plain; charset=utf-8';
    bytes = Buffer.from(body);
  } else if (body !== undefined) {
    headers['Content-Type'] = 'application/json; charset=utf-8';
    bytes = Buffer.from(JSON.stringify(body));
  }
  headers['Content-Length'] = bytes.length;
  response.writeHead(status, headers).end(bytes);
}

function parseJson(text) {
  try {
    return { value: JSON.parse(text) };
  } catch (error) {
    return { error: error.message };
  }
}

function createRoutes(options, jobs) {
  let historyReads = 0;
  return (method, pathname, text) => {
    const body = text ? parseJson(text) : { value: {} };
    if (method === 'OPTIONS') return [200];
    if (method === 'POST' && ['/interrupt', '/queue', '/prompt'].includes(pathname) && body.error) {
      return [400, `400: Bad Request\n\n${body.error}`];
    }
    if (method === 'POST' && pathname === '/interrupt') {
      jobs.interrupt(body.value?.prompt_id);
      return [200];
    }
    if (method === 'POST' && pathname === '/queue') {
      if (body.value?.clear === true) jobs.clear();
      if (Array.isArray(body.value?.delete)) jobs.remove(body.value.delete);
      return [200];
    }
    if (method === 'GET' && pathname === '/queue') return [200, jobs.queue()];
    if (method === 'POST' && pathname === '/prompt') {
      if (settings.promptFile) fs.writeFileSync(settings.promptFile, text);
      const refusal = checkPromptBody(body.value, options.inputDir);
      if (refusal) return [400, refusal];
      const job = jobs.submit(body.value.prompt, typeof body.value.client_id === 'string' ? body.value.client_id : '');
      const reply = { prompt_id: job.id, number: job.number, node_errors: {} };
      if (settings.promptIdForm === 'number') reply.prompt_id = job.number + 1000;
      if (settings.promptIdForm === 'missing') delete reply.prompt_id;
      return [200, reply];
    }
    if (method === 'GET' && pathname === '/history') return [200, jobs.allHistory()];
    if (method === 'GET' && pathname.startsWith('/history/')) {
      historyReads += 1;
      if (historyReads === settings.history500At) return [500, '500 Internal Server Error\n\nServer got itself in trouble'];
      const id = decodeURIComponent(pathname.slice('/history/'.length));
      const record = jobs.history(id);
      return [200, record ? { [id]: record } : {}];
    }
    if (method === 'GET' && pathname === '/ws') return [400, 'No WebSocket UPGRADE hdr: None\n Can "Upgrade" only to "WebSocket".'];
    return [404, '404: Not Found'];
  };
}

async function listenAddresses(host) {
  const names = host.split(',').map((name) => name.trim()).filter(Boolean);
  const addresses = [];
  for (const name of names) {
    for (const { address } of await dns.lookup(name, { all: true })) if (!addresses.includes(address)) addresses.push(address);
  }
  return addresses;
}

async function serve(options) {
  const hub = createSocketHub(log);
  const jobs = createJobs({ settings, inputDir: options.inputDir, outputDir: options.outputDir, hub, log });
  const route = createRoutes(options, jobs);
  const onRequest = (request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      const { pathname } = new URL(request.url, 'http://standin');
      if (refusedByOrigin(request.headers, options.corsOrigin !== null)) {
        log({ event: 'request_refused', method: request.method, path: pathname, origin: request.headers.origin ?? null });
        return answer(response, 403, undefined, null);
      }
      log({ event: 'request', method: request.method, path: pathname, body: text });
      const [status, reply] = route(request.method, pathname, text);
      answer(response, status, reply, options.corsOrigin);
    });
  };
  const onUpgrade = (request, socket, head) => hub.accept(request, socket, head, { corsOrigin: options.corsOrigin, statusFor: jobs.statusFrame, socketMode: settings.socketMode });
  let port = options.port;
  for (const address of await listenAddresses(options.listen)) {
    const server = http.createServer(onRequest);
    server.on('upgrade', onUpgrade);
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, address, resolve);
    });
    port = server.address().port;
  }
  log({ event: 'listening', port });
  process.stdout.write(`To see the GUI go to: http://${options.listen}:${port}\n`);
}

function main() {
  const argv = process.argv.slice(2);
  log({ event: 'start', argv, cwd: process.cwd() });
  for (const signal of ['SIGTERM', 'SIGINT']) {
    process.on(signal, () => {
      log({ event: 'exit', signal });
      process.exit(0);
    });
  }
  const options = parseArguments(argv);
  if (settings.neverListen) {
    setInterval(() => {}, 60000);
    return;
  }
  setTimeout(() => serve(options).catch((error) => {
    process.stderr.write(`${error.stack}\n`);
    process.exit(1);
  }), settings.startDelayMs);
}

main();
