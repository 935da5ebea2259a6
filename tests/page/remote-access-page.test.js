// The Remote Access page: what it shows outside the app, with the server off and running,
// what its buttons do and say when a command fails, and that an answer arriving after the
// user has left writes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { settle, until } from './support/waits.js';

const QR_SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 21 21"><path d="M0 0h7v7H0z"/></svg>';

// A server that the buttons really start, stop and revoke, so each refresh shows what
// the commands did. `overrides` replaces single commands.
function remoteServer(overrides = {}) {
  const server = { running: false, paired: false, token: 'key-1', alerts: [], copied: [] };
  const status = () => (server.running
    ? { running: true, url: 'http://192.168.1.20:8181', pairingUrl: 'http://192.168.1.20:8181?key=' + server.token, pairingToken: server.token, paired: server.paired }
    : { running: false, url: '', pairingUrl: '', pairingToken: '', paired: false });
  server.bridge = fakeBridge({
    remote_access_status: status,
    remote_access_qr_svg: QR_SVG,
    start_remote_access: () => { server.running = true; return status(); },
    stop_remote_access: () => { server.running = false; server.paired = false; server.token = 'key-2'; return null; },
    remote_access_revoke_device: () => { server.paired = false; return null; },
    ...overrides,
  });
  server.install = (window) => {
    server.bridge.install(window);
    window.alert = (text) => server.alerts.push(String(text));
    Object.defineProperty(window.navigator, 'clipboard', {
      value: { writeText: async (text) => { server.copied.push(text); } },
      configurable: true,
    });
  };
  return server;
}

async function openRemoteAccess(server) {
  const page = await loadPage({ markup: true, setup: server && server.install });
  page.document.querySelector('[data-sidebar-page="remote-access"]').click();
  await settle();
  return page;
}

const statusOf = (page) => page.document.getElementById('remoteAccessStatus');
const buttonsOf = (page) => Array.from(page.document.querySelectorAll('#remoteAccessActions button'));
const buttonNamed = (page, label) => buttonsOf(page).find((button) => button.textContent === label);

test('the rail opens the page with its heading, introduction and warning, and marks its entry', async () => {
  const page = await openRemoteAccess(remoteServer());
  const panel = page.document.querySelector('#page .remote-access-panel');
  assert.equal(panel.querySelector('h2').textContent, 'Remote Access');
  assert.equal(panel.querySelector('p.home-intro').textContent,
    'Use the full Mirrowvale companion interface from a phone, tablet, or another computer while models, chats, characters, Story Notes, Lorebooks, and all saves stay on this PC.');
  const warning = panel.querySelector('.remote-access-warning');
  assert.equal(warning.querySelector('strong').textContent, 'LAN-only full companion mode.');
  assert.match(warning.textContent, /Do not post or share it\. Mirrowvale does not open router ports or expose llama-server\.$/);
  assert.ok(page.document.querySelector('[data-sidebar-page="remote-access"]').classList.contains('is-active'));
  assert.ok(statusOf(page).classList.contains('remote-access-status'));
  assert.ok(page.document.getElementById('remoteAccessActions').classList.contains('remote-access-actions'));
});

test('outside the app the page says so and offers no button', async () => {
  const page = await openRemoteAccess(null);
  assert.equal(statusOf(page).textContent, 'Remote Access is available only in the Mirrowvale desktop app.');
  assert.deepEqual(buttonsOf(page), []);
});

test('with the server off the page offers only Start, which starts it and shows the link', async () => {
  const server = remoteServer();
  const page = await openRemoteAccess(server);
  assert.equal(statusOf(page).querySelector('strong').textContent, 'Remote Access is off.');
  assert.equal(statusOf(page).textContent,
    'Remote Access is off.Start it to create a private pairing link for one phone on your local network.');
  assert.deepEqual(buttonsOf(page).map((button) => button.textContent), ['Start Remote Access']);

  buttonNamed(page, 'Start Remote Access').click();
  await settle();
  assert.deepEqual(server.bridge.names().slice(1), ['start_remote_access', 'remote_access_status', 'remote_access_qr_svg']);
  assert.equal(page.document.querySelector('.remote-access-link').textContent, 'http://192.168.1.20:8181?key=key-1');
});

