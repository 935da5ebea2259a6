// The ComfyUI stand-in, launched through its installed interpreter launcher with the
// arguments the app passes: its endpoints, the socket's origin check and frame routing,
// the output file names, and the steering the app's tests rely on.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { freePort, freshHome, pngSize, startProgram, waitFor } from './support.js';
import { installComfyStandin } from '../standins/comfyui/install-standin.js';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// The complete lines of the stand-in's log; one being written is left for the next read.
function logEvents(standin) {
  if (!fs.existsSync(standin.log)) return [];
  return fs.readFileSync(standin.log, 'utf8').split('\n').slice(0, -1).map((line) => JSON.parse(line));
}

// An add-on folder with the stand-in installed, and the argument list the app builds.
function prepareAddon(t) {
  const addon = path.join(freshHome(t), 'addon');
  const python = installComfyStandin(addon);
  const input = path.join(addon, 'input');
  const output = path.join(addon, 'output');
  fs.mkdirSync(input, { recursive: true });
  fs.mkdirSync(output, { recursive: true });
  fs.writeFileSync(path.join(input, 'reference.png'), PNG_SIGNATURE);
  const main = path.join(addon, 'runtime', 'ComfyUI', 'main.py');
  const args = (port) => ['-s', main, '--windows-standalone-build', '--disable-auto-launch', '--input-directory', input,
    '--output-directory', output, '--listen', '127.0.0.1', '--port', String(port)];
  return { addon, python, input, output, main, args, log: path.join(addon, 'standin.log'), promptFile: path.join(addon, 'prompt.json') };
}

// Waits for the stand-in's own word that it listens, rather than for any answer on the
// port: a program of a parallel run that took the same free port must not pass for it.
async function listening(addon, child) {
  await waitFor(() => {
    if (child.exitCode !== null) throw new Error(`the stand-in ended with ${child.exitCode}: ${child.stderrText}`);
    return logEvents(addon).some((e) => e.event === 'listening' && e.pid === child.pid);
  }, 'the stand-in to listen', 10000);
}

// Starts the stand-in on a free port and waits until it listens. A port that was free
// when chosen can be taken by a suite running side by side before the stand-in binds it,
// so a start that ends on a taken port is tried again on another, up to three times.
async function startStandin(t, env = {}, extraArgs = [], addon = prepareAddon(t)) {
  const fullEnv = Object.assign({}, process.env, { MIRROWVALE_COMFY_LOG: addon.log, MIRROWVALE_COMFY_PROMPT_FILE: addon.promptFile }, env);
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const child = startProgram(t, addon.python, [...addon.args(port), ...extraArgs], fullEnv);
    try {
      await listening(addon, child);
      return Object.assign(addon, { port, base: `http://127.0.0.1:${port}`, child });
    } catch (error) {
      if (attempt === 3 || !child.stderrText.includes('EADDRINUSE')) throw error;
    }
  }
}

async function call(base, method, pathname, body) {
  const response = await fetch(base + pathname, {
    method, body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(10000),
  });
  const text = await response.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* the empty and plain-text answers */ }
  return { status: response.status, length: response.headers.get('content-length'), text, json };
}

// The app's kind of workflow: reference image, size, sampler, text encoder, save.
function workflow(change = () => {}) {
  const prompt = {
    1: { class_type: 'LoadImage', inputs: { image: 'reference.png' } },
    2: { class_type: 'EmptyLatentImage', inputs: { width: 640, height: 896, batch_size: 1 } },
    3: { class_type: 'KSampler', inputs: { seed: 7, steps: 4, cfg: 3, sampler_name: 'euler', scheduler: 'simple', denoise: 1,
      positive: ['4', 0], latent_image: ['2', 0] } },
    4: { class_type: 'TextEncodeQwenImageEditPlus', inputs: { prompt: 'a portrait', image1: ['1', 0] } },
    9: { class_type: 'SaveImage', inputs: { filename_prefix: 'Mirrowvale-Image-Studio-1', images: ['3', 0] } },
  };
  change(prompt);
  return prompt;
}

async function submit(standin, prompt = workflow(), clientId = 'mirrowvale') {
  const reply = await call(standin.base, 'POST', '/prompt', { client_id: clientId, prompt });
  assert.equal(reply.status, 200, reply.text);
  return reply.json.prompt_id;
}

