// The boot load: the library file or, before there is one, the older browser storage; the
// start-up passes, the first save, Home, and the failure pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeBridge } from './support/fake-bridge.js';
import { loadPage } from './support/page.js';
import { settle } from './support/waits.js';

const EMPTY_REPLY = { exists: false, characters: [], chats: [], personas: [], scenarios: [], lorebooks: [], profile: null };

const pageText = (page) => page.document.getElementById('page').textContent;
const storageKeys = (storage) => Array.from({ length: storage.length }, (_, i) => storage.key(i)).sort();

const OLDER_STORAGE = [
  { name: 'current key wins', stored: { mirrowvaleChats: '[1]', tallowickChats: '[2]' }, expected: [1] },
  { name: 'older key when the current one is absent', stored: { tallowickChats: '[2]' }, expected: [2] },
  { name: 'invalid current text gives an empty list', stored: { mirrowvaleChats: '{nope', tallowickChats: '[2]' }, expected: [] },
  { name: 'nothing stored', stored: {}, expected: [] },
];

for (const c of OLDER_STORAGE) {
  test(`older browser storage is read once, current key first, and never written: ${c.name}`, async () => {
    const page = await loadPage({
      setup: (window) => Object.entries(c.stored).forEach(([key, value]) => window.localStorage.setItem(key, value)),
    });
    assert.deepEqual(page.loadStoredData('mirrowvaleChats', 'tallowickChats'), c.expected, c.name);
    assert.equal(page.window.localStorage.length, Object.keys(c.stored).length, c.name);
  });
}

test('the boot loads the library, saves it once and shows Home', async () => {
  const bridge = fakeBridge({
    load_app_data: () => ({ exists: true, characters: [{ name: 'Ava' }], chats: 'broken', personas: [], scenarios: [], lorebooks: [], profile: { runMode: ' CPU ' } }),
    save_app_data: () => null,
  });
  const page = await loadPage({ markup: true, setup: bridge.install });
  page.initializeMirrowvaleStorage();
  assert.equal(pageText(page), 'Loading your Mirrowvale library...');
  await settle();
  assert.deepEqual(bridge.names(), ['load_app_data', 'save_app_data']);
  const saved = bridge.calls[1].args.data;
  assert.deepEqual(saved.characters.map((character) => character.name), ['Ava']);
  assert.equal(saved.chats.length, 1, 'a broken chats value gives every character a fresh collection');
  assert.equal(saved.profile.runMode, 'cpu');
  assert.match(saved.profile.profileId, /^profile-[0-9a-f-]{36}$/);
  assert.ok(page.document.querySelector('#page .home-page'));
  assert.equal(page.desktopStorageReady && page.ageVerificationStorageReady, true);
});

test('without a library file the boot imports older browser storage and leaves it as it was', async () => {
  const bridge = fakeBridge({ load_app_data: EMPTY_REPLY, save_app_data: null });
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.localStorage.setItem('tallowickCharacters', '[{"name":"Old"}]');
    },
  });
  await page.initializeMirrowvaleStorage();
  const saved = bridge.calls.find((call) => call.name === 'save_app_data').args.data;
  assert.deepEqual(saved.characters.map((character) => character.name), ['Old']);
  assert.deepEqual([saved.personas, saved.scenarios, saved.lorebooks], [[], [], []]);
  // Only the start-up video preference is written; no library key is written or removed.
  assert.deepEqual(storageKeys(page.window.localStorage), ['mirrowvaleStartupAnimationEnabled', 'tallowickCharacters']);
  assert.equal(page.window.localStorage.getItem('tallowickCharacters'), '[{"name":"Old"}]');
});

test('a failed load shows the failure page, keeps the queue closed, and Try Again loads again', async () => {
  let loads = 0;
  const bridge = fakeBridge({
    load_app_data: () => {
      loads += 1;
      if (loads === 1) return Promise.reject("Mirrowvale's saved library file is unreadable. It was not changed: <b>trailing</b> characters at line 2 column 1");
      return EMPTY_REPLY;
    },
    save_app_data: null,
  });
  const page = await loadPage({ markup: true, setup: bridge.install });
  await page.initializeMirrowvaleStorage();
  const content = page.document.getElementById('page');
  assert.equal(content.querySelector('h2').textContent, 'Mirrowvale Could Not Open Its Library');
  assert.equal(content.querySelector('.context-limit-warning').textContent,
    "Mirrowvale's saved library file is unreadable. It was not changed: <b>trailing</b> characters at line 2 column 1");
  assert.equal(content.querySelector('b'), null, 'the message is text, not markup');
  await assert.rejects(page.saveMirrowvaleData());
  assert.equal(bridge.calls.filter((call) => call.name === 'save_app_data').length, 0);

  content.querySelector('button').click();
  await settle();
  assert.ok(content.querySelector('.home-page'));
  assert.equal(bridge.calls.filter((call) => call.name === 'save_app_data').length, 1);
});

test('without the desktop bridge the boot shows Desktop Storage Unavailable and offers no retry', async () => {
  const page = await loadPage({ markup: true });
  await page.initializeMirrowvaleStorage();
  const content = page.document.getElementById('page');
  assert.equal(content.querySelector('h2').textContent, 'Desktop Storage Unavailable');
  assert.equal(content.querySelector('p').textContent,
    'Mirrowvale needs to be opened through its desktop app so it can store your character library on disk.');
  assert.equal(content.querySelector('button'), null);
});

test('the whole boot asks for the version before the library', async () => {
  const bridge = fakeBridge({ get_mirrowvale_version: '1.2.3', load_app_data: EMPTY_REPLY, save_app_data: null });
  const page = await loadPage({ markup: true, boot: true, setup: bridge.install });
  await settle();
  assert.deepEqual(bridge.names(), ['get_mirrowvale_version', 'load_app_data', 'save_app_data']);
  const indicator = page.document.getElementById('appVersionIndicator');
  assert.equal(indicator.textContent, 'Mirrowvale v1.2.3');
  assert.equal(indicator.getAttribute('data-compact-version'), 'v1.2.3');
});