test('running without a phone: link, QR code and three buttons, Revoke disabled', async () => {
  const server = remoteServer();
  server.running = true;
  const page = await openRemoteAccess(server);
  const status = statusOf(page);
  assert.deepEqual(Array.from(status.querySelectorAll('strong'), (bold) => bold.textContent), ['Remote Access is running.', 'Pairing Link']);
  assert.match(status.textContent, /No phone is paired yet\. Scan the QR code and approve the request on this PC\./);
  assert.equal(status.querySelectorAll('br').length, 3);
  const qr = status.querySelector('img.remote-access-qr');
  assert.equal(qr.getAttribute('alt'), 'Mirrowvale phone pairing QR code');
  assert.equal(qr.getAttribute('src'), 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(QR_SVG));

  assert.deepEqual(buttonsOf(page).map((button) => [button.textContent, button.className, button.disabled]), [
    ['Copy Pairing Link', 'secondary-action-button', false],
    ['Revoke Paired Phone', 'secondary-action-button', true],
    ['Stop Remote Access', 'chat-session-tab is-danger', false],
  ]);
});

test('with a phone paired Revoke forgets it, and Stop turns the server off', async () => {
  const server = remoteServer();
  server.running = true;
  server.paired = true;
  const page = await openRemoteAccess(server);
  assert.match(statusOf(page).textContent, /A phone is paired to this Mirrowvale session\./);

  buttonNamed(page, 'Revoke Paired Phone').click();
  await settle();
  assert.equal(server.paired, false);
  assert.equal(buttonNamed(page, 'Revoke Paired Phone').disabled, true);

  buttonNamed(page, 'Stop Remote Access').click();
  await settle();
  assert.equal(server.running, false);
  assert.equal(statusOf(page).querySelector('strong').textContent, 'Remote Access is off.');
  assert.deepEqual(server.alerts, []);
});

test('a QR code that cannot be made leaves the running state, the link and all buttons', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const server = remoteServer({ remote_access_qr_svg: () => Promise.reject('Mirrowvale could not create the pairing QR code: too long') });
  server.running = true;
  const page = await openRemoteAccess(server);
  assert.equal(statusOf(page).querySelector('strong').textContent, 'Remote Access is running.');
  assert.equal(page.document.querySelector('.remote-access-link').textContent, 'http://192.168.1.20:8181?key=key-1');
  assert.equal(page.document.querySelector('#page img'), null);
  assert.equal(buttonsOf(page).length, 3);
  assert.deepEqual(warn.mock.calls.map((call) => call.arguments),
    [['Mirrowvale could not load the pairing QR code.', 'Mirrowvale could not create the pairing QR code: too long']]);
});

test('a pairing link with markup in it is shown as text', async () => {
  const server = remoteServer();
  server.running = true;
  server.token = '<img src=x onerror=alert(1)>&"';
  const page = await openRemoteAccess(server);
  const link = page.document.querySelector('.remote-access-link');
  assert.equal(link.textContent, 'http://192.168.1.20:8181?key=<img src=x onerror=alert(1)>&"');
  assert.equal(link.children.length, 0);
  assert.equal(page.document.querySelectorAll('#page img').length, 1, 'only the QR code');
});

test('a status that cannot be read is shown as text, without buttons', async () => {
  const server = remoteServer({ remote_access_status: () => Promise.reject('Mirrowvale could not read Remote Access status. <b>') });
  const page = await openRemoteAccess(server);
  assert.equal(statusOf(page).querySelector('strong').textContent, 'Remote Access could not load.');
  assert.equal(statusOf(page).textContent, 'Remote Access could not load.Mirrowvale could not read Remote Access status. <b>');
  assert.deepEqual(buttonsOf(page), []);
});

test('leaving the page before the status arrives writes nothing into the next page', async () => {
  let answer;
  const server = remoteServer({ remote_access_status: () => new Promise((resolve) => { answer = resolve; }) });
  const page = await loadPage({ markup: true, setup: server.install });
  const opening = page.showRemoteAccess();
  await settle();
  page.showHome();
  const home = page.document.getElementById('page').innerHTML;
  answer({ running: true, url: 'http://192.168.1.20:8181', pairingUrl: 'http://192.168.1.20:8181?key=late', pairingToken: 'late', paired: false });
  await opening;
  assert.equal(page.document.getElementById('page').innerHTML, home);
  assert.equal(page.document.querySelector('.remote-access-link'), null);
});

