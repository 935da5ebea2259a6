// The test host with a large library: its load answer reaches a client that accepts
// compressed answers whole and uncompressed, through both command routes, and a stop
// request ends the host while such an answer is still being written.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { freshHome, libraryFile, startTestHost } from './support.js';

// What a browser sends; the host must not take it as a reason to compress.
const ACCEPT_ENCODING = 'gzip, deflate, br';

// About 30 MB, nearly all of it random base64, which compresses slowly and poorly, like
// the card images of a real library.
function writeLargeLibrary(home) {
  const characters = Array.from({ length: 60 }, (_, i) => ({
    name: `Character ${i}`,
    image: 'data:image/png;base64,' + crypto.randomBytes(375 * 1024).toString('base64'),
  }));
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ characters, profile: { id: 'large' } }));
  return characters;
}

// A POST whose answer is kept as the bytes that arrived: node's http client does not
// decompress, so a compressed answer would show as such.
function post(url, body, timeoutMs, headers = {}) {
  return new Promise((resolve, reject) => {
    const sent = http.request(url, {
      method: 'POST',
      headers: Object.assign({ 'Content-Type': 'application/json', 'Accept-Encoding': ACCEPT_ENCODING }, headers),
      signal: AbortSignal.timeout(timeoutMs),
    }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
      response.on('error', reject);
    });
    sent.on('error', reject);
    sent.end(JSON.stringify(body));
  });
}

// This run's token, from the line of /__bridge.js that installs the bridge.
async function bridgeToken(hostUrl) {
  const script = await (await fetch(hostUrl + '/__bridge.js', { signal: AbortSignal.timeout(20000) })).text();
  const match = /install\("([^"]+)"/.exec(script);
  assert.ok(match, 'no token in /__bridge.js');
  return match[1];
}

function within(timeoutMs, promise, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('timed out waiting for ' + what)), timeoutMs);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

test('a large library comes back whole and uncompressed through both command routes', async (t) => {
  const home = freshHome(t);
  const characters = writeLargeLibrary(home);
  const host = await startTestHost(t, home);
  const token = await bridgeToken(host.url);
  const routes = [
    { name: 'test call', path: '/__invoke', body: { cmd: 'load_app_data' }, value: (answer) => answer.ok },
    {
      name: 'bridge call',
      path: '/__bridge',
      body: { kind: 'invoke', cmd: 'load_app_data', args: {} },
      headers: { 'X-Mirrowvale-Token': token },
      value: (answer) => answer,
    },
  ];
  for (const route of routes) {
    const answer = await post(host.url + route.path, route.body, 120000, route.headers);
    assert.equal(answer.status, 200, route.name);
    assert.equal(answer.headers['content-encoding'], undefined, route.name);
    assert.equal(Number(answer.headers['content-length']), answer.body.length, route.name);
    const loaded = route.value(JSON.parse(answer.body.toString('utf8')));
    assert.equal(loaded.exists, true, route.name);
    assert.deepEqual(loaded.profile, { id: 'large' }, route.name);
    assert.deepEqual(loaded.characters, characters, route.name);
  }
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  test(`${signal} ends the host while a large answer is still being written`, async (t) => {
    const home = freshHome(t);
    writeLargeLibrary(home);
    const host = await startTestHost(t, home);
    const socket = net.connect(Number(new URL(host.url).port), '127.0.0.1');
    t.after(() => socket.destroy());
    // The host may end the connection before the test reads on, even before a byte of the
    // body has gone out, so its end is watched for from the start.
    const closed = new Promise((resolve) => socket.once('close', resolve));
    const body = JSON.stringify({ cmd: 'load_app_data' });
    socket.write('POST /__invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n' +
      `Accept-Encoding: ${ACCEPT_ENCODING}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);

    // Once the answer has begun, the client stops reading, so the host cannot finish it.
    let received = Buffer.alloc(0);
    const head = await within(30000, new Promise((resolve, reject) => {
      socket.on('error', reject);
      socket.on('data', (chunk) => {
        received = Buffer.concat([received, chunk]);
        const end = received.indexOf('\r\n\r\n');
        if (end < 0) return;
        socket.pause();
        socket.removeAllListeners('data');
        resolve(received.subarray(0, end).toString('latin1'));
      });
    }), 'the start of the answer');
    const length = Number(/^content-length: (\d+)$/im.exec(head)?.[1]);
    assert.ok(length > 20e6, head);

    host.process.kill(signal);
    const ended = await within(10000, host.process.exited, 'the host to end');
    assert.deepEqual(ended, { code: 0, signal: null }, host.process.stderrText);

    // What the host had written before it ended is read out: less than the whole answer,
    // so the stop came in the middle of it.
    const bodyStart = received.indexOf('\r\n\r\n') + 4;
    let bodyBytes = received.length - bodyStart;
    socket.on('data', (chunk) => { bodyBytes += chunk.length; });
    socket.resume();
    await within(10000, closed, 'the connection to close');
    assert.ok(bodyBytes < length, `${bodyBytes} of ${length} bytes arrived`);
  });
}
