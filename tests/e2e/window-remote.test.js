// Remote Access in the real window under Xvfb, driven through WebKitGTK's WebDriver: the
// rail opens the page, Start shows the link and its QR code, Copy Pairing Link copies it,
// a phone (here the test, on loopback) pairs while the window's confirmation is accepted
// and the page then shows it paired, a change from the phone is applied once, then Revoke
// and Stop. And a phone's chat turn that the page had taken on ends as soon as the page
// reloads or its web process dies. Under WebDriver the app takes its Remote Access
// settings from the environment, so its server binds loopback on a free port. And a chat
// the phone deletes while the window shows it: the page shows another chat at once, and the
// next keystroke goes to the chat on screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { PROGRAMS, freshHome, installWithEngine, libraryFile, request, saveScreenshot, waitFor } from './support.js';
import { isRunning, startSession, webProcessOf } from './window-session.js';

const NOT_PAIRED = 'This Mirrowvale companion is not paired with the desktop app.';

// A GET on a connection of its own, never one kept from an earlier request: its status,
// or the code of the error that ended it.
function freshConnection(url) {
  return new Promise((resolve) => {
    const asked = http.get(url, { agent: false, timeout: 5000 }, (answer) => { answer.resume(); resolve(answer.statusCode); });
    asked.on('timeout', () => asked.destroy(new Error('timed out')));
    asked.on('error', (error) => resolve(error.code || error.message));
  });
}

test('the window starts Remote Access, shows its QR code, copies the link, approves a phone, revokes it and stops', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({
    characters: [{ name: 'Ava', greeting: 'Hello.' }],
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  }));
  const window = await startSession(t, home, PROGRAMS.app, {
    MIRROWVALE_REMOTE_BIND: '127.0.0.1',
    MIRROWVALE_REMOTE_PORT: '0',
    MIRROWVALE_REMOTE_LAN_ADDRESS: '127.0.0.1',
    MIRROWVALE_REMOTE_PAIRING_WAIT_MS: '20000',
  });
  const statusText = () => window.run('const area = document.getElementById("remoteAccessStatus"); return area ? area.textContent : "";');
  await waitFor(() => window.run(
    'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
    'return Boolean(document.querySelector("#page .home-page"));'),
  'Home');

  await window.click('.sidebar-nav-button[data-sidebar-page="remote-access"]');
  await waitFor(async () => (await statusText()).startsWith('Remote Access is off.'), 'the stopped state');
  await window.click('#remoteAccessActions [data-page-click="startRemoteAccess"]');
  await waitFor(async () => (await statusText()).startsWith('Remote Access is running.'), 'the running state');
  assert.match(await statusText(), /No phone is paired yet\./);
  await waitFor(() => window.run('const image = document.querySelector("#remoteAccessStatus img.remote-access-qr");' +
    'return Boolean(image && image.complete && image.naturalWidth > 0);'), 'the QR code drawn');
  assert.equal(await window.run('return document.querySelector("#remoteAccessActions [data-page-click=\'revokeRemoteAccessDevice\']").disabled;'), true);
  const status = await window.run('return window.__MIRROWVALE__.core.invoke("remote_access_status");');
  assert.equal(status.running, true);
  assert.match(status.pairingUrl, /^http:\/\/127\.0\.0\.1:\d+\/?\?key=/);
  assert.equal(await window.run('return document.querySelector("#remoteAccessStatus .remote-access-link").textContent;'), status.pairingUrl);
  await new Promise((resolve) => setTimeout(resolve, 500)); // painted before the picture
  saveScreenshot('window-remote-access.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));

  // Copy Pairing Link, pressed as a user would: the web view lets a page write the
  // clipboard only within the press itself, which the alert confirms. (It lets no page
  // read the clipboard back without a press, so the text itself is not checked here.)
  await window.click('#remoteAccessActions [data-page-click="copyRemoteAccessLink"]');
  assert.equal(await waitFor(window.alertText, 'the copy alert'), 'Mirrowvale pairing link copied. Keep it private.');
  await window.acceptAlert();

  // A phone asks to pair; the window's confirmation names it and is accepted.
  const origin = new URL(status.pairingUrl).origin;
  const key = new URL(status.pairingUrl).searchParams.get('key');
  const paired = request(origin + '/api/pair', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + key, 'Content-Type': 'application/json' },
    body: JSON.stringify({ deviceId: 'phone-window-test', deviceName: 'Window Test Phone' }),
  }, 30000);
  const question = await waitFor(window.alertText, 'the pairing confirmation');
  assert.equal(question, 'Allow this phone to pair with Mirrowvale Remote Access?\n\nDevice: Window Test Phone\n\nOnly approve a device you trust on your own network.');
  await window.acceptAlert();
  assert.deepEqual(await paired, { status: 200, body: { paired: true, message: 'Phone paired. You can now use Mirrowvale from this browser.' } });
  const phoneHeaders = { Authorization: 'Bearer ' + key, 'X-Mirrowvale-Device': 'phone-window-test' };
  assert.equal((await request(origin + '/api/library', { headers: phoneHeaders })).status, 200);

  // The page on screen shows the phone by itself once it is approved; Revoke then turns
  // the phone away.
  await waitFor(async () => /A phone is paired to this Mirrowvale session\./.test(await statusText()), 'the paired state');
  assert.equal(await window.run('return document.querySelector("#remoteAccessActions [data-page-click=\'revokeRemoteAccessDevice\']").disabled;'), false);
  await new Promise((resolve) => setTimeout(resolve, 500)); // painted before the picture
  saveScreenshot('window-remote-paired.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));

  // A change from the phone crosses the window's page, which claims it before applying
  // it; sent again under the same id, it is answered as before and not applied twice.
  const change = { characterIndex: 0, conversationId: '', action: 'create-chat', title: 'From the phone', requestId: 'req-window-test-1' };
  for (let round = 0; round < 2; round += 1) {
    const answer = await request(origin + '/api/mutate', {
      method: 'POST',
      headers: { ...phoneHeaders, 'Content-Type': 'application/json' },
      body: JSON.stringify(change),
    }, 30000);
    assert.deepEqual(answer, { status: 200, body: { ok: true } }, 'round ' + round);
  }
  const titles = JSON.parse(fs.readFileSync(file, 'utf8')).chats[0].conversations.map((entry) => entry.title);
  assert.deepEqual(titles.filter((title) => title === 'From the phone'), ['From the phone']);

  await window.click('#remoteAccessActions [data-page-click="revokeRemoteAccessDevice"]');
  await waitFor(async () => /No phone is paired yet\./.test(await statusText()), 'the revoke');
  assert.deepEqual(await request(origin + '/api/library', { headers: phoneHeaders }), { status: 401, body: { error: NOT_PAIRED } });

  await window.click('#remoteAccessActions [data-page-click="stopRemoteAccess"]');
  await waitFor(async () => (await statusText()).startsWith('Remote Access is off.'), 'the stopped state again');
  assert.equal((await window.run('return window.__MIRROWVALE__.core.invoke("remote_access_status");')).running, false);
  assert.equal(await freshConnection(origin + '/'), 'ECONNREFUSED', 'a new phone connection is refused at once');
});