async function finished(standin, id) {
  return waitFor(async () => (await call(standin.base, 'GET', `/history/${id}`)).json[id], `the history of ${id}`, 10000);
}

// A WebSocket client kept minimal: the handshake, the server's unmasked frames, and a
// masked close frame. Resolves with the refusal's status or with the open socket once it
// has received its first frame.
function openSocket(port, clientId, origin, extraHeaders = {}) {
  return new Promise((resolve, reject) => {
    const key = crypto.randomBytes(16).toString('base64');
    const headers = { ...extraHeaders, Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': key, 'Sec-WebSocket-Version': '13' };
    if (origin) headers.Origin = origin;
    const request = http.request({ host: '127.0.0.1', port, path: `/ws?clientId=${clientId}`, headers, timeout: 5000 });
    request.on('response', (response) => { response.resume(); resolve({ status: response.statusCode }); });
    request.on('timeout', () => request.destroy(new Error('no answer to the upgrade')));
    request.on('error', reject);
    request.on('upgrade', (response, socket, head) => {
      const expected = crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
      assert.equal(response.headers['sec-websocket-accept'], expected);
      const ws = { status: 101, messages: [], binaryFrames: 0, listeners: [] };
      // `head` holds what arrived with the handshake's answer, often the first frame.
      let buffer = Buffer.alloc(0);
      const onData = (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        while (buffer.length >= 2) {
          assert.equal(buffer[1] & 0x80, 0, 'server frames are not masked');
          let length = buffer[1];
          let start = 2;
          if (length >= 126 && buffer.length < (length === 126 ? 4 : 10)) break;
          if (length === 126) { length = buffer.readUInt16BE(2); start = 4; }
          if (length === 127) { length = Number(buffer.readBigUInt64BE(2)); start = 10; }
          if (buffer.length < start + length) break;
          const opcode = buffer[0] & 0x0f;
          const payload = buffer.subarray(start, start + length);
          buffer = buffer.subarray(start + length);
          if (opcode === 1) {
            const message = JSON.parse(payload.toString('utf8'));
            ws.messages.push(message);
            ws.listeners.forEach((listener) => listener(message));
          }
          if (opcode === 2) ws.binaryFrames += 1;
          if (opcode === 8) ws.closedByServer = true;
        }
      };
      socket.on('data', onData);
      ws.close = () => new Promise((done) => {
        const mask = crypto.randomBytes(4);
        const code = Buffer.from([0x03, 0xe8]).map((byte, i) => byte ^ mask[i]);
        socket.write(Buffer.concat([Buffer.from([0x88, 0x82]), mask, code]));
        const timer = setTimeout(() => { socket.destroy(); done(); }, 2000);
        socket.once('close', () => { clearTimeout(timer); done(); });
      });
      // The server greets every socket with a status frame; the socket is ready for the
      // test once that has arrived.
      const greeting = setTimeout(() => { socket.destroy(); reject(new Error('no status frame on the new socket')); }, 5000);
      ws.listeners.push(() => { clearTimeout(greeting); resolve(ws); });
      onData(head);
    });
    request.end();
  });
}

test('launched with the app\'s arguments it records them and answers interrupt and clear with empty 200s', async (t) => {
  const standin = await startStandin(t);
  for (const [pathname, body] of [['/interrupt', {}], ['/queue', { clear: true }]]) {
    const reply = await call(standin.base, 'POST', pathname, body);
    assert.deepEqual([reply.status, reply.length, reply.text], [200, '0', ''], pathname);
  }
  assert.deepEqual((await call(standin.base, 'GET', '/queue')).json, { queue_running: [], queue_pending: [] });
  assert.equal((await call(standin.base, 'GET', '/history/unknown-id')).text, '{}');
  const start = logEvents(standin).find((event) => event.event === 'start');
  assert.deepEqual(start.argv, standin.args(standin.port));
});

test('an unknown option, a bad port or a missing script ends it with code 2', async (t) => {
  const addon = prepareAddon(t);
  const cases = [
    { name: 'unknown option', args: [...addon.args(1), '--highvram'], stderr: /unrecognized arguments: --highvram/ },
    { name: 'port not a number', args: ['-s', addon.main, '--port', 'eighty'], stderr: /invalid int value: 'eighty'/ },
    { name: 'value missing', args: ['-s', addon.main, '--listen'], stderr: /--listen: expected one argument/ },
    { name: 'script missing', args: ['-s', addon.main + '.gone', '--port', '1'], stderr: /can't open file/ },
  ];
  for (const c of cases) {
    const child = startProgram(t, addon.python, c.args, process.env);
    let timer;
    const { code } = await Promise.race([child.exited, new Promise((resolve) => { timer = setTimeout(() => resolve({ code: 'still running' }), 5000); })]);
    clearTimeout(timer);
    assert.equal(code, 2, c.name);
    assert.match(child.stderrText, c.stderr, c.name);
  }
});

test('invalid workflows are refused with 400, the reason in the node errors', async (t) => {
  const standin = await startStandin(t);
  const cases = [
    { name: 'width below 16', change: (p) => { p[2].inputs.width = 8; }, node: '2', type: 'value_smaller_than_min' },
    { name: 'height above 16384', change: (p) => { p[2].inputs.height = 16392; }, node: '2', type: 'value_bigger_than_max' },
    { name: 'no steps', change: (p) => { p[3].inputs.steps = 0; }, node: '3', type: 'value_smaller_than_min' },
    { name: 'cfg above 100', change: (p) => { p[3].inputs.cfg = 100.5; }, node: '3', type: 'value_bigger_than_max' },
    { name: 'denoise above 1', change: (p) => { p[3].inputs.denoise = 1.01; }, node: '3', type: 'value_bigger_than_max' },
    { name: 'unknown sampler', change: (p) => { p[3].inputs.sampler_name = 'euler_fancy'; }, node: '3', type: 'value_not_in_list' },
    { name: 'unknown scheduler', change: (p) => { p[3].inputs.scheduler = 'weekly'; }, node: '3', type: 'value_not_in_list' },
    { name: 'steps not a number', change: (p) => { p[3].inputs.steps = '25'; }, node: '3', type: 'invalid_input_type' },
    { name: 'input image missing', change: (p) => { p[1].inputs.image = 'absent.png'; }, node: '1', type: 'custom_validation_failed',
      details: 'image - Invalid image file: absent.png' },
    { name: 'image outside the input folder', change: (p) => { p[1].inputs.image = '../runtime/ComfyUI/main.py'; }, node: '1',
      type: 'custom_validation_failed' },
  ];
  for (const c of cases) {
    const reply = await call(standin.base, 'POST', '/prompt', { client_id: 'mirrowvale', prompt: workflow(c.change) });
    assert.equal(reply.status, 400, c.name);
    assert.deepEqual(reply.json.error, { type: 'prompt_outputs_failed_validation', message: 'Prompt outputs failed validation', details: '', extra_info: {} }, c.name);
    assert.deepEqual(Object.keys(reply.json.node_errors), [c.node], c.name);
    const nodeError = reply.json.node_errors[c.node];
    assert.deepEqual([nodeError.class_type, nodeError.dependent_outputs], [workflow()[c.node].class_type, ['9']], c.name);
    assert.equal(nodeError.errors[0].type, c.type, c.name);
    if (c.details) assert.equal(nodeError.errors[0].details, c.details, c.name);
  }
  const noOutput = await call(standin.base, 'POST', '/prompt', { client_id: 'mirrowvale', prompt: workflow((p) => { delete p[9]; }) });
  assert.deepEqual([noOutput.status, noOutput.json.error.type], [400, 'prompt_no_outputs']);
  const noPrompt = await call(standin.base, 'POST', '/prompt', { client_id: 'mirrowvale' });
  assert.deepEqual([noPrompt.status, noPrompt.json.error.type], [400, 'no_prompt']);
  const limits = workflow((p) => {
    Object.assign(p[2].inputs, { width: 16, height: 16384 });
    Object.assign(p[3].inputs, { steps: 1, cfg: 100, denoise: 1, sampler_name: 'dpmpp_2m', scheduler: 'karras' });
  });
  assert.equal((await call(standin.base, 'POST', '/prompt', { client_id: 'mirrowvale', prompt: limits })).status, 200, 'the limits themselves');
});

test('a job reports only to its own socket, writes numbered PNGs and says it ended after its history', async (t) => {
  const standin = await startStandin(t, { MIRROWVALE_COMFY_STEP_MS: '40' });
  fs.writeFileSync(path.join(standin.output, 'Mirrowvale-Image-Studio-1_00002_.png'), '');
  fs.writeFileSync(path.join(standin.output, 'Other-Prefix_00009_.png'), '');
  const own = await openSocket(standin.port, 'mirrowvale');
  const other = await openSocket(standin.port, 'someone-else');
  assert.deepEqual(own.messages[0], { type: 'status', data: { status: { exec_info: { queue_remaining: 0 } }, sid: 'mirrowvale' } });

  const historyAtEnd = new Map();
  own.listeners.push((message) => {
    if (message.type === 'executing' && message.data.node === null) {
      historyAtEnd.set(message.data.prompt_id, call(standin.base, 'GET', `/history/${message.data.prompt_id}`));
    }
  });
  const first = await submit(standin);
  assert.equal((await call(standin.base, 'GET', `/history/${first}`)).text, '{}', 'no history while the job runs');
  const firstEntry = await finished(standin, first);
  const second = await submit(standin);
  const secondEntry = await finished(standin, second);

  const names = [firstEntry, secondEntry].map((entry) => entry.outputs['9'].images[0]);
  assert.deepEqual(names, [
    { filename: 'Mirrowvale-Image-Studio-1_00003_.png', subfolder: '', type: 'output' },
    { filename: 'Mirrowvale-Image-Studio-1_00004_.png', subfolder: '', type: 'output' },
  ]);
  const pictures = names.map(({ filename }) => fs.readFileSync(path.join(standin.output, filename)));
  for (const png of pictures) {
    assert.deepEqual(png.subarray(0, 8), PNG_SIGNATURE);
    assert.deepEqual(pngSize(png), { width: 64, height: 64 });
  }
  assert.notDeepEqual(pictures[0], pictures[1], 'each job paints its own picture');
  assert.equal(firstEntry.status.status_str, 'success');
  assert.deepEqual(firstEntry.prompt.slice(1, 2), [first]);

  await waitFor(() => historyAtEnd.size === 2, 'the end of both jobs on the socket', 5000);
  for (const [id, reply] of historyAtEnd) assert.ok((await reply).json[id], 'history is written before the job\'s last frame');
  const jobTypes = own.messages.filter((m) => m.type !== 'status' && m.data.prompt_id === first).map((m) => m.type);
  assert.deepEqual(jobTypes.slice(0, 3), ['execution_start', 'execution_cached', 'executing']);
  assert.ok(jobTypes.includes('progress') && jobTypes.includes('executed'), jobTypes.join());
  assert.deepEqual(jobTypes.slice(-2), ['execution_success', 'executing']);
  assert.deepEqual(new Set(other.messages.map((m) => m.type)), new Set(['status']), 'another client hears only status frames');
  assert.ok(other.messages.length > 1, 'status frames reach every socket');
  await own.close();
  await other.close();
  assert.ok(own.closedByServer && other.closedByServer, 'the server answers a close frame with its own');
});

// A POST with the given headers; its status. An empty object is no workflow, which the
// server refuses with 400 once its guard has let the request through.
function postPrompt(port, headers) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: '/prompt', method: 'POST', headers, timeout: 5000 },
      (response) => { response.resume(); resolve(response.statusCode); });
    request.on('timeout', () => request.destroy(new Error('no answer to the post')));
    request.on('error', reject);
    request.end('{}');
  });
}

