// The hostile clients of the Remote Access attack benchmark, one function each. Every
// attack gets { port, token, signal, track, pairPhone } and resolves with one line that
// says what it sent and what the server did; it ends by itself or when `signal` is
// aborted (the time bound, or the server's memory past the benchmark's stop), and the
// benchmark closes every connection handed to `track` after it.
import http from 'node:http';
import {
  ATTACKER_ADDRESS, attackerSocket, exchange, pause, serverSide, tallyText, whenAborted, writeUntil,
} from './loopback-http.js';
import { median } from './statistics.js';

const MIB = 1024 * 1024;
const HEADER_LINE_BYTES = 8192;
const HEADER_SECTION_LIMIT = 256 * MIB;
const CHUNK_BYTES = 64 * 1024;
const CHUNKED_BODY_LIMIT = 1024 * MIB;
const JSON_POSTS = 32;
// The largest body a phone may send, 2 MiB, filled with as many empty objects as fit.
const JSON_VALUES = 699050;
const SLOW_CONNECTIONS = 300;
const SLOW_BYTE_EVERY_MS = 3000;
const IDLE_CONNECTIONS = 300;
// More pairing loops than a server could sensibly keep waiting for the desktop at once,
// so the flood can take every place that the phone's own pairing would need.
const PAIRING_LOOPS = 128;
const PHONE_PAIRS_AFTER_MS = 3000;
const FOREIGN_HOST_REQUESTS = 20;

const mib = (bytes) => `${(bytes / MIB).toFixed(1)} MiB`;

// The request line and the Host header a browser would send to the phone server, so the
// attack gets past any check of the address it was asked for.
function requestHead(context, method, path) {
  return `${method} ${path} HTTP/1.1\r\nHost: 127.0.0.1:${context.port}\r\n`;
}

// Connections opened together, each from the attacker's address.
async function attackerSockets(context, count) {
  const states = Array.from({ length: count }, () => attackerSocket(context.port, context.track));
  const connected = await Promise.all(states.map((state) => state.connected));
  return { states, connected: connected.filter(Boolean).length };
}

// Header lines that never end the header section, each a distinct name so nothing can fold
// them into one.
async function endlessHeaders(context) {
  const state = attackerSocket(context.port, context.track);
  await state.connected;
  let line = 0;
  const next = () => {
    const lines = [];
    for (let i = 0; i < CHUNK_BYTES / HEADER_LINE_BYTES; i += 1) {
      const name = `X-Fill-${line++}: `;
      lines.push(name + 'a'.repeat(HEADER_LINE_BYTES - name.length - 2) + '\r\n');
    }
    return lines.join('');
  };
  const sent = await writeUntil(state, context.signal, HEADER_SECTION_LIMIT,
    requestHead(context, 'GET', '/'), next);
  return `${mib(sent)} of headers sent, ${serverSide(state)}`;
}

// A body in 64 KiB chunks, with no end, to a route that takes none.
function chunkedBody(method, path) {
  return async (context) => {
    const state = attackerSocket(context.port, context.track);
    await state.connected;
    const chunk = Buffer.concat([Buffer.from(CHUNK_BYTES.toString(16) + '\r\n'), Buffer.alloc(CHUNK_BYTES, 'a'), Buffer.from('\r\n')]);
    const head = requestHead(context, method, path) + 'Transfer-Encoding: chunked\r\n\r\n';
    const sent = await writeUntil(state, context.signal, CHUNKED_BODY_LIMIT, head, () => chunk);
    return `${mib(sent)} of chunked body sent, ${serverSide(state)}`;
  };
}

// Valid JSON that is cheap to send and dear to hold as a tree, again and again from 32
// clients at once, with no credentials at all.
async function manyJsonValues(context) {
  const body = Buffer.from('[' + '{},'.repeat(JSON_VALUES - 1) + '{}]');
  const results = [];
  const post = async () => {
    while (!context.signal.aborted) {
      const result = await exchange(context.port, {
        method: 'POST', path: '/api/message', headers: { 'Content-Type': 'application/json' },
        body, from: ATTACKER_ADDRESS, signal: context.signal, limitMs: 20000,
      });
      if (!context.signal.aborted) results.push(result);
    }
  };
  await Promise.all(Array.from({ length: JSON_POSTS }, post));
  return `${results.length} bodies of ${mib(body.length)} answered: ${tallyText(results)}`;
}

