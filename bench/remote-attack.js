// Prints how the Remote Access server holds up against hostile clients: the real phone
// server inside the test host's process on 127.0.0.1 and a free port, one paired phone,
// and the attacks of remote-attacks.js one after another, each at most 20 s. For each it
// prints the server process's resident memory before, at its peak during and 2 s (or the
// attack's own time) after the attack, and how the phone's requests fared meanwhile; then
// the goals with PASS or FAIL. The crowds come from bench-remote-crowd, built beside the
// host. Figures only: the run fails only when the
// benchmark itself cannot run.
//   bench/remote-attack                                 (builds the host, then runs this)
//   MIRROWVALE_BUILD=build-bench node bench/remote-attack.js [ATTACK_ID ...]   (all unless named)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setMaxListeners } from 'node:events';
import http from 'node:http';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { libraryFile, request, startTestHost } from '../tests/e2e/support.js';
import { exchange, pause, tallyText } from './loopback-http.js';
import { rssMegabytes } from './process-figures.js';
import { ATTACKS } from './remote-attacks.js';

const ATTACK_LIMIT_MS = 20000;
const AFTER_MS = 2000;
const SAMPLE_EVERY_MS = 50;
// An attack stops early once the server holds this much, so the machine stays usable.
const RSS_STOP_MB = 2000;
const PROBE_EVERY_MS = 200;
const PROBE_LIMIT_MS = 10000;
const SETTLE_MS = 1000;
// The main server waits long enough for the benchmark's own approval; the pairing flood's
// server gives up on a pairing nobody answers after 2 s.
const PAIRING_WAIT_MS = 10000;
const FLOOD_PAIRING_WAIT_MS = 2000;
const GOAL_RSS_BEYOND_IDLE_MB = 150;
const GOAL_PHONE_P99_MS = 1000;

// What the phone asks for unless an attack says otherwise: its library view.
const LIBRARY_POLL = [{ path: '/api/library', authorised: true }];

const PHONE = { deviceId: 'bench-phone', deviceName: 'bench phone' };

// A few characters with short chats, so the phone's library answer is small and its time
// is the server's queueing rather than its writing.
const LIBRARY = {
  characters: ['Ava', 'Elara', 'Bram'].map((name) => ({ name, description: `${name} keeps the harbour.`, greeting: 'Evening.' })),
  chats: [{ activeChatId: 'chat-1', conversations: [{ id: 'chat-1', title: 'Harbour', messages: [{ role: 'character', text: 'Evening.' }] }] }],
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
};

// The server's resident memory in MB, or null once its process has ended.
function serverRss(pid) {
  try {
    return rssMegabytes(pid);
  } catch {
    return null;
  }
}

const megabytes = (value) => (value === null ? 'ended' : `${value.toFixed(1)} MB`);

// Approves the real phone's pairing requests as the desktop's dialog would, notes the
// chat turns handed to the desktop in `chatTurns` (an attack may claim them as the page
// would), and drains every other event, so a flood of requests does not pile up in the host.
function approvePhonePairings(url, chatTurns) {
  const events = http.get(url + '/__events', (response) => {
    let text = '';
    response.setEncoding('utf8');
    response.on('data', (chunk) => {
      text += chunk;
      for (let end = text.indexOf('\n\n'); end >= 0; end = text.indexOf('\n\n')) {
        const frame = text.slice(0, end);
        text = text.slice(end + 2);
        if (!frame.startsWith('data: ')) continue;
        const { event, payload } = JSON.parse(frame.slice('data: '.length));
        if (event === 'remote-chat-request') chatTurns.push(payload);
        if (event !== 'remote-pair-request' || payload.deviceName !== PHONE.deviceName) continue;
        const args = { requestId: payload.requestId, approved: true };
        request(url + '/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'remote_access_approve_pairing', args }) })
          .catch((error) => console.warn('approving the phone: ' + error.message));
      }
    });
  });
  events.on('error', () => {});
  return events;
}

// The test host with its phone server started; `close()` stops it and removes its home.
async function startServer(pairingWaitMs) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'mirrowvale-bench-attack-'));
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  let host = null;
  let events = null;
  const close = async () => {
    events?.destroy();
    await host?.process.stop();
    fs.rmSync(home, { recursive: true, force: true });
  };
  try {
    host = await startTestHost(null, home, {
      MIRROWVALE_REMOTE_BIND: '127.0.0.1',
      MIRROWVALE_REMOTE_PORT: '0',
      MIRROWVALE_REMOTE_LAN_ADDRESS: '127.0.0.1',
      MIRROWVALE_REMOTE_PAIRING_WAIT_MS: String(pairingWaitMs),
    });
    const chatTurns = [];
    events = approvePhonePairings(host.url, chatTurns);
    const started = await request(host.url + '/__invoke', { method: 'POST', body: JSON.stringify({ cmd: 'start_remote_access', args: {} }) });
    if (!started.body?.ok) throw new Error('Remote Access did not start: ' + JSON.stringify(started.body));
    const server = { pid: host.process.pid, port: Number(new URL(started.body.ok.url).port), token: started.body.ok.pairingToken, close };
    server.phoneHeaders = { Authorization: 'Bearer ' + server.token, 'X-Mirrowvale-Device': PHONE.deviceId };
    Object.assign(server, { hostUrl: host.url, chatTurns });
    server.pairPhone = () => exchange(server.port, {
      method: 'POST', path: '/api/pair', headers: Object.assign({ 'Content-Type': 'application/json' }, server.phoneHeaders),
      body: JSON.stringify(PHONE), limitMs: pairingWaitMs + 5000,
    });
    return server;
  } catch (error) {
    await close();
    throw error;
  }
}