test('ComfyUI\'s guard refuses other web pages, on its socket and its API, unless the CORS flag switched it off', async (t) => {
  const guarded = await startStandin(t);
  const flagged = await startStandin(t, {}, ['--enable-cors-header', 'mirrowvale://localhost']);
  const cases = [
    { name: 'another program (no origin)', standin: guarded, headers: () => ({}), refused: false },
    { name: 'its own page', standin: guarded, headers: (s) => ({ Origin: `http://127.0.0.1:${s.port}` }), refused: false },
    { name: 'an opaque origin, which names no host', standin: guarded, headers: () => ({ Origin: 'null' }), refused: false },
    { name: 'the app\'s page', standin: guarded, headers: () => ({ Origin: 'mirrowvale://localhost' }), refused: true },
    { name: 'another host name', standin: guarded, headers: (s) => ({ Origin: `http://localhost:${s.port}` }), refused: true },
    { name: 'a web page', standin: guarded, headers: () => ({ Origin: 'https://pages.example' }), refused: true },
    { name: 'a cross-site request without an origin', standin: guarded, headers: () => ({ 'Sec-Fetch-Site': 'cross-site' }), refused: true },
    { name: 'a web page, the flag given', standin: flagged, headers: () => ({ Origin: 'https://pages.example' }), refused: false },
    { name: 'a cross-site request, the flag given', standin: flagged, headers: () => ({ 'Sec-Fetch-Site': 'cross-site', Origin: 'https://pages.example' }), refused: false },
  ];
  for (const c of cases) {
    const headers = c.headers(c.standin);
    const ws = await openSocket(c.standin.port, 'mirrowvale', headers.Origin, headers);
    assert.equal(ws.status, c.refused ? 403 : 101, `${c.name}: the socket`);
    if (ws.close) await ws.close();
    const posted = await postPrompt(c.standin.port, { 'Content-Type': 'application/json', ...headers });
    assert.equal(posted, c.refused ? 403 : 400, `${c.name}: POST /prompt`);
  }
});

