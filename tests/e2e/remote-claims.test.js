// A phone request that the desktop page had taken on when the page went away: the desktop
// page in Chromium, served by the test host with the engine stand-in holding every reply,
// and the paired phone's requests sent straight to the phone server on loopback. The phone
// must hear the time-out as soon as the page reloads, every retry of the same request must
// get that answer at once, and retries must never crowd out the phone's other requests.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, freshHome, libraryFile, request, startHostWithEngine, waitFor } from './support.js';
import { openContext } from './suite-browser.js';

const TIME_OUT = { error: 'Mirrowvale did not receive a desktop reply before the remote request timed out.' };
const BUSY = { error: 'Mirrowvale Remote Access is busy with other phone requests. Try again in a moment.' };
const DEVICE = 'phone-claims';
const TURN_TEXT = 'Is the ferry still running?';
// Long enough that an answer within a few seconds can only come from the reload.
const REQUEST_WAIT_MS = 60000;
const RETRIES = 64;
// The server keeps this many repeats of one request waiting; older ones are told it is busy.
const JOINED_LIMIT = 4;

const LIBRARY = {
  characters: [{ name: 'Ava', description: 'A calm harbour detective.', personalityProfile: 'Calm.', greeting: 'Evening.' }],
  chats: [{
    activeChatId: 'chat-harbour',
    conversations: [{ id: 'chat-harbour', title: 'Harbour', modelId: 'casual', reasoningEnabled: false, messages: [{ role: 'character', text: 'Evening.' }], lastMemoryLogUpdateAtMessageCount: 1 }],
  }],
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false, defaultModelId: 'casual' },
};

const invoke = async (url, cmd, args = {}) => {
  const answer = await request(url + '/__invoke', { method: 'POST', body: JSON.stringify({ cmd, args }) });
  assert.ok(answer.body && 'ok' in answer.body, `${cmd}: ${JSON.stringify(answer.body)}`);
  return answer.body.ok;
};

// The phone's own requests, with the credentials of the current start.
function phoneOf(status) {
  const origin = new URL(status.url).origin;
  const headers = { Authorization: 'Bearer ' + status.pairingToken, 'X-Mirrowvale-Device': DEVICE, 'Content-Type': 'application/json' };
  const send = async (route, body) => {
    const started = Date.now();
    const answer = await request(origin + route, body === undefined ? { headers } : { method: 'POST', headers, body: JSON.stringify(body) }, REQUEST_WAIT_MS + 10000);
    return { ...answer, ms: Date.now() - started };
  };
  return {
    pair: () => send('/api/pair', { deviceId: DEVICE, deviceName: 'claims phone' }),
    library: () => send('/api/library'),
    turn: (requestId) => send('/api/message', { characterIndex: 0, conversationId: 'chat-harbour', text: TURN_TEXT, requestId }),
    favourite: (requestId) => send('/api/mutate', { characterIndex: 0, conversationId: '', action: 'toggle-character-favorite', isFavorite: true, requestId }),
  };
}

async function startAndPair(url) {
  const status = await invoke(url, 'start_remote_access');
  const phone = phoneOf(status);
  const paired = await phone.pair();
  assert.equal(paired.status, 200, JSON.stringify(paired.body));
  return Object.assign(phone, { status });
}

test('a turn the page had claimed ends when the page reloads, and its retries neither wait nor crowd out the phone', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(LIBRARY));
  const control = path.join(home, 'engine-control.json');
  fs.writeFileSync(control, JSON.stringify({ hold: true }));
  const url = await startHostWithEngine(t, home, {
    MIRROWVALE_STANDIN_CONTROL: control,
    MIRROWVALE_REMOTE_BIND: '127.0.0.1',
    // A port of its own rather than any free one, so the restart below must get it back
    // while the engine, started after Remote Access, still runs.
    MIRROWVALE_REMOTE_PORT: String(await freePort()),
    MIRROWVALE_REMOTE_LAN_ADDRESS: '127.0.0.1',
    MIRROWVALE_REMOTE_PAIRING_WAIT_MS: '15000',
    MIRROWVALE_REMOTE_REQUEST_WAIT_MS: String(REQUEST_WAIT_MS),
  });
  const context = await openContext(t, { viewport: { width: 1400, height: 900 } });
  const desktop = await context.newPage();
  await desktop.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  // The pairing question is approved as the user would.
  desktop.on('dialog', (dialog) => dialog.accept().catch(() => {}));
  await desktop.goto(url + '/');
  await desktop.waitForSelector('#page .home-page');
  const phone = await startAndPair(url);
  const turnsStored = () => (fs.readFileSync(file, 'utf8').match(/Is the ferry still running\?/g) || []).length;

  // The page claims the turn, stores the phone's message and waits for the held reply.
  const first = phone.turn('req-orphan');
  await waitFor(() => turnsStored() === 1, 'the claimed turn stored on the desktop');

  // A phone that retries while the turn is with the desktop holds a few waits only, and its
  // other requests go on being answered.
  // The server may take retries sent together in any order, so the test goes on by how
  // many have been answered, not by which.
  const retries = [];
  for (let index = 0; index < RETRIES; index += 1) {
    const retry = { answer: null };
    retry.done = phone.turn('req-orphan').then((answer) => { retry.answer = answer; return answer; });
    retries.push(retry);
    const crowdedOut = index + 1 - JOINED_LIMIT;
    await waitFor(() => retries.filter((each) => each.answer).length >= crowdedOut, `${crowdedOut} retries told the server is busy`);
  }
  const busy = retries.filter((retry) => retry.answer);
  const waiting = retries.filter((retry) => !retry.answer);
  assert.equal(busy.length, RETRIES - JOINED_LIMIT);
  for (const { answer } of busy) assert.deepEqual([answer.status, answer.body], [503, BUSY]);
  const library = await phone.library();
  assert.equal(library.status, 200);
  const favourite = await phone.favourite('req-favourite');
  assert.deepEqual([favourite.status, favourite.body], [200, { ok: true }]);

  const reloaded = Date.now();
  await desktop.reload();
  const ended = await Promise.all([first, ...waiting.map((retry) => retry.done)]);
  assert.equal(ended.length, JOINED_LIMIT + 1);
  const heardAfter = Date.now() - reloaded;
  for (const answer of ended) assert.deepEqual([answer.status, answer.body], [500, TIME_OUT]);
  assert.ok(heardAfter < REQUEST_WAIT_MS / 4, `the phone heard ${heardAfter} ms after the reload`);

  // A retry gets the same answer at once and is not run again, now that the reply may go.
  fs.writeFileSync(control, '{}');
  const again = await phone.turn('req-orphan');
  assert.deepEqual([again.status, again.body], [500, TIME_OUT]);
  await desktop.waitForSelector('#page .home-page');
  assert.equal(turnsStored(), 1, 'the retried turn reached the desktop again');

  // After a stop and a start, on the same port although the engine started meanwhile,
  // nothing of it waits: the same id still gets its answer, and a new turn is answered.
  await invoke(url, 'stop_remote_access');
  const restarted = await startAndPair(url);
  assert.equal(restarted.status.url, phone.status.url);
  const afterRestart = await restarted.turn('req-orphan');
  assert.deepEqual([afterRestart.status, afterRestart.body], [500, TIME_OUT]);
  const fresh = await restarted.turn('req-fresh');
  assert.equal(fresh.status, 200, JSON.stringify(fresh.body));
  assert.equal(typeof fresh.body.content, 'string');
});