const FAILING_COMMANDS = [
  { button: 'Start Remote Access', running: false, command: 'start_remote_access', error: 'Mirrowvale could not start Remote Access on port 8181: address in use', alert: 'Mirrowvale could not start Remote Access.' },
  { button: 'Stop Remote Access', running: true, command: 'stop_remote_access', error: 'Mirrowvale could not stop Remote Access.', alert: 'Mirrowvale could not stop Remote Access.' },
  { button: 'Revoke Paired Phone', running: true, command: 'remote_access_revoke_device', error: 'Mirrowvale could not revoke the remote device.', alert: 'Mirrowvale could not revoke the paired phone.' },
  { button: 'Copy Pairing Link', running: true, command: 'remote_access_status', error: 'Mirrowvale could not read Remote Access status.', alert: 'Mirrowvale could not copy the pairing link.' },
];

for (const row of FAILING_COMMANDS) {
  test(`a button whose command fails says so in an alert with the error: ${row.button}`, async () => {
    const server = remoteServer();
    server.running = row.running;
    server.paired = true;
    const page = await openRemoteAccess(server);
    // The page is already drawn; from now on the command fails.
    const calls = server.bridge.calls.length;
    page.window.__MIRROWVALE__.core.invoke = (name) => (name === row.command ? Promise.reject(row.error) : Promise.resolve(null));
    buttonNamed(page, row.button).click();
    await settle();
    assert.deepEqual(server.alerts, [row.alert + '\n\n' + row.error], row.button);
    assert.equal(server.bridge.calls.length, calls, 'the stub answered instead');
  });
}

test('Copy Pairing Link copies the current link and says to keep it private', async () => {
  const server = remoteServer();
  server.running = true;
  const page = await openRemoteAccess(server);
  server.token = 'key-after-restart';
  buttonNamed(page, 'Copy Pairing Link').click();
  await settle();
  assert.deepEqual(server.copied, ['http://192.168.1.20:8181?key=key-after-restart']);
  assert.deepEqual(server.alerts, ['Mirrowvale pairing link copied. Keep it private.']);

  server.running = false;
  await page.copyRemoteAccessLink();
  assert.equal(server.copied.length, 1, 'nothing is copied once the server is off');
  assert.equal(server.alerts.length, 1);
});

test('where the clipboard takes text still to come, the copy starts within the click', async () => {
  // The status answers at once while the page opens, and later only when the test says.
  let hold = false;
  let answerStatus;
  const running = { running: true, url: 'http://192.168.1.20:8181', pairingUrl: 'http://192.168.1.20:8181?key=<k&1>', pairingToken: 'k', paired: false };
  const server = remoteServer({
    remote_access_status: () => (hold ? new Promise((resolve) => { answerStatus = () => resolve(running); }) : running),
  });
  const page = await openRemoteAccess(server);
  const written = [];
  page.window.ClipboardItem = class {
    constructor(items) { this.items = items; }
  };
  page.window.navigator.clipboard.write = async (items) => { written.push(items); };
  hold = true;
  buttonNamed(page, 'Copy Pairing Link').click();
  assert.equal(written.length, 1, 'the write waited for the link and so lost the click');
  await until(() => answerStatus, 'the status the copy waits for');
  answerStatus();
  await settle();
  const blob = await written[0][0].items['text/plain'];
  assert.equal(await blob.text(), 'http://192.168.1.20:8181?key=<k&1>');
  assert.deepEqual(server.alerts, ['Mirrowvale pairing link copied. Keep it private.']);
});

test('a clipboard that refuses the link is reported', async () => {
  const server = remoteServer();
  server.running = true;
  const page = await openRemoteAccess(server);
  page.window.navigator.clipboard.writeText = () => Promise.reject(new Error('Write permission denied.'));
  buttonNamed(page, 'Copy Pairing Link').click();
  await settle();
  assert.deepEqual(server.alerts, ['Mirrowvale could not copy the pairing link.\n\nError: Write permission denied.']);
});

test('escapeRemoteAttribute escapes text and gives nothing for a missing value', async () => {
  const page = await loadPage();
  const cases = [
    [undefined, ''],
    [null, ''],
    ['', ''],
    ['http://h:8181?key=a&b="c"<d>', 'http://h:8181?key=a&amp;b=&quot;c&quot;&lt;d&gt;'],
    [8181, '8181'],
  ];
  for (const [value, expected] of cases) assert.equal(page.escapeRemoteAttribute(value), expected, String(value));
});