// A server with the phone paired, and its resident memory once it has settled.
async function startPairedServer() {
  const server = await startServer(PAIRING_WAIT_MS);
  const paired = await server.pairPhone();
  if (paired.status !== 200) {
    await server.close();
    throw new Error('the phone could not pair: ' + (paired.error || paired.body));
  }
  await pause(SETTLE_MS);
  server.idle = serverRss(server.pid);
  return server;
}

// The phone reads its library about every `everyMs` (or asks for each of `polls` in
// turn), one request at a time on a fresh connection, until `signal` is aborted; resolves
// with every result once the last request has ended.
async function watchPhone(server, signal, everyMs, polls = LIBRARY_POLL) {
  const results = [];
  while (!signal.aborted) {
    const started = performance.now();
    for (const poll of polls) {
      const headers = poll.authorised ? server.phoneHeaders : {};
      results.push(await exchange(server.port, { path: poll.path, headers, limitMs: PROBE_LIMIT_MS }));
    }
    await pause(Math.max(0, everyMs - (performance.now() - started)), signal);
  }
  return results;
}

function percentile(sorted, share) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))] : null;
}

// Percentiles of the answered requests; for the goal a failure counts as never answered.
function phoneFigures(results) {
  const answered = results.filter((result) => result.status === 200).map((result) => result.ms).sort((a, b) => a - b);
  const failed = results.filter((result) => result.status !== 200);
  const withFailures = answered.concat(failed.map(() => Infinity));
  return {
    count: results.length, failed, p50: percentile(answered, 0.5), p99: percentile(answered, 0.99),
    p99WithFailures: percentile(withFailures, 0.99),
  };
}

async function runAttack(attack, server) {
  const stop = new AbortController();
  // Every connection of an attack listens for its end.
  setMaxListeners(0, stop.signal);
  const before = serverRss(server.pid);
  let peak = before;
  const sampler = setInterval(() => {
    const rss = serverRss(server.pid);
    if (rss === null) return stop.abort('the server process ended');
    peak = Math.max(peak, rss);
    if (rss > RSS_STOP_MB) stop.abort(`stopped when the server passed ${RSS_STOP_MB} MB`);
  }, SAMPLE_EVERY_MS);
  const bound = setTimeout(() => stop.abort(`stopped at the ${ATTACK_LIMIT_MS / 1000} s bound`), ATTACK_LIMIT_MS);
  const loopDelay = monitorEventLoopDelay({ resolution: 10 });
  loopDelay.enable();
  const phone = attack.probesPhone
    ? watchPhone(server, stop.signal, attack.phoneEveryMs ?? PROBE_EVERY_MS, attack.phonePolls) : null;
  const sockets = new Set();
  let outcome;
  let result = null;
  try {
    result = await attack.run({
      port: server.port, token: server.token, phoneHeaders: server.phoneHeaders, signal: stop.signal,
      pairPhone: server.pairPhone, track: (socket) => sockets.add(socket),
      hostUrl: server.hostUrl, chatTurns: server.chatTurns,
    });
    outcome = typeof result === 'string' ? result : result.text;
  } catch (error) {
    outcome = 'the attack failed: ' + error.message;
  }
  const stopped = stop.signal.aborted ? stop.signal.reason : null;
  stop.abort();
  clearTimeout(bound);
  clearInterval(sampler);
  for (const socket of sockets) socket.destroy();
  await pause(attack.afterMs ?? AFTER_MS);
  const after = serverRss(server.pid);
  const results = phone ? await phone : null;
  loopDelay.disable();
  return {
    outcome: stopped ? `${outcome} (${stopped})` : outcome,
    result: typeof result === 'string' ? null : result,
    before, peak, after, idle: server.idle ?? before,
    phone: results && phoneFigures(results),
    loopDelayMs: loopDelay.max / 1e6,
  };
}