test('a queue clear keeps the running job and an interrupt ends it without an execution error', async (t) => {
  const standin = await startStandin(t, { MIRROWVALE_COMFY_STEP_MS: '100' });
  const slow = workflow((p) => { p[3].inputs.steps = 100; });
  const running = await submit(standin, slow);
  const waiting = await submit(standin, slow);
  await waitFor(async () => (await call(standin.base, 'GET', '/queue')).json.queue_running.length === 1, 'the first job to run', 5000);
  await call(standin.base, 'POST', '/queue', { clear: true });
  // Several sampler steps pass, so a clear that stopped the running job would show here.
  await new Promise((resolve) => setTimeout(resolve, 400));
  const queue = (await call(standin.base, 'GET', '/queue')).json;
  assert.deepEqual([queue.queue_running.map((entry) => entry[1]), queue.queue_pending], [[running], []]);
  assert.deepEqual(queue.queue_running[0][3], { client_id: 'mirrowvale' });
  await call(standin.base, 'POST', '/interrupt', {});
  const entry = await finished(standin, running);
  const kinds = entry.status.messages.map((m) => m[0]);
  assert.equal(entry.status.status_str, 'error');
  assert.ok(kinds.includes('execution_interrupted') && !kinds.includes('execution_error'), kinds.join());
  assert.equal((await call(standin.base, 'GET', `/history/${waiting}`)).text, '{}', 'the cleared job never runs');
});