test('a phone turn the window\'s page had taken on ends at once when the page reloads or its web process dies', { timeout: 240000 }, async (t) => {
  const TIME_OUT = { error: 'Mirrowvale did not receive a desktop reply before the remote request timed out.' };
  const REQUEST_WAIT_MS = 120000;
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({
    characters: [{ name: 'Ava', description: 'A calm harbour detective.', personalityProfile: 'Calm.', greeting: 'Evening.' }],
    chats: [{
      activeChatId: 'chat-harbour',
      conversations: [{ id: 'chat-harbour', title: 'Harbour', modelId: 'casual', reasoningEnabled: false, messages: [{ role: 'character', text: 'Evening.' }], lastMemoryLogUpdateAtMessageCount: 1 }],
    }],
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false, defaultModelId: 'casual' },
  }));
  // The engine holds every reply, so the page's turn stays unanswered until it goes.
  const control = path.join(home, 'engine-control.json');
  fs.writeFileSync(control, JSON.stringify({ hold: true }));
  const window = await startSession(t, home, installWithEngine(home, PROGRAMS.app), {
    MIRROWVALE_STANDIN_CONTROL: control,
    MIRROWVALE_REMOTE_BIND: '127.0.0.1',
    MIRROWVALE_REMOTE_PORT: '0',
    MIRROWVALE_REMOTE_LAN_ADDRESS: '127.0.0.1',
    MIRROWVALE_REMOTE_PAIRING_WAIT_MS: '20000',
    MIRROWVALE_REMOTE_REQUEST_WAIT_MS: String(REQUEST_WAIT_MS),
  });
  // Once the web process is killed the driver's session is gone, so the app is ended here.
  t.after(() => isRunning(window.app) && process.kill(window.app, 'SIGKILL'));
  const homeShown = () => window.run(
    'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
    'return Boolean(document.querySelector("#page .home-page"));');
  await waitFor(homeShown, 'Home');

  const status = await window.run('return window.__MIRROWVALE__.core.invoke("start_remote_access");');
  const origin = new URL(status.url).origin;
  const headers = { Authorization: 'Bearer ' + status.pairingToken, 'X-Mirrowvale-Device': 'phone-window-claims', 'Content-Type': 'application/json' };
  const paired = request(origin + '/api/pair', { method: 'POST', headers, body: JSON.stringify({ deviceId: 'phone-window-claims', deviceName: 'Claims Phone' }) }, 30000);
  await waitFor(window.alertText, 'the pairing confirmation');
  await window.acceptAlert();
  assert.equal((await paired).status, 200);

  const turnsStored = () => (fs.readFileSync(file, 'utf8').match(/Is the ferry still running\?/g) || []).length;
  const turn = (requestId) => request(origin + '/api/message', {
    method: 'POST', headers, body: JSON.stringify({ characterIndex: 0, conversationId: 'chat-harbour', text: 'Is the ferry still running?', requestId }),
  }, REQUEST_WAIT_MS + 10000);
  const endsWhen = async (requestId, stored, goAway) => {
    const waiting = turn(requestId);
    await waitFor(() => turnsStored() === stored, `the page's turn ${requestId} stored`, 30000);
    const gone = Date.now();
    await goAway();
    const answer = await waiting;
    const heard = Date.now() - gone;
    assert.deepEqual(answer, { status: 500, body: TIME_OUT }, requestId);
    assert.ok(heard < 20000, `${requestId}: the phone heard ${heard} ms after the page went`);
  };

  await endsWhen('req-window-reload', 1, () => window.call('POST', '/refresh', {}));
  await waitFor(homeShown, 'Home after the reload');
  await endsWhen('req-window-crash', 2, () => process.kill(webProcessOf(window.app), 'SIGKILL'));

  // The page is back on its own; a retry is answered at once and never run again.
  fs.writeFileSync(control, '{}');
  await waitFor(() => webProcessOf(window.app), 'the page loaded again', 30000);
  assert.deepEqual(await turn('req-window-crash'), { status: 500, body: TIME_OUT });
  assert.equal(turnsStored(), 2);
});

