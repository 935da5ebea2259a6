// The phone page's start-up, pairing, the request function and its errors, and the
// navigation drawer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPhonePage, emptyLibrary, PAIRING_KEY } from './support/phone-page.js';
import { settle } from './support/waits.js';
import { api } from '../../ui/phone/scripts/api.js';
import { DEVICE_KEY } from '../../ui/phone/scripts/device-id.js';
import { PAIRING_KEY_STORAGE } from '../../ui/phone/scripts/pairing-key.js';

const NOT_PAIRED = 'This Mirrowvale companion is not paired with the desktop app.';

const OPEN_FROM_LINK = 'Open this page from Mirrowvale’s QR code or private pairing link.';
const OLD_KEY = 'token-0';

// Where the page finds its pairing key as it starts: `sends` is the key Pair sends (null:
// Pair sends nothing), `kept` what local storage holds afterwards.
const KEY_SOURCES = [
  { name: 'the pairing link with nothing stored', key: PAIRING_KEY, sends: PAIRING_KEY, kept: PAIRING_KEY },
  { name: 'the plain address with a stored key', key: null, stored: PAIRING_KEY, sends: PAIRING_KEY, kept: PAIRING_KEY },
  { name: 'a new link replaces an older stored key', key: PAIRING_KEY, stored: OLD_KEY, sends: PAIRING_KEY, kept: PAIRING_KEY },
  { name: 'an empty key in the link leaves the stored one', key: '', stored: PAIRING_KEY, sends: PAIRING_KEY, kept: PAIRING_KEY },
  { name: 'neither a key in the address nor a stored one', key: null, sends: null, kept: null },
  { name: 'blocked storage with the pairing link', key: PAIRING_KEY, fault: 'blocked', sends: PAIRING_KEY, kept: null },
  { name: 'blocked storage at the plain address', key: null, stored: PAIRING_KEY, fault: 'blocked', sends: null, kept: PAIRING_KEY },
  { name: 'full storage with a new link', key: PAIRING_KEY, stored: OLD_KEY, fault: 'full', sends: PAIRING_KEY, kept: OLD_KEY },
  { name: 'full storage at the plain address', key: null, stored: PAIRING_KEY, fault: 'full', sends: PAIRING_KEY, kept: PAIRING_KEY },
];

for (const row of KEY_SOURCES) {
  test(`the page starts with the key of the address, else the stored one, and asks nothing before Pair: ${row.name}`, async () => {
    const phone = openPhonePage({ key: row.key, storage: row.stored ? { [PAIRING_KEY_STORAGE]: row.stored } : {}, storageFault: row.fault });
    assert.equal(phone.window.localStorage.getItem(PAIRING_KEY_STORAGE), row.kept);
    assert.equal(phone.text('pairStatus'), row.sends ? '' : OPEN_FROM_LINK);
    assert.deepEqual(phone.requests, []);
    await phone.pairNow();
    if (!row.sends) {
      assert.equal(phone.text('pairStatus'), 'Open the private pairing link or scan the QR code shown by Mirrowvale.');
      assert.deepEqual(phone.requests, []);
      return;
    }
    assert.deepEqual(phone.requests.map((request) => [request.path, request.headers.authorization]),
      [['/api/pair', `Bearer ${row.sends}`], ['/api/library', `Bearer ${row.sends}`]]);
    assert.match(phone.requests[0].body.deviceId, /^phone-[0-9a-z]+$/);
    assert.ok(!phone.byId('appPanel').classList.contains('hidden'));
  });
}

test('the device id is made once, stored, and sent with the token on every request', async () => {
  const phone = openPhonePage();
  const deviceId = phone.window.localStorage.getItem(DEVICE_KEY);
  assert.match(deviceId, /^phone-[0-9a-z]+$/);
  await phone.pairNow();
  const [pairing, load] = phone.requests;
  assert.equal(pairing.path, '/api/pair');
  assert.equal(pairing.method, 'POST');
  assert.deepEqual(pairing.body, { deviceId, deviceName: phone.window.navigator.userAgent.slice(0, 80) });
  assert.equal(load.path, '/api/library');
  for (const request of phone.requests) {
    assert.equal(request.headers.authorization, `Bearer ${PAIRING_KEY}`);
    assert.equal(request.headers['x-mirrowvale-device'], deviceId);
    assert.equal(request.headers['content-type'], 'application/json');
  }
  const again = openPhonePage({ storage: { [DEVICE_KEY]: deviceId } });
  assert.equal(again.window.localStorage.getItem(DEVICE_KEY), deviceId);
  await again.pairNow();
  assert.equal(again.requests[0].body.deviceId, deviceId);
});

test('a successful pairing shows the application with the library view', async () => {
  const phone = openPhonePage();
  await phone.pairNow();
  assert.ok(phone.byId('pairPanel').classList.contains('hidden'));
  assert.ok(!phone.byId('appPanel').classList.contains('hidden'));
  assert.deepEqual([...phone.document.querySelectorAll('#sideNav [data-page]')].map((button) => button.textContent),
    ['Library', 'Chat', 'Personas', 'Scenarios', 'Lorebooks', 'Profile']);
  assert.equal(phone.document.querySelector('.nav-button.active').dataset.page, 'library');
  assert.equal(phone.text('pageLabel'), 'Remote Access');
  assert.ok(!phone.byId('pairButton').disabled);
});