test('a held job runs until the test writes its release, and an interrupt ends a held job', async (t) => {
  const addon = prepareAddon(t);
  const release = path.join(addon.addon, 'release');
  const standin = await startStandin(t, { MIRROWVALE_COMFY_HOLD: release }, [], addon);
  // A job that has reached its hold: running, with no history yet.
  const heldJob = async () => {
    const id = await submit(standin);
    await waitFor(() => logEvents(standin).some((e) => e.event === 'held' && e.prompt_id === id), `${id} to be held`, 5000);
    assert.deepEqual((await call(standin.base, 'GET', '/queue')).json.queue_running.map((entry) => entry[1]), [id]);
    assert.equal((await call(standin.base, 'GET', `/history/${id}`)).text, '{}', 'no history while the job is held');
    return id;
  };

  const interrupted = await heldJob();
  await call(standin.base, 'POST', '/interrupt', {});
  const stopped = await finished(standin, interrupted);
  assert.equal(stopped.status.status_str, 'error');
  assert.ok(stopped.status.messages.some((m) => m[0] === 'execution_interrupted'), 'the held job was interrupted');

  const released = await heldJob();
  fs.writeFileSync(release, '');
  const done = await finished(standin, released);
  assert.equal(done.status.status_str, 'success');
  assert.ok(fs.existsSync(path.join(standin.output, done.outputs['9'].images[0].filename)), 'the released job wrote its image');
});

