// HTTP on loopback for the Remote Access attack benchmark: whole exchanges through node's
// client, raw sockets for requests no client would send, and the tally of what came back.
// Every connection goes to 127.0.0.1; an attacker's leaves from 127.0.0.2 (or one of ten
// addresses from there to 127.0.0.11), so the server sees it as another client than the
// phone, or as ten other devices on the network.
import http from 'node:http';
import net from 'node:net';

export const ATTACKER_ADDRESS = '127.0.0.2';
export const ATTACKER_ADDRESSES = Array.from({ length: 10 }, (_, i) => `127.0.0.${i + 2}`);

// Resolves when `signal` is aborted (at once when it already is), never rejects.
export function whenAborted(signal) {
  return new Promise((resolve) => {
    if (signal.aborted) resolve();
    else signal.addEventListener('abort', resolve, { once: true });
  });
}

// Waits `ms`, or less when `signal` is aborted first.
export function pause(ms, signal = undefined) {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    if (signal?.aborted) done();
    else signal?.addEventListener('abort', done, { once: true });
  });
}

// One request and its whole answer: { status, body, ms } or { error, ms }; it never
// rejects. `from` is the source address, `limitMs` the time the whole exchange may take,
// `agent` a keep-alive agent (a fresh connection otherwise).
export function exchange(port, { method = 'GET', path = '/', headers = {}, body, from, agent = false, signal, limitMs = 10000 }) {
  const start = performance.now();
  return new Promise((resolve) => {
    let done = false;
    const finish = (result) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve(Object.assign(result, { ms: performance.now() - start }));
    };
    const failed = (error) => finish({ error: error.code || error.message });
    const request = http.request({ host: '127.0.0.1', port, method, path, headers, agent, localAddress: from, signal });
    const timer = setTimeout(() => request.destroy(Object.assign(new Error(), { code: 'no answer in time' })), limitMs);
    request.on('response', (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => finish({ status: response.statusCode, body: Buffer.concat(chunks).toString() }));
      response.on('error', failed);
    });
    request.on('error', failed);
    request.end(body);
  });
}

// "400 ×31, ECONNRESET ×1": how many answers had each status or failed with each error.
export function tallyText(results) {
  const counts = new Map();
  for (const result of results) {
    const key = String(result.status ?? result.error);
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1]).map(([key, count]) => `${key} ×${count}`).join(', ') || 'none';
}

// A raw connection from an attacker's address, handed to `track` so the benchmark closes
// it when the attack ends. It notes the status of the first answer and when it began to
// arrive, when an answer with a Content-Length had arrived whole, and when the server
// closed the connection. With `halfOpen` it goes on sending after the server has stopped
// sending, until the server closes for good (so the close is seen at the next write).
export function attackerSocket(port, track, from = ATTACKER_ADDRESS, { halfOpen = false } = {}) {
  const socket = net.connect({ host: '127.0.0.1', port, localAddress: from, allowHalfOpen: halfOpen });
  socket.setNoDelay(true);
  track(socket);
  const state = { socket, head: '', bytes: 0, status: null, statusAt: null, complete: false, answeredAt: null, closedAt: null };
  state.connected = new Promise((resolve) => {
    socket.once('connect', () => resolve(true));
    socket.once('error', () => resolve(false));
  });
  state.ended = new Promise((resolve) => socket.once('close', () => {
    state.closedAt = Date.now();
    resolve();
  }));
  let answered;
  state.answered = new Promise((resolve) => { answered = resolve; });
  socket.on('error', () => {});
  socket.on('data', (chunk) => {
    state.bytes += chunk.length;
    if (state.head.length < 16384) state.head += chunk.toString('latin1', 0, 16384);
    state.status ??= /^HTTP\/1\.[01] (\d{3})/.exec(state.head)?.[1] ?? null;
    if (state.status) state.statusAt ??= Date.now();
    const end = state.head.indexOf('\r\n\r\n');
    if (end < 0 || state.complete) return;
    const length = Number(/^content-length:\s*(\d+)/im.exec(state.head.slice(0, end))?.[1] ?? 0);
    if (state.bytes >= end + 4 + length) {
      state.complete = true;
      state.answeredAt = Date.now();
      answered();
    }
  });
  return state;
}

// What the server did with a raw connection by now.
export function serverSide(state) {
  if (state.status) return `the server answered ${state.status}${state.closedAt ? ' and closed the connection' : ''}`;
  if (state.closedAt) return 'the server closed the connection without an answer';
  return 'the server was still reading';
}

// Writes `head`, then the pieces of `next()` until `limit` bytes are written, the server
// answers (unless `pastAnswer`) or closes, or `signal` is aborted; returns the bytes
// written. A server that stops reading holds the writes back until one of those.
export async function writeUntil(state, signal, limit, head, next, { pastAnswer = false } = {}) {
  const { socket } = state;
  const stopped = whenAborted(signal);
  let sent = head.length;
  socket.write(head);
  while (sent < limit && !signal.aborted && !state.closedAt && (pastAnswer || !state.status)) {
    const piece = next();
    sent += piece.length;
    if (!socket.write(piece))
      await Promise.race([new Promise((resolve) => socket.once('drain', resolve)), state.ended, stopped]);
  }
  return sent;
}
