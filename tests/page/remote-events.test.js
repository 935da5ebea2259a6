// The Remote Access listeners: registered once, only inside the app, by the boot; and the
// pairing question the desktop asks when a phone wants to pair.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { settle } from './support/waits.js';

const REMOTE_EVENTS = ['remote-pair-request', 'remote-chat-request', 'remote-library-mutation'];
// The names of the Remote Access events among those listened to (the page listens to others too).
const remoteNames = (names) => names.filter((name) => name.startsWith('remote-'));

// The shared bridge with the shell's event interface, answering every command null unless
// `answers` says otherwise, and the page's confirm answering `confirmAnswer`; `confirms`
// holds the questions it asked.
function eventBridge({ answers = {}, confirmAnswer = true } = {}) {
  const bridge = fakeBridge(answers, { otherwise: null, events: true });
  const confirms = [];
  return {
    ...bridge,
    confirms,
    install(window) {
      bridge.install(window);
      window.confirm = (text) => {
        confirms.push(String(text));
        return confirmAnswer;
      };
    },
  };
}

test('the listeners are registered once, in order, however often the page asks', async () => {
  const bridge = eventBridge();
  const page = await loadPage({ setup: bridge.install });
  assert.equal(page.remoteAccessEventListenersReady, false);
  await Promise.all([page.initializeRemoteAccessEventListeners(), page.initializeRemoteAccessEventListeners()]);
  await page.initializeRemoteAccessEventListeners();
  assert.deepEqual(remoteNames(bridge.listeners.map((listener) => listener.name)), REMOTE_EVENTS);
  assert.equal(page.remoteAccessEventListenersReady, true);
});

const MISSING_INTERFACES = [
  { name: 'outside the app', install: () => {} },
  { name: 'no command bridge', install: (window) => { window.__MIRROWVALE__ = { event: { listen: async () => {} } }; } },
  { name: 'no event interface', install: (window) => { window.__MIRROWVALE__ = { core: { invoke: async () => null } }; } },
  { name: 'listen is not a function', install: (window) => { window.__MIRROWVALE__ = { core: { invoke: async () => null }, event: { listen: 'no' } }; } },
];

for (const row of MISSING_INTERFACES) {
  test(`without the event interface or the command bridge nothing is registered: ${row.name}`, async () => {
    const page = await loadPage({ setup: row.install });
    await page.initializeRemoteAccessEventListeners();
    assert.equal(page.remoteAccessEventListenersReady, false, row.name);
  });
}

test('a listener that cannot be registered leaves the flag set and the rest missing', async (t) => {
  t.mock.method(console, 'warn', () => {});
  const names = [];
  const page = await loadPage({
    setup(window) {
      window.__MIRROWVALE__ = {
        core: { invoke: async () => null },
        event: {
          listen: async (name) => {
            names.push(name);
            if (name === 'remote-chat-request') throw 'refused';
          },
        },
      };
    },
  });
  await page.initializeRemoteAccessEventListeners();
  await page.initializeRemoteAccessEventListeners();
  assert.deepEqual(remoteNames(names), ['remote-pair-request', 'remote-chat-request']);
  assert.equal(page.remoteAccessEventListenersReady, true);
});

test('the boot registers the listeners without waiting for the library', async () => {
  const bridge = eventBridge({ answers: { load_app_data: () => new Promise(() => {}) } });
  await loadPage({ markup: true, boot: true, setup: bridge.install });
  await settle();
  assert.deepEqual(remoteNames(bridge.listeners.map((listener) => listener.name)), REMOTE_EVENTS);
});

const PAIRING_QUESTIONS = [
  { name: 'a named device, approved', payload: { requestId: 'pair-abc', deviceName: 'Mozilla/5.0 (Linux; Android 14) <b>' }, confirm: true, device: 'Mozilla/5.0 (Linux; Android 14) <b>' },
  { name: 'an empty name, declined', payload: { requestId: 'pair-def', deviceName: '' }, confirm: false, device: 'Unknown device' },
  { name: 'no name, approved', payload: { requestId: 'pair-ghi' }, confirm: true, device: 'Unknown device' },
];

for (const row of PAIRING_QUESTIONS) {
  test(`the pairing question names the device and its answer goes back with the request id: ${row.name}`, async () => {
    const bridge = eventBridge({ confirmAnswer: row.confirm });
    const page = await loadPage({ markup: true, setup: bridge.install });
    await page.initializeRemoteAccessEventListeners();
    const before = page.document.getElementById('page').innerHTML;
    await bridge.deliver('remote-pair-request', row.payload);
    assert.deepEqual(bridge.confirms, [
      'Allow this phone to pair with Mirrowvale Remote Access?\n\nDevice: ' + row.device + '\n\nOnly approve a device you trust on your own network.',
    ]);
    assert.deepEqual(bridge.calls, [
      { name: 'remote_access_approve_pairing', args: { requestId: row.payload.requestId, approved: row.confirm } },
    ]);
    assert.equal(page.document.getElementById('page').innerHTML, before, 'the page is not redrawn');
  });
}