// Each connection sends its request line, then one byte of a header line every 3 s, so
// its header section is never complete and never quite idle.
async function slowloris(context) {
  const { states, connected } = await attackerSockets(context, SLOW_CONNECTIONS);
  for (const state of states) state.socket.write(requestHead(context, 'GET', '/'));
  const header = 'X-Slow: ';
  let sent = 0;
  const drip = setInterval(() => {
    const byte = sent < header.length ? header[sent] : 'a';
    sent += 1;
    for (const state of states) if (!state.closedAt) state.socket.write(byte);
  }, SLOW_BYTE_EVERY_MS);
  await whenAborted(context.signal);
  clearInterval(drip);
  const closed = states.filter((state) => state.closedAt).length;
  const answered = states.filter((state) => state.status);
  return `${connected} of ${SLOW_CONNECTIONS} connected, ${closed} closed by the server, ` +
    `${answered.length} answered${answered.length ? ': ' + tallyText(answered) : ''}`;
}

// Each connection asks for the phone page once, reads the whole answer and then stays
// open and silent, as a browser's spare connections do.
async function idleKeepAlive(context) {
  const { states, connected } = await attackerSockets(context, IDLE_CONNECTIONS);
  for (const state of states) state.socket.write(requestHead(context, 'GET', '/') + '\r\n');
  await whenAborted(context.signal);
  const answered = states.filter((state) => state.complete);
  const closed = answered.filter((state) => state.closedAt);
  const after = closed.length ? `, the median ${(median(closed.map((state) => state.closedAt - state.answeredAt)) / 1000).toFixed(1)} s after its answer` : '';
  const unanswered = states.filter((state) => !state.complete);
  const refused = unanswered.filter((state) => state.closedAt).length;
  return `${connected} connected, ${answered.length} answered whole (${tallyText(answered)}), ` +
    `${closed.length} of those closed by the server${after}; ` +
    `${unanswered.length} not answered whole, ${refused} of those closed by the server`;
}

// Pairing requests with the right token from another address, before any phone is paired;
// the real phone tries its own pairing a few seconds into the flood.
async function pairingFlood(context) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: PAIRING_LOOPS });
  const results = [];
  let device = 0;
  const flood = async () => {
    while (!context.signal.aborted) {
      const result = await exchange(context.port, {
        method: 'POST', path: '/api/pair',
        headers: { Authorization: 'Bearer ' + context.token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ deviceId: `x-${device++}`, deviceName: 'n' }),
        from: ATTACKER_ADDRESS, agent, signal: context.signal, limitMs: 20000,
      });
      if (!context.signal.aborted) results.push(result);
    }
  };
  const loops = Array.from({ length: PAIRING_LOOPS }, flood);
  await pause(PHONE_PAIRS_AFTER_MS, context.signal);
  const phone = await context.pairPhone();
  await Promise.all(loops);
  agent.destroy();
  const phoneAnswer = phone.status ? `${phone.status} ${phone.body}` : phone.error;
  return `${results.length} pairing requests from ${PAIRING_LOOPS} loops answered: ${tallyText(results)}\n` +
    `      the real phone's pairing during the flood: ${phoneAnswer} after ${phone.ms.toFixed(0)} ms`;
}

async function foreignHost(context) {
  const results = [];
  for (let i = 0; i < FOREIGN_HOST_REQUESTS && !context.signal.aborted; i += 1) {
    results.push(await exchange(context.port, { path: '/', headers: { Host: 'evil.example' }, from: ATTACKER_ADDRESS, signal: context.signal }));
    await pause(100, context.signal);
  }
  return `${results.length} requests answered: ${tallyText(results)}`;
}

// In the order they run. `ownServer`: the attack needs a server of its own on which no
// phone has paired yet; `probesPhone`: the paired phone reads its library throughout.
export const ATTACKS = [
  { id: '1', title: 'endless header section of 8 KB lines, one connection', probesPhone: true, run: endlessHeaders },
  { id: '2a', title: 'endless chunked body to PUT /api/library', probesPhone: true, run: chunkedBody('PUT', '/api/library') },
  { id: '2b', title: 'endless chunked body to POST /', probesPhone: true, run: chunkedBody('POST', '/') },
  { id: '3', title: `${JSON_POSTS} concurrent POST /api/message of ${JSON_VALUES} JSON values, no credentials`, probesPhone: true, run: manyJsonValues },
  { id: '4', title: `${SLOW_CONNECTIONS} slow connections, one header byte every 3 s`, probesPhone: true, slowConnections: true, run: slowloris },
  { id: '5', title: `${IDLE_CONNECTIONS} idle keep-alive connections after one GET / each`, probesPhone: true, run: idleKeepAlive },
  { id: '6', title: 'pairing flood with the token before any phone is paired', ownServer: true, run: pairingFlood },
  { id: '7', title: 'GET / with the foreign Host: evil.example', probesPhone: true, run: foreignHost },
];