function printAttack(attack, figures) {
  const ms = (value) => (value === null ? '-' : `${value.toFixed(1)} ms`);
  console.log(`${attack.id}. ${attack.title}`);
  console.log(`      ${figures.outcome}`);
  console.log(`      server RSS  before ${megabytes(figures.before)}  peak ${megabytes(figures.peak)}  ` +
    `${(attack.afterMs ?? AFTER_MS) / 1000} s after ${megabytes(figures.after)}`);
  const phone = figures.phone;
  if (phone) {
    const failures = phone.failed.length ? ` (${tallyText(phone.failed)})` : '';
    const asked = (attack.phonePolls ?? LIBRARY_POLL).map((poll) => `GET ${poll.path}`).join(' and ');
    console.log(`      phone ${asked}  count ${phone.count}  p50 ${ms(phone.p50)}  p99 ${ms(phone.p99)}  ` +
      `failures ${phone.failed.length}${failures}`);
  }
  console.log(`      (the benchmark's own event loop was held up at most ${figures.loopDelayMs.toFixed(0)} ms)`);
}

function printGoals(runs) {
  // A server can go on growing after the attack has stopped, on what it had already read.
  const beyond = runs.map(({ attack, figures }) => ({
    id: attack.id,
    mb: figures.peak === null || figures.after === null ? Infinity : Math.max(figures.peak, figures.after) - figures.idle,
  }));
  const worst = beyond.reduce((a, b) => (b.mb > a.mb ? b : a));
  console.log(`RSS never above ${GOAL_RSS_BEYOND_IDLE_MB} MB beyond idle: ${worst.mb <= GOAL_RSS_BEYOND_IDLE_MB ? 'PASS' : 'FAIL'} ` +
    `(the most: ${worst.mb.toFixed(1)} MB beyond idle, attack ${worst.id})`);
  for (const { attack, figures } of runs) {
    if (attack.phoneGoal) {
      const phone = figures.phone;
      const p99 = phone?.p99WithFailures ?? Infinity;
      const p99Text = Number.isFinite(p99) ? p99.toFixed(1) + ' ms' : 'never answered';
      const pass = phone && phone.failed.length === 0 && p99 < GOAL_PHONE_P99_MS;
      console.log(`${attack.id}. phone answered every time, p99 under 1 s: ${pass ? 'PASS' : 'FAIL'} ` +
        `(p99 ${p99Text} over ${phone?.count ?? 0} requests of which ${phone?.failed.length ?? 0} failed; a failure counts as never answered)`);
    }
    for (const goal of attack.goals ?? []) {
      const { text, pass } = goal(figures);
      console.log(`${attack.id}. ${text}: ${pass ? 'PASS' : 'FAIL'}`);
    }
  }
}

async function main() {
  console.log(`Remote Access under attack: the test host's phone server on 127.0.0.1, attackers from 127.0.0.2(-11) ` +
    'and crowds from 127.0.1.1(-128), ' +
    `each attack at most ${ATTACK_LIMIT_MS / 1000} s; MB are 10^6 bytes of VmRSS`);
  const named = process.argv.slice(2);
  const attacks = named.length ? ATTACKS.filter((attack) => named.includes(attack.id)) : ATTACKS;
  let server = await startPairedServer();
  console.log(`idle RSS ${megabytes(server.idle)} (the test host with its phone server, one phone paired)\n`);
  const runs = [];
  try {
    for (const attack of attacks) {
      if (attack.pairedServer) {
        const own = await startPairedServer();
        try {
          runs.push({ attack, figures: await runAttack(attack, own) });
        } finally {
          await own.close();
        }
      } else if (attack.ownServer) {
        const own = await startServer(FLOOD_PAIRING_WAIT_MS);
        try {
          await pause(SETTLE_MS);
          own.idle = serverRss(own.pid);
          runs.push({ attack, figures: await runAttack(attack, own) });
        } finally {
          await own.close();
        }
      } else {
        runs.push({ attack, figures: await runAttack(attack, server) });
      }
      printAttack(attack, runs.at(-1).figures);
      // Memory an attack left behind, or a server it ended, would be charged to the next
      // attack; that one gets a server of its own.
      const now = serverRss(server.pid);
      if (now === null || now > server.idle + GOAL_RSS_BEYOND_IDLE_MB) {
        console.log(`      the server ${now === null ? 'has ended' : `still holds ${megabytes(now)}`}; ` +
          'the next attack gets a new one with the phone paired again');
        await server.close();
        server = await startPairedServer();
      }
    }
  } finally {
    await server.close();
  }
  console.log('');
  printGoals(runs);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
