'use strict';
// The ordered save queue and the boot load, against a fake desktop bridge.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts, pageScriptFiles } = require('./support/page-scripts');

// Everything the page loads but the boot itself, which each test starts as it needs.
const BOOT_SCRIPTS = pageScriptFiles().filter((file) => file !== 'shell/boot.js');

const EMPTY_REPLY = { exists: false, characters: [], chats: [], personas: [], scenarios: [], lorebooks: [], profile: null };

// A bridge whose commands answer from `handlers`; every call is recorded with a copy of
// its arguments as they were sent.
function fakeBridge(handlers) {
  const calls = [];
  const invoke = (name, args) => {
    calls.push({ name, args: JSON.parse(JSON.stringify(args === undefined ? {} : args)) });
    const handler = handlers[name];
    if (!handler) return Promise.reject('Command ' + name + ' not found');
    return Promise.resolve().then(() => handler(args, calls.length));
  };
  return { calls, install: (window) => { window.__MIRROWVALE__ = { core: { invoke } }; } };
}

function loadPage(bridge, setup) {
  return loadPageScripts(BOOT_SCRIPTS, {
    page: true,
    inlineHandlers: true,
    setup(window) {
      if (bridge) bridge.install(window);
      if (setup) setup(window);
    },
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
const pageText = (window) => window.document.getElementById('page').textContent;
const copy = (value) => JSON.parse(JSON.stringify(value));

test('a save before the library has loaded writes nothing and says so to a caller that waits', async () => {
  const bridge = fakeBridge({ save_app_data: () => null });
  const window = loadPage(bridge);
  await assert.rejects(window.saveCharactersToStorage(), /Mirrowvale has not loaded your library yet, so nothing was saved\./);
  assert.equal(bridge.calls.length, 0);
});

test('saves in one burst run in order, each with the library as it was, and a failure stops none', async () => {
  const bridge = fakeBridge({ save_app_data: (args, n) => (n === 2 ? Promise.reject('disk full') : null) });
  const window = loadPage(bridge);
  window.eval('desktopStorageReady = true; characters = [{ name: "A" }];');
  const first = window.saveMirrowvaleData();
  window.eval('characters.push({ name: "B" });');
  const second = window.saveCharactersToStorage();
  window.eval('characters[0].name = "A2";');
  const third = window.saveChatsToStorage();
  window.eval('characters.push({ name: "late" });');

  assert.equal(await first, null);
  await assert.rejects(second, (error) => error === 'disk full');
  assert.equal(await third, null);
  assert.deepEqual(bridge.calls.map((call) => call.args.data.characters.map((c) => c.name)),
    [['A'], ['A', 'B'], ['A2', 'B']]);
  assert.deepEqual(Object.keys(bridge.calls[0].args.data), ['characters', 'chats', 'personas', 'scenarios', 'lorebooks', 'profile']);
});

test('a save without the desktop bridge fails at once', async () => {
  const window = loadPage(null);
  window.eval('desktopStorageReady = true;');
  await assert.rejects(window.saveMirrowvaleData(),
    /^Error: Mirrowvale could not access its desktop storage connection\. Make sure you are using the Mirrowvale desktop app\.$/);
});

test('older browser storage is read once, current key first, and never written', () => {
  const cases = [
    { name: 'current key wins', stored: { mirrowvaleChats: '[1]', tallowickChats: '[2]' }, expected: [1] },
    { name: 'older key when the current one is absent', stored: { tallowickChats: '[2]' }, expected: [2] },
    { name: 'invalid current text gives an empty list', stored: { mirrowvaleChats: '{nope', tallowickChats: '[2]' }, expected: [] },
    { name: 'nothing stored', stored: {}, expected: [] },
  ];
  for (const c of cases) {
    const window = loadPage(null);
    Object.entries(c.stored).forEach(([key, value]) => window.localStorage.setItem(key, value));
    assert.deepEqual(copy(window.loadStoredData('mirrowvaleChats', 'tallowickChats')), c.expected, c.name);
    assert.equal(window.localStorage.length, Object.keys(c.stored).length, c.name);
  }
});

test('the boot loads the library, saves it once and shows Home', async () => {
  const bridge = fakeBridge({
    get_mirrowvale_version: () => '0.0.9',
    load_app_data: () => ({ exists: true, characters: [{ name: 'Ava' }], chats: 'broken', personas: [], scenarios: [], lorebooks: [], profile: { runMode: ' CPU ' } }),
    save_app_data: () => null,
  });
  const window = loadPage(bridge);
  window.initializeMirrowvaleStorage();
  assert.equal(pageText(window), 'Loading your Mirrowvale library...');
  await settle();
  assert.deepEqual(bridge.calls.map((call) => call.name), ['load_app_data', 'save_app_data']);
  const saved = bridge.calls[1].args.data;
  assert.deepEqual(saved.characters.map((character) => character.name), ['Ava']);
  assert.equal(saved.chats.length, 1, 'a broken chats value gives every character a fresh collection');
  assert.equal(saved.profile.runMode, 'cpu');
  assert.match(saved.profile.profileId, /^profile-[0-9a-f-]{36}$/);
  assert.ok(window.document.querySelector('#page .home-page'));
  assert.equal(window.eval('desktopStorageReady && ageVerificationStorageReady'), true);
});

test('without a library file the boot imports older browser storage and leaves it as it was', async () => {
  const bridge = fakeBridge({ load_app_data: () => EMPTY_REPLY, save_app_data: () => null });
  const window = loadPage(bridge, (w) => w.localStorage.setItem('tallowickCharacters', '[{"name":"Old"}]'));
  await window.initializeMirrowvaleStorage();
  const saved = bridge.calls.find((call) => call.name === 'save_app_data').args.data;
  assert.deepEqual(saved.characters.map((character) => character.name), ['Old']);
  assert.deepEqual([saved.personas, saved.scenarios, saved.lorebooks], [[], [], []]);
  // Only the start-up video preference is written; no library key is written or removed.
  const keys = Array.from({ length: window.localStorage.length }, (_, i) => window.localStorage.key(i)).sort();
  assert.deepEqual(keys, ['mirrowvaleStartupAnimationEnabled', 'tallowickCharacters']);
  assert.equal(window.localStorage.getItem('tallowickCharacters'), '[{"name":"Old"}]');
});

test('a failed load shows the failure page, keeps the queue closed, and Try Again loads again', async () => {
  let loads = 0;
  const bridge = fakeBridge({
    load_app_data: () => {
      loads += 1;
      if (loads === 1) return Promise.reject("Mirrowvale's saved library file is unreadable. It was not changed: <b>trailing</b> characters at line 2 column 1");
      return EMPTY_REPLY;
    },
    save_app_data: () => null,
  });
  const window = loadPage(bridge);
  await window.initializeMirrowvaleStorage();
  const page = window.document.getElementById('page');
  assert.equal(page.querySelector('h2').textContent, 'Mirrowvale Could Not Open Its Library');
  assert.equal(page.querySelector('.context-limit-warning').textContent,
    "Mirrowvale's saved library file is unreadable. It was not changed: <b>trailing</b> characters at line 2 column 1");
  assert.equal(page.querySelector('b'), null, 'the message is text, not markup');
  await assert.rejects(window.saveMirrowvaleData());
  assert.equal(bridge.calls.filter((call) => call.name === 'save_app_data').length, 0);

  page.querySelector('button').click();
  await settle();
  assert.ok(page.querySelector('.home-page'));
  assert.equal(bridge.calls.filter((call) => call.name === 'save_app_data').length, 1);
});

test('without the desktop bridge the boot shows Desktop Storage Unavailable and offers no retry', async () => {
  const window = loadPage(null);
  await window.initializeMirrowvaleStorage();
  const page = window.document.getElementById('page');
  assert.equal(page.querySelector('h2').textContent, 'Desktop Storage Unavailable');
  assert.equal(page.querySelector('p').textContent,
    'Mirrowvale needs to be opened through its desktop app so it can store your character library on disk.');
  assert.equal(page.querySelector('button'), null);
});

test('the whole boot asks for the version before the library', async () => {
  const bridge = fakeBridge({ get_mirrowvale_version: () => '1.2.3', load_app_data: () => EMPTY_REPLY, save_app_data: () => null });
  const window = loadPageScripts([...BOOT_SCRIPTS, 'shell/boot.js'], { page: true, setup: bridge.install });
  await settle();
  assert.deepEqual(bridge.calls.map((call) => call.name), ['get_mirrowvale_version', 'load_app_data', 'save_app_data']);
  const indicator = window.document.getElementById('appVersionIndicator');
  assert.equal(indicator.textContent, 'Mirrowvale v1.2.3');
  assert.equal(indicator.getAttribute('data-compact-version'), 'v1.2.3');
});
