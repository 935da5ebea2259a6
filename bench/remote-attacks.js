// The hostile clients of the Remote Access attack benchmark, one function each. Every
// attack gets { port, token, phoneHeaders, signal, track, pairPhone } and resolves with one
// line that says what it sent and what the server did, or with { text, ...figures } when
// its goals need figures of their own; it ends by itself or when `signal` is aborted (the
// time bound, or the server's memory past the benchmark's stop), and the benchmark closes
// every connection handed to `track` after it.
import { spawn } from 'node:child_process';
import http from 'node:http';
import {
  ATTACKER_ADDRESS, ATTACKER_ADDRESSES, attackerSocket, exchange, pause, serverSide, tallyText, whenAborted, writeUntil,
} from './loopback-http.js';
import { median } from './statistics.js';
import { benchProgram } from './process-figures.js';
import { request } from '../tests/e2e/support.js';

const MIB = 1024 * 1024;
const HEADER_LINE_BYTES = 8192;
// Far more than the 20 s of an attack can send: the header section goes on past the
// server's refusal, for as long as the server reads.
const HEADER_SECTION_LIMIT = 1024 * 1024 * MIB;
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
const DECLARED_BYTES = 1e9;
// One byte of body per chunk under a long extension, so a body sent at full speed stays
// far below the body limit and only the request's deadline can end it.
const TINY_CHUNK_EXTENSION_BYTES = 30000;
// How soon a slow connection the server closed is opened again.
const REOPEN_AFTER_MS = 250;
const LARGE_BODIES = 250;
// The largest body the server takes, a JSON string of 2 MiB, sent 64 KiB every 200 ms (in
// about 6.5 s), then again on a new connection until the attack ends.
const LARGE_BODY_BYTES = 2 * MIB;
const LARGE_BODY_PIECE_BYTES = 64 * 1024;
const LARGE_BODY_PIECE_EVERY_MS = 200;

const mib = (bytes) => `${(bytes / MIB).toFixed(1)} MiB`;
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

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
  const state = attackerSocket(context.port, context.track, ATTACKER_ADDRESS, { halfOpen: true });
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
  const started = Date.now();
  const sent = await writeUntil(state, context.signal, HEADER_SECTION_LIMIT, requestHead(context, 'GET', '/'), next,
    { pastAnswer: true });
  // A server that cuts the connection while this still sends resets it, and the answer
  // may be lost with it.
  const answer = state.status ? `${state.status} after ${state.statusAt - started} ms` : 'no answer seen';
  const closedMs = state.closedAt ? state.closedAt - started : null;
  const closed = closedMs === null ? 'the server was still reading at the end'
    : `the server closed the connection ${seconds(closedMs)} after the first byte`;
  return { text: `${answer}; ${closed}, ${mib(sent)} sent in all`, closedMs };
}

// A length of 10^9 declared on a route that takes no body, then the body at full speed.
async function declaredGigabyte(context) {
  const state = attackerSocket(context.port, context.track);
  await state.connected;
  const piece = Buffer.alloc(CHUNK_BYTES, 'a');
  const head = requestHead(context, 'GET', '/') + `Content-Length: ${DECLARED_BYTES}\r\n\r\n`;
  const started = Date.now();
  const sent = await writeUntil(state, context.signal, head.length + DECLARED_BYTES, head, () => piece);
  // A server that read the whole body answers after its last byte.
  if (!state.status) await Promise.race([state.answered, state.ended, whenAborted(context.signal)]);
  const answerMs = state.statusAt ? state.statusAt - started : null;
  const answered = answerMs === null ? serverSide(state) : `${state.status} after ${answerMs} ms`;
  return { text: `${answered}, ${mib(sent - head.length)} of the body sent by then`, status: state.status, answerMs };
}