test('steered failures give an error history, with or without an exception message', async (t) => {
  const cases = [
    { name: 'with message', env: { MIRROWVALE_COMFY_FAIL: 'execution_error', MIRROWVALE_COMFY_FAIL_MESSAGE: 'Allocation on device' },
      details: { node_type: 'KSampler', exception_message: 'Allocation on device\n', exception_type: 'RuntimeError' } },
    { name: 'without message', env: { MIRROWVALE_COMFY_FAIL: 'execution_error', MIRROWVALE_COMFY_FAIL_MESSAGE: '' },
      details: { node_type: 'KSampler', exception_message: undefined, exception_type: 'RuntimeError' } },
    { name: 'as if interrupted', env: { MIRROWVALE_COMFY_FAIL: 'interrupted' }, details: null },
  ];
  for (const c of cases) {
    const standin = await startStandin(t, c.env);
    const id = await submit(standin);
    const entry = await finished(standin, id);
    assert.equal(entry.status.status_str, 'error', c.name);
    const failure = entry.status.messages.find((m) => m[0] === 'execution_error');
    if (c.details === null) {
      assert.equal(failure, undefined, c.name);
    } else {
      const { node_type, exception_message, exception_type } = failure[1];
      assert.deepEqual({ node_type, exception_message, exception_type }, c.details, c.name);
    }
  }
});