test('a pairing event without a payload still asks, about an unknown device', async () => {
  const bridge = eventBridge({ confirmAnswer: false });
  const page = await loadPage({ setup: bridge.install });
  await page.initializeRemoteAccessEventListeners();
  await bridge.deliver('remote-pair-request', null);
  assert.match(bridge.confirms[0], /\n\nDevice: Unknown device\n\n/);
  assert.deepEqual(bridge.calls.map((call) => call.args.approved), [false]);
});

test('an answer the server refuses is only written to the console', async (t) => {
  const errors = t.mock.method(console, 'error', () => {});
  const bridge = eventBridge({ answers: { remote_access_approve_pairing: () => Promise.reject('Mirrowvale could not finish pairing.') } });
  const page = await loadPage({ setup: bridge.install });
  page.window.alert = () => assert.fail('no alert');
  await page.initializeRemoteAccessEventListeners();
  await bridge.deliver('remote-pair-request', { requestId: 'pair-x', deviceName: 'Phone' });
  assert.deepEqual(errors.mock.calls.map((call) => call.arguments), [['Mirrowvale could not finish remote pairing.', 'Mirrowvale could not finish pairing.']]);
});

test('phone chat turns and library changes reach their handlers through the listeners', async () => {
  const bridge = eventBridge({ answers: { remote_access_claim_request: true } });
  const page = await loadPage({ setup: bridge.install });
  await page.initializeRemoteAccessEventListeners();
  await bridge.deliver('remote-chat-request', { requestId: 'chat-1', characterIndex: 0, conversationId: 'c', text: 'Hi' });
  await bridge.deliver('remote-library-mutation', { requestId: 'mutation-1', characterIndex: 0, action: 'create-chat' });
  await bridge.deliver('remote-library-mutation', undefined);
  // The library is empty before it has loaded, so both find no character.
  assert.deepEqual(bridge.calls.filter((call) => call.name.startsWith('remote_access_c')), [
    { name: 'remote_access_claim_request', args: { requestId: 'chat-1' } },
    { name: 'remote_access_complete_chat', args: { request: { requestId: 'chat-1', ok: false, content: null, error: 'Error: The selected character or chat is no longer available on this PC.' } } },
    { name: 'remote_access_claim_request', args: { requestId: 'mutation-1' } },
    { name: 'remote_access_complete_mutation', args: { request: { requestId: 'mutation-1', ok: false, error: 'Error: The selected character is no longer available on this PC.' } } },
  ]);
});

// The Remote Access page on screen, running without a phone, and a server that pairs the
// phone when the answer approves it.
async function openRemoteAccessPage(confirmAnswer) {
  const server = { paired: false };
  const bridge = eventBridge({
    confirmAnswer,
    answers: {
      remote_access_status: () => ({ running: true, url: 'http://192.168.1.20:8181', pairingUrl: 'http://192.168.1.20:8181?key=k', pairingToken: 'k', paired: server.paired }),
      remote_access_qr_svg: '<svg xmlns="http://www.w3.org/2000/svg"></svg>',
      remote_access_approve_pairing: (args) => { server.paired = args.approved; return null; },
    },
  });
  const page = await loadPage({ markup: true, setup: bridge.install });
  await page.initializeRemoteAccessEventListeners();
  await page.showRemoteAccess();
  return { page, bridge };
}

const remoteStatusText = (page) => page.document.getElementById('remoteAccessStatus').textContent;
const revokeButton = (page) => page.document.querySelector('#remoteAccessActions [data-page-click="revokeRemoteAccessDevice"]');

test('after the pairing question the Remote Access page on screen shows the status that followed', async () => {
  const approved = await openRemoteAccessPage(true);
  assert.match(remoteStatusText(approved.page), /No phone is paired yet\./);
  assert.equal(revokeButton(approved.page).disabled, true);
  await approved.bridge.deliver('remote-pair-request', { requestId: 'pair-1', deviceName: 'Phone' });
  assert.match(remoteStatusText(approved.page), /A phone is paired to this Mirrowvale session\./);
  assert.equal(revokeButton(approved.page).disabled, false);

  const declined = await openRemoteAccessPage(false);
  const reads = () => declined.bridge.calls.filter((call) => call.name === 'remote_access_status').length;
  const before = reads();
  await declined.bridge.deliver('remote-pair-request', { requestId: 'pair-2', deviceName: 'Phone' });
  assert.equal(reads(), before + 1, 'the status is read again');
  assert.match(remoteStatusText(declined.page), /No phone is paired yet\./);
  assert.equal(revokeButton(declined.page).disabled, true);
});

test('after the pairing question another page on screen stays as it is, without a status read', async () => {
  const { page, bridge } = await openRemoteAccessPage(true);
  page.showHome();
  const home = page.document.getElementById('page').innerHTML;
  const calls = bridge.calls.length;
  await bridge.deliver('remote-pair-request', { requestId: 'pair-1', deviceName: 'Phone' });
  assert.deepEqual(bridge.calls.slice(calls).map((call) => call.name), ['remote_access_approve_pairing']);
  assert.equal(page.document.getElementById('page').innerHTML, home);
});