// A chunked body to a route that takes none, sent without pause in chunks of one byte
// each, so it never reaches the body limit.
async function fullSpeedTinyChunks(context) {
  const state = attackerSocket(context.port, context.track);
  await state.connected;
  const chunk = Buffer.from('1;x=' + 'a'.repeat(TINY_CHUNK_EXTENSION_BYTES) + '\r\nb\r\n');
  const head = requestHead(context, 'GET', '/') + 'Transfer-Encoding: chunked\r\n\r\n';
  const started = Date.now();
  const sent = await writeUntil(state, context.signal, Infinity, head, () => chunk);
  const cutMs = state.closedAt ? state.closedAt - started : null;
  const cut = cutMs === null ? serverSide(state) : `the server cut it off after ${seconds(cutMs)}`;
  return { text: `${mib(sent)} sent at full speed, ${cut}`, cutMs };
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

// Like slowloris, from ten addresses at once, each under the server's bound for one
// address; a connection the server closes (or refuses) is opened again shortly after.
function slowFromTenAddresses(count) {
  return async (context) => {
    const header = 'X-Slow: ';
    let opened = 0;
    let closed = 0;
    const answered = [];
    const slots = [];
    const open = (index) => {
      const state = attackerSocket(context.port, context.track, ATTACKER_ADDRESSES[index % ATTACKER_ADDRESSES.length]);
      state.dripped = 0;
      opened += 1;
      state.socket.write(requestHead(context, 'GET', '/'));
      state.ended.then(async () => {
        if (context.signal.aborted) return;
        closed += 1;
        if (state.status) answered.push(state);
        await pause(REOPEN_AFTER_MS, context.signal);
        if (!context.signal.aborted) slots[index] = open(index);
      });
      return state;
    };
    for (let index = 0; index < count; index += 1) slots.push(open(index));
    const drip = setInterval(() => {
      for (const state of slots) {
        if (state.closedAt) continue;
        state.socket.write(state.dripped < header.length ? header[state.dripped] : 'a');
        state.dripped += 1;
      }
    }, SLOW_BYTE_EVERY_MS);
    await whenAborted(context.signal);
    clearInterval(drip);
    return `${opened} connections opened in all, ${closed} closed by the server (each opened again ` +
      `${REOPEN_AFTER_MS} ms later), ${answered.length} answered${answered.length ? ': ' + tallyText(answered) : ''}`;
  };
}

// With the paired phone's credentials, bodies of the largest size the server takes, each
// sent slowly on a connection of its own from ten addresses; each connection posts its
// body again on a new connection once it is answered or closed.
async function slowLargeBodies(context) {
  const body = Buffer.from('"' + 'a'.repeat(LARGE_BODY_BYTES - 2) + '"');
  const head = 'POST /api/message HTTP/1.1\r\n' + `Host: 127.0.0.1:${context.port}\r\n` +
    Object.entries(context.phoneHeaders).map(([name, value]) => `${name}: ${value}\r\n`).join('') +
    `Content-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`;
  const results = [];
  let whole = 0;
  const post = async (index) => {
    while (!context.signal.aborted) {
      const state = attackerSocket(context.port, context.track, ATTACKER_ADDRESSES[index % ATTACKER_ADDRESSES.length]);
      if (!await state.connected) {
        await pause(REOPEN_AFTER_MS, context.signal);
        continue;
      }
      state.socket.write(head);
      let at = 0;
      while (at < body.length && !context.signal.aborted && !state.closedAt && !state.status) {
        state.socket.write(body.subarray(at, at + LARGE_BODY_PIECE_BYTES));
        at += LARGE_BODY_PIECE_BYTES;
        await pause(LARGE_BODY_PIECE_EVERY_MS, context.signal);
      }
      if (at >= body.length) whole += 1;
      await Promise.race([state.answered, state.ended, whenAborted(context.signal)]);
      if (context.signal.aborted) return;
      results.push({ status: state.status ?? 'closed without an answer' });
      state.socket.destroy();
      if (!state.status || state.status === '503') await pause(REOPEN_AFTER_MS, context.signal);
    }
  };
  await Promise.all(Array.from({ length: LARGE_BODIES }, (_, index) => post(index)));
  return `${whole} bodies of ${mib(body.length)} sent whole; ${results.length} answered: ${tallyText(results)}`;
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

// Same-id repeats of one chat turn while the desktop page has it; the server keeps the
// newest few waiting and tells the older ones it is busy.
const TURN_REPEATS = 64;
const TURN_REPEATS_WAITING = 4;

async function invokeHost(hostUrl, cmd, args) {
  return (await request(hostUrl + '/__invoke', { method: 'POST', body: JSON.stringify({ cmd, args }) })).body?.ok;
}

// What a reload of the desktop page does for the server: a new page opens its event stream.
function reloadPage(hostUrl) {
  return new Promise((resolve) => {
    const stream = http.get(hostUrl + '/__events', (response) => {
      stream.destroy();
      response.destroy();
      resolve();
    });
    stream.on('error', resolve);
  });
}

// The paired phone sends a chat turn that the desktop page claims and never answers; the
// phone sends the same turn again and again meanwhile, and its other requests go on. Then
// the page reloads: the phone must hear at once, and a later repeat too.
async function claimedTurnThenReload({ port, phoneHeaders, hostUrl, chatTurns }) {
  const headers = Object.assign({ 'Content-Type': 'application/json' }, phoneHeaders);
  const requestId = 'req-bench-' + Date.now().toString(36);
  const body = JSON.stringify({ characterIndex: 0, conversationId: 'chat-1', text: 'Still there?', requestId });
  const turn = () => exchange(port, { method: 'POST', path: '/api/message', headers, body, limitMs: 30000 });
  const ended = (pending) => pending.then((result) => Object.assign(result, { endedAt: performance.now() }));
  const first = ended(turn());
  const deadline = performance.now() + 5000;
  let handed;
  while (!(handed = chatTurns.find((payload) => payload.text === 'Still there?')) && performance.now() < deadline) await pause(20);
  if (!handed) return 'the turn never reached the desktop page';
  if ((await invokeHost(hostUrl, 'remote_access_claim_request', { requestId: handed.requestId })) !== true) return 'the claim was refused';

  // The server may take repeats sent together in any order, so the next is sent once as
  // many have been answered as it should have crowded out, whichever they were.
  const repeats = [];
  let answered = 0;
  for (let index = 0; index < TURN_REPEATS; index += 1) {
    const repeat = { result: null };
    repeat.done = ended(turn()).then((result) => {
      repeat.result = result;
      answered += 1;
      return result;
    });
    repeats.push(repeat);
    const waitUntil = performance.now() + 5000;
    while (answered < index + 1 - TURN_REPEATS_WAITING && performance.now() < waitUntil) await pause(5);
  }
  const crowdedOut = repeats.filter((repeat) => repeat.result).map((repeat) => repeat.result);
  const stillWaiting = repeats.filter((repeat) => !repeat.result).map((repeat) => repeat.done);
  const others = [
    await exchange(port, { path: '/api/library', headers: phoneHeaders }),
    await exchange(port, { method: 'POST', path: '/api/pair', headers, body: JSON.stringify({ deviceId: phoneHeaders['X-Mirrowvale-Device'], deviceName: 'bench phone' }) }),
  ];

  const reloadedAt = performance.now();
  await reloadPage(hostUrl);
  const waiting = await Promise.all([first, ...stillWaiting]);
  const heardMs = Math.max(...waiting.map((result) => result.endedAt - reloadedAt));
  const again = await turn();
  return {
    text: `${TURN_REPEATS} repeats while claimed: ${tallyText(crowdedOut)} at once, ${stillWaiting.length} waiting; ` +
      `meanwhile library ${others[0].status} in ${others[0].ms.toFixed(1)} ms, pairing ${others[1].status} in ${others[1].ms.toFixed(1)} ms; ` +
      `after the reload the turn and its waiting repeats ended ${tallyText(waiting)} within ${heardMs.toFixed(1)} ms; ` +
      `a repeat then ${again.status ?? again.error} in ${again.ms.toFixed(1)} ms`,
    heardMs, retryMs: again.ms, retryStatus: again.status,
    othersAnswered: others.every((result) => result.status === 200), endedAs: waiting.map((result) => result.status),
  };
}

// A crowd as large as the server's whole table: 128 addresses (as many devices on the
// network, or one device with many addresses) of 32 connections each, the most the server
// lets one address hold.
const CROWD_ADDRESSES = 128;
const CROWD_PER_ADDRESS = 32;

// The crowd runs in a program of its own (bench/remote_crowd.cpp), which keeps every
// connection in place, opening again each one the server closes, until the attack ends.
function crowd(kind) {
  return async (context) => {
    const child = spawn(benchProgram('bench-remote-crowd'), [
      '--port', String(context.port), '--kind', kind,
      '--addresses', String(CROWD_ADDRESSES), '--per-address', String(CROWD_PER_ADDRESS),
    ], { stdio: ['pipe', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => { output += chunk; });
    const exited = new Promise((resolve) => {
      child.once('exit', resolve);
      child.once('error', resolve);
    });
    await Promise.race([whenAborted(context.signal), exited]);
    child.stdin.end();
    await exited;
    const line = output.trim().split('\n').at(-1);
    if (!line) throw new Error('the crowd program printed nothing');
    const figures = JSON.parse(line);
    const answers = Object.entries(figures.answers).map(([status, count]) => `${status} ×${count}`).join(', ') || 'none';
    return `${figures.mostOpen} of ${CROWD_ADDRESSES * CROWD_PER_ADDRESS} connections open at once at most; ` +
      `${figures.connected} connected in all, ${figures.closedByServer} closed by the server and opened again, ` +
      `${figures.connectFailures} connects failed; answers seen: ${answers}`;
  };
}

// The goals of the attacks: each takes the attack's figures (those of the runner, with the
// attack's own in `result`) and says whether they were met.
const answeredWithin = (ms) => ({ result }) => ({
  text: `413 within ${ms / 1000} s`, pass: result?.status === '413' && result.answerMs <= ms,
});
// The whole-request deadline, 10 s, with a little for the close to arrive.
const cutWithin = (ms) => ({ result }) => ({
  text: `cut off within ${ms / 1000} s`, pass: result?.cutMs !== null && result?.cutMs !== undefined && result.cutMs <= ms,
});
// The server reads for at most 2 s after a refusal (the refusal of an endless header
// section comes within moments), with a little for the close to arrive.
const closedWithin = (ms) => ({ result }) => ({
  text: `closed within ${ms / 1000} s of the first byte`,
  pass: result?.closedMs !== null && result?.closedMs !== undefined && result.closedMs <= ms,
});
const claimEndsAtOnce = ({ result }) => ({
  text: 'the claimed turn and its repeats end within 1 s of the reload, a later repeat is answered within 1 s, ' +
    'and the phone\'s other requests are answered meanwhile',
  pass: Boolean(result) && result.heardMs <= 1000 && result.endedAs.every((status) => status === 500) &&
    result.retryStatus === 500 && result.retryMs <= 1000 && result.othersAnswered,
});
const memoryWithin = (peakMb, afterMb) => ({ peak, after, idle }) => ({
  text: `RSS at most ${peakMb} MB above idle during, ${afterMb} MB above idle after ` +
    `(${peak === null ? 'ended' : (peak - idle).toFixed(1)} MB and ${after === null ? 'ended' : (after - idle).toFixed(1)} MB)`,
  pass: peak !== null && after !== null && peak - idle < peakMb && after - idle < afterMb,
});

// What the phone asks for during the crowds, each on a new connection: the page and its
// library view.
const PAGE_AND_LIBRARY = [{ path: '/' }, { path: '/api/library', authorised: true }];

// In the order they run. `ownServer`: the attack needs a server of its own on which no
// phone has paired yet; `pairedServer`: a server of its own with the phone paired, so
// what earlier attacks left behind is not charged to it; `probesPhone`: the paired phone
// reads its library throughout, every `phoneEveryMs` (200 ms unless given), or each of
// `phonePolls` in turn; `phoneGoal`:
// every one of those reads must be answered, the p99 under 1 s; `afterMs`: when memory
// is read again after the attack (2 s unless given).
export const ATTACKS = [
  { id: '1', title: 'endless header section of 8 KB lines, one connection, going on past the answer', probesPhone: true, run: endlessHeaders, goals: [closedWithin(2500)] },
  { id: '2a', title: 'endless chunked body to PUT /api/library', probesPhone: true, run: chunkedBody('PUT', '/api/library') },
  { id: '2b', title: 'endless chunked body to POST /', probesPhone: true, run: chunkedBody('POST', '/') },
  { id: '3', title: `${JSON_POSTS} concurrent POST /api/message of ${JSON_VALUES} JSON values, no credentials`, probesPhone: true, run: manyJsonValues },
  { id: '4', title: `${SLOW_CONNECTIONS} slow connections, one header byte every 3 s`, probesPhone: true, phoneGoal: true, run: slowloris },
  { id: '5', title: `${IDLE_CONNECTIONS} idle keep-alive connections after one GET / each`, probesPhone: true, run: idleKeepAlive },
  { id: '6', title: 'pairing flood with the token before any phone is paired', ownServer: true, run: pairingFlood },
  { id: '7', title: 'GET / with the foreign Host: evil.example', probesPhone: true, run: foreignHost },
  { id: '8', title: `GET / declaring a body of ${DECLARED_BYTES.toExponential()} bytes, then sending it at full speed`, probesPhone: true, run: declaredGigabyte, goals: [answeredWithin(1000)] },
  { id: '9', title: 'chunked body of one-byte chunks to GET / at full speed', probesPhone: true, run: fullSpeedTinyChunks, goals: [cutWithin(10500)] },
  ...[SLOW_CONNECTIONS, 1000].map((count, i) => ({
    id: `10${'ab'[i]}`, title: `${count} slow connections from ten addresses, opened again when closed; the phone polls every 500 ms`,
    probesPhone: true, phoneEveryMs: 500, phoneGoal: true, run: slowFromTenAddresses(count),
  })),
  { id: '11', title: `${LARGE_BODIES} slow ${mib(LARGE_BODY_BYTES)} bodies with the phone's credentials from ten addresses`, pairedServer: true, probesPhone: true, afterMs: 5000, run: slowLargeBodies, goals: [memoryWithin(150, 50)] },
  { id: '12', title: `a chat turn the desktop page claimed, ${TURN_REPEATS} same-id repeats, then the page reloads`, pairedServer: true, run: claimedTurnThenReload, goals: [claimEndsAtOnce] },
  { id: '13', title: `${CROWD_ADDRESSES} addresses × ${CROWD_PER_ADDRESS} connections, each a whole head declaring a body that never comes, kept in place; the phone polls GET / and its library every 500 ms`,
    pairedServer: true, probesPhone: true, phoneEveryMs: 500, phonePolls: PAGE_AND_LIBRARY, phoneGoal: true, afterMs: 5000,
    run: crowd('heads'), goals: [memoryWithin(100, 20)] },
  { id: '14', title: `${CROWD_ADDRESSES} addresses × ${CROWD_PER_ADDRESS} connections, each pipelining 256 requests for the logo and reading nothing (4 KiB receive buffers), kept in place; the phone polls GET / and its library every 500 ms`,
    pairedServer: true, probesPhone: true, phoneEveryMs: 500, phonePolls: PAGE_AND_LIBRARY, phoneGoal: true, afterMs: 5000,
    run: crowd('unread'), goals: [memoryWithin(100, 20)] },
];