test('a refused pairing keeps the pairing panel with the reason and the button enabled', async () => {
  const phone = openPhonePage({
    answer: () => ({ status: 403, body: { error: 'Pairing was declined or timed out on the desktop app.' } }),
  });
  phone.click('pairButton');
  assert.equal(phone.text('pairStatus'), 'Waiting for approval on your desktop...');
  assert.ok(phone.byId('pairButton').disabled);
  await settle();
  assert.equal(phone.text('pairStatus'), 'Pairing was declined or timed out on the desktop app.');
  assert.ok(!phone.byId('pairButton').disabled);
  assert.ok(phone.byId('appPanel').classList.contains('hidden'));
});

test('a pairing whose first library load fails shows that error in the application, and Refresh recovers', async () => {
  let failLoad = true;
  const phone = openPhonePage({
    answer: (request) => (request.path === '/api/library' && failLoad
      ? { status: 500, body: { error: 'Mirrowvale could not read its local library for Remote Access: broken' } }
      : undefined),
  });
  await phone.pairNow();
  assert.ok(!phone.byId('appPanel').classList.contains('hidden'));
  assert.equal(phone.text('content'), 'Mirrowvale could not read its local library for Remote Access: broken');
  assert.equal(phone.text('sideNav'), '');
  failLoad = false;
  phone.click('refreshButton');
  await settle();
  assert.equal(phone.document.querySelector('#content h1').textContent, 'Character Library');
  assert.deepEqual(phone.dialogs, []);
});

test('a 401 on Refresh is shown in an alert and the current view stays', async () => {
  let revoked = false;
  const phone = openPhonePage({
    library: { ...emptyLibrary(), characters: [{ index: 0, name: 'Rowan' }] },
    answer: (request) => (revoked && request.path === '/api/library' ? { status: 401, body: { error: NOT_PAIRED } } : undefined),
  });
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-page="personas"]'));
  revoked = true;
  phone.click('refreshButton');
  await settle();
  assert.deepEqual(phone.dialogs, [NOT_PAIRED]);
  assert.equal(phone.document.querySelector('#content h1').textContent, 'Personas');
  assert.ok(phone.byId('pairPanel').classList.contains('hidden'));
});

test('api: a failure carries the server\'s error text, or the status for a plain-text refusal', async () => {
  const answers = {
    '/json-error': { status: 409, body: { error: 'Mirrowvale is busy.' } },
    '/plain': { status: 415, body: 'Expected request with `Content-Type: application/json`' },
    '/empty-error': { status: 500, body: {} },
    '/fine': { status: 200, body: { value: 1 } },
  };
  openPhonePage({ answer: (request) => answers[request.path] });
  await assert.rejects(api('/json-error'), { message: 'Mirrowvale is busy.' });
  await assert.rejects(api('/plain'), { message: 'Request failed (415)' });
  await assert.rejects(api('/empty-error'), { message: 'Request failed (500)' });
  assert.deepEqual(await api('/fine'), { value: 1 });
});

test('api: the three headers replace the caller\'s own', async () => {
  const phone = openPhonePage();
  await api('/fine', { headers: { authorization: 'Bearer other', 'X-Extra': 'kept' } });
  const { headers } = phone.requests[0];
  assert.equal(headers.authorization, `Bearer ${PAIRING_KEY}`);
  assert.equal(headers['x-extra'], 'kept');
});

test('the menu button opens and closes the drawer; the overlay and a choice close it', async () => {
  const phone = openPhonePage();
  await phone.pairNow();
  const isOpen = () => phone.byId('sideNav').classList.contains('open') && !phone.byId('navOverlay').classList.contains('hidden');
  phone.click('menuButton');
  assert.ok(isOpen());
  phone.click('menuButton');
  assert.ok(!isOpen());
  phone.click('menuButton');
  phone.click('navOverlay');
  assert.ok(!isOpen());
  phone.click('menuButton');
  phone.click(phone.document.querySelector('[data-page="scenarios"]'));
  assert.ok(!isOpen());
  assert.equal(phone.document.querySelector('#content h1').textContent, 'Scenario Library');
  assert.equal(phone.document.querySelector('.nav-button.active').dataset.page, 'scenarios');
});

const PAIRING_ADDRESSES = [
  { name: 'the pairing link', address: `http://192.168.1.20:8181/?key=${PAIRING_KEY}`, left: 'http://192.168.1.20:8181/' },
  {
    name: 'other parameters, a path and a fragment',
    address: `http://192.168.1.20:8181/remote/?lang=en&key=${PAIRING_KEY}&view=chat#top`,
    left: 'http://192.168.1.20:8181/remote/?lang=en&view=chat#top',
  },
  { name: 'no key', address: 'http://192.168.1.20:8181/?lang=en', left: 'http://192.168.1.20:8181/?lang=en', key: '' },
];

for (const row of PAIRING_ADDRESSES) {
  test(`the pairing key leaves the address once the page holds it; the rest of the address stays: ${row.name}`, async () => {
    const phone = openPhonePage({ address: row.address });
    assert.equal(phone.window.location.href, row.left, row.name);
    assert.equal(phone.window.history.length, 1, row.name + ': the entry is replaced, none added');
    await phone.pairNow();
    const expected = row.key ?? PAIRING_KEY;
    if (expected) assert.equal(phone.requests[0].headers.authorization, `Bearer ${expected}`, row.name);
    else assert.deepEqual(phone.requests, [], row.name);
  });
}