test('steering shapes the answers the app must cope with', async (t) => {
  const cases = [
    { name: 'numeric job id', env: { MIRROWVALE_COMFY_PROMPT_ID: 'number' },
      check: async (s) => assert.equal(typeof (await call(s.base, 'POST', '/prompt', { client_id: 'mirrowvale', prompt: workflow() })).json.prompt_id, 'number') },
    { name: 'missing job id', env: { MIRROWVALE_COMFY_PROMPT_ID: 'missing' },
      check: async (s) => assert.ok(!('prompt_id' in (await call(s.base, 'POST', '/prompt', { client_id: 'mirrowvale', prompt: workflow() })).json)) },
    { name: 'the received workflow kept raw', env: {},
      check: async (s) => {
        const text = JSON.stringify({ client_id: 'mirrowvale', prompt: workflow() }).replace('"seed":7', '"seed":18446744073709551615');
        const response = await fetch(s.base + '/prompt', { method: 'POST', body: text, signal: AbortSignal.timeout(10000) });
        assert.equal(response.status, 200, await response.text());
        assert.equal(fs.readFileSync(s.promptFile, 'utf8'), text);
      } },
    { name: 'previews while sampling', env: { MIRROWVALE_COMFY_PREVIEWS: '1' },
      check: async (s) => {
        const ws = await openSocket(s.port, 'mirrowvale');
        await finished(s, await submit(s));
        await waitFor(() => ws.messages.some((m) => m.type === 'executing' && m.data.node === null), 'the job\'s end', 5000);
        assert.equal(ws.binaryFrames, workflow()[3].inputs.steps);
        await ws.close();
      } },
    { name: 'a reference that is not an image', env: {},
      check: async (s) => {
        fs.writeFileSync(path.join(s.input, 'notes.png'), 'plain text');
        const entry = await finished(s, await submit(s, workflow((p) => { p[1].inputs.image = 'notes.png'; })));
        const failure = entry.status.messages.find((m) => m[0] === 'execution_error')[1];
        assert.deepEqual([failure.node_type, failure.exception_type], ['LoadImage', 'PIL.UnidentifiedImageError']);
      } },
    { name: 'a 500 in the middle of the poll', env: { MIRROWVALE_COMFY_HISTORY_500_AT: '2' },
      check: async (s) => {
        const id = await submit(s);
        const statuses = [];
        for (let i = 0; i < 3; i += 1) statuses.push((await call(s.base, 'GET', `/history/${id}`)).status);
        assert.deepEqual(statuses, [200, 500, 200]);
      } },
    { name: 'a job that vanishes', env: { MIRROWVALE_COMFY_VANISH: '1' },
      check: async (s) => {
        const id = await submit(s);
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.deepEqual((await call(s.base, 'GET', '/queue')).json, { queue_running: [], queue_pending: [] });
        assert.equal((await call(s.base, 'GET', `/history/${id}`)).text, '{}');
      } },
    { name: 'history without outputs', env: { MIRROWVALE_COMFY_NO_OUTPUTS: '1' },
      check: async (s) => {
        const entry = await finished(s, await submit(s));
        assert.deepEqual([entry.status.status_str, 'outputs' in entry], ['success', false]);
      } },
    { name: 'named files that are missing', env: { MIRROWVALE_COMFY_MISSING_FILES: '9' },
      check: async (s) => {
        const entry = await finished(s, await submit(s, workflow((p) => { p[12] = structuredClone(p[9]); })));
        assert.deepEqual(Object.keys(entry.outputs), ['9', '12']);
        assert.equal(fs.existsSync(path.join(s.output, entry.outputs['9'].images[0].filename)), false);
        assert.equal(fs.existsSync(path.join(s.output, entry.outputs['12'].images[0].filename)), true);
      } },
    { name: 'outputs in a subfolder', env: { MIRROWVALE_COMFY_SUBFOLDER: 'studio', MIRROWVALE_COMFY_IMAGE_SIZE: '32x48' },
      check: async (s) => {
        const image = (await finished(s, await submit(s))).outputs['9'].images[0];
        assert.equal(image.subfolder, 'studio');
        assert.deepEqual(pngSize(fs.readFileSync(path.join(s.output, 'studio', image.filename))), { width: 32, height: 48 });
      } },
    { name: 'a queue that never clears', env: { MIRROWVALE_COMFY_FOREIGN_JOBS: '1,2' },
      check: async (s) => {
        await call(s.base, 'POST', '/interrupt', {});
        await call(s.base, 'POST', '/queue', { clear: true });
        const queue = (await call(s.base, 'GET', '/queue')).json;
        assert.deepEqual([queue.queue_running.length, queue.queue_pending.length], [1, 2]);
      } },
    { name: 'a job that appears after the clear', env: { MIRROWVALE_COMFY_FOREIGN_JOBS: '0,1', MIRROWVALE_COMFY_FOREIGN_FROM: 'after_clear' },
      check: async (s) => {
        await call(s.base, 'POST', '/queue', { clear: true });
        const counts = [];
        for (let i = 0; i < 2; i += 1) {
          const queue = (await call(s.base, 'GET', '/queue')).json;
          counts.push([queue.queue_running.length, queue.queue_pending.length]);
        }
        assert.deepEqual(counts, [[0, 0], [0, 1]]);
      } },
    { name: 'jobs ahead that go away', env: { MIRROWVALE_COMFY_FOREIGN_JOBS: '1,1', MIRROWVALE_COMFY_FOREIGN_FROM: 'after_prompt', MIRROWVALE_COMFY_FOREIGN_MS: '500' },
      check: async (s) => {
        const id = await submit(s);
        const queue = (await call(s.base, 'GET', '/queue')).json;
        assert.deepEqual([queue.queue_running.length, queue.queue_pending.map((entry) => entry[1]).slice(-1)], [1, [id]]);
        assert.equal((await finished(s, id)).status.status_str, 'success');
      } },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => c.check(await startStandin(tt, c.env)));
  }
});

test('the start can be slowed down or never finish listening', async (t) => {
  const started = Date.now();
  const slow = await startStandin(t, { MIRROWVALE_COMFY_START_DELAY_MS: '600' });
  assert.ok(Date.now() - started >= 600, 'listening only after the delay');
  assert.equal((await call(slow.base, 'GET', '/queue')).status, 200);

  const silent = prepareAddon(t);
  const silentPort = await freePort();
  const silentChild = startProgram(t, silent.python, silent.args(silentPort), Object.assign({}, process.env, { MIRROWVALE_COMFY_NEVER_LISTEN: '1' }));
  await new Promise((resolve) => setTimeout(resolve, 500));
  await assert.rejects(call(`http://127.0.0.1:${silentPort}`, 'GET', '/queue'));
  assert.equal(silentChild.exitCode, null, 'it keeps running');
});