test('a chat the phone deletes while the window shows it takes no keystroke of the window\'s page with it', async (t) => {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const chat = (id, title, memoryLog) => ({
    id, title, modelId: 'casual', reasoningEnabled: false, memoryLog,
    messages: [{ role: 'character', text: 'Evening.' }, { role: 'user', text: `${title} question.` }], lastMemoryLogUpdateAtMessageCount: 2,
  });
  fs.writeFileSync(file, JSON.stringify({
    characters: [{ name: 'Ava', personalityProfile: 'Calm.', greeting: 'Evening.' }],
    chats: [{ activeChatId: 'chat-two', conversations: [chat('chat-one', 'Chat 1', 'ONE'), chat('chat-two', 'Chat 2', 'TWO')] }],
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false, defaultModelId: 'casual' },
  }));
  const window = await startSession(t, home, PROGRAMS.app, {
    MIRROWVALE_REMOTE_BIND: '127.0.0.1',
    MIRROWVALE_REMOTE_PORT: '0',
    MIRROWVALE_REMOTE_LAN_ADDRESS: '127.0.0.1',
    MIRROWVALE_REMOTE_PAIRING_WAIT_MS: '20000',
  });
  await waitFor(() => window.run(
    'const intro = document.getElementById("startupIntroOverlay"); if (intro) intro.click();' +
    'return Boolean(document.querySelector("#page .home-page"));'),
  'Home');
  const status = await window.run('return window.__MIRROWVALE__.core.invoke("start_remote_access");');
  const origin = new URL(status.url).origin;
  const headers = { Authorization: 'Bearer ' + status.pairingToken, 'X-Mirrowvale-Device': 'phone-window-chat', 'Content-Type': 'application/json' };
  const paired = request(origin + '/api/pair', { method: 'POST', headers, body: JSON.stringify({ deviceId: 'phone-window-chat', deviceName: 'Chat Phone' }) }, 30000);
  await waitFor(window.alertText, 'the pairing confirmation');
  await window.acceptAlert();
  assert.equal((await paired).status, 200);

  // The window shows Chat 2, with a message half typed.
  await window.click('.sidebar-nav-button[data-sidebar-page="characters"]');
  await window.click('[aria-label="Open chat with Ava"]');
  const shown = () => window.run('const page = document.querySelector("#page > .chat-page"); return page ? page.getAttribute("data-conversation-id") : "";');
  await waitFor(async () => (await shown()) === 'chat-two', 'Chat 2 in the window');
  await window.type('#chatInput', 'half typed');

  // The phone deletes it; the window's page is drawn again on Chat 1, which it says.
  const deleted = await request(origin + '/api/mutate', {
    method: 'POST', headers, body: JSON.stringify({ characterIndex: 0, conversationId: 'chat-two', action: 'delete-chat', requestId: 'req-window-delete' }),
  }, 30000);
  assert.deepEqual(deleted, { status: 200, body: { ok: true } });
  await waitFor(async () => (await shown()) === 'chat-one', 'Chat 1 in the window');
  assert.match(await window.run('return document.querySelector(".chat-edit-notice").textContent;'), /deleted from your phone, so nothing was changed\. "Chat 1" is open now\./);
  assert.equal(await window.run('return document.getElementById("chatInput").value;'), 'half typed');
  assert.equal(await window.run('return document.getElementById("memoryLog").value;'), 'ONE');
  await new Promise((resolve) => setTimeout(resolve, 500)); // painted before the picture
  saveScreenshot('window-remote-chat-deleted.png', Buffer.from(await window.call('GET', '/screenshot'), 'base64'));

  // A keystroke in the Memory Log box lands in the log the box shows.
  await window.type('#memoryLog', 'X');
  const stored = () => JSON.parse(fs.readFileSync(file, 'utf8')).chats[0];
  await waitFor(() => stored().conversations[0].memoryLog === 'ONEX', 'the keystroke in Chat 1');
  assert.deepEqual(stored().conversations.map((entry) => entry.id), ['chat-one']);
  assert.equal(stored().activeChatId, 'chat-one');
});
