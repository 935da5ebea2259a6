// The ordered save queue: every whole-library write, in request order, each with the
// library as it was when it was requested.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeBridge } from './support/fake-bridge.js';
import { loadPage } from './support/page.js';
import { settle } from './support/waits.js';

test('a save before the library has loaded writes nothing and says so to a caller that waits', async () => {
  const bridge = fakeBridge({ save_app_data: () => null });
  const page = await loadPage({ setup: bridge.install });
  await assert.rejects(page.saveCharactersToStorage(), /Mirrowvale has not loaded your library yet, so nothing was saved\./);
  assert.equal(bridge.calls.length, 0);
});

test('saves in one burst run in order, each with the library as it was, and a failure stops none', async () => {
  const bridge = fakeBridge({ save_app_data: (args, n) => (n === 2 ? Promise.reject('disk full') : null) });
  const page = await loadPage({ setup: bridge.install });
  page.openDesktopStorageSaveQueue();
  page.setCharacters([{ name: 'A' }]);
  const first = page.saveMirrowvaleData();
  page.characters.push({ name: 'B' });
  const second = page.saveCharactersToStorage();
  page.characters[0].name = 'A2';
  const third = page.saveChatsToStorage();
  page.characters.push({ name: 'late' });

  assert.equal(await first, null);
  await assert.rejects(second, (error) => error === 'disk full');
  assert.equal(await third, null);
  assert.deepEqual(bridge.calls.map((call) => call.args.data.characters.map((c) => c.name)),
    [['A'], ['A', 'B'], ['A2', 'B']]);
  assert.deepEqual(Object.keys(bridge.calls[0].args.data), ['characters', 'chats', 'personas', 'scenarios', 'lorebooks', 'profile']);
});

test('with the shell\'s bridge a save sends the library text written when it was requested, and text it cannot write sends nothing', async () => {
  const bridge = fakeBridge({ save_app_data: null }, { prepareCall: true });
  const sent = bridge.texts;
  const page = await loadPage({ markup: true, setup: bridge.install });
  page.openDesktopStorageSaveQueue();
  page.setCharacters([{ name: 'Ava' }]);
  const saved = page.saveMirrowvaleData();
  page.characters[0].name = 'changed after the request';
  assert.equal(await saved, null);
  assert.equal(sent.length, 1);
  assert.equal(bridge.calls.length, 1, 'the save went as text alone');
  assert.equal(sent[0].name, 'save_app_data');
  assert.equal(typeof sent[0].text, 'string');
  assert.deepEqual(JSON.parse(sent[0].text).data.characters, [{ name: 'Ava' }]);

  // A value JSON has no text for (a BigInt slipped into a record) fails this save alone.
  page.characters.push({ name: 'Broken', count: 10n });
  await assert.rejects(page.saveMirrowvaleData(), /BigInt/);
  assert.equal(sent.length, 1);
  assert.equal(page.document.getElementById('librarySaveNotice').hidden, false);
  page.characters.pop();
  assert.equal(await page.saveMirrowvaleData(), null);
  assert.equal(sent.length, 2);
});

test('a save without the desktop bridge fails at once', async () => {
  const page = await loadPage();
  page.openDesktopStorageSaveQueue();
  await assert.rejects(page.saveMirrowvaleData(),
    /^Error: Mirrowvale could not access its desktop storage connection\. Make sure you are using the Mirrowvale desktop app\.$/);
});

const NOTICE_SENTENCE =
  'Mirrowvale could not save your library. What you see here is not on disk yet; Mirrowvale tries again with your next change.';
const FULL_DISK = 'Mirrowvale could not write its temporary library file: No space left on device';
const READ_ONLY = 'Mirrowvale could not write its temporary library file: Read-only file system';

// What the library save notice shows: null while hidden, else its lines.
function noticeLines(page) {
  const notice = page.document.getElementById('librarySaveNotice');
  if (notice.hidden) return null;
  return Array.from(notice.children, (line) => line.textContent);
}

// A page with the markup, an open queue and a store that answers each save with the next
// of `outcomes` (null writes, a text fails with that native message), and past them with
// `store.failure` (null until a test sets it).
async function pageWithStore(outcomes = []) {
  const store = { outcomes: outcomes.slice(), failure: null };
  const bridge = fakeBridge({
    save_app_data: () => {
      const outcome = store.outcomes.length > 0 ? store.outcomes.shift() : store.failure;
      return typeof outcome === 'string' ? Promise.reject(outcome) : null;
    },
    send_to_local_model: { content: 'A reply.' },
  });
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.prompt = (text, value) => value;
    },
  });
  page.openDesktopStorageSaveQueue();
  return { page, bridge, store };
}

test('the save notice is an alert outside the page content area, hidden at start', async () => {
  const page = await loadPage({ markup: true });
  const notice = page.document.getElementById('librarySaveNotice');
  assert.equal(notice.getAttribute('role'), 'alert');
  assert.equal(notice.hidden, true);
  assert.equal(page.document.getElementById('page').contains(notice), false);
});

test('the notice follows the last finished save of a burst, whichever caller asked', async () => {
  const cases = [
    { name: 'one failure', outcomes: [FULL_DISK], expected: [NOTICE_SENTENCE, FULL_DISK] },
    { name: 'a failure and then a success', outcomes: [FULL_DISK, null], expected: null },
    { name: 'a success and then a failure', outcomes: [null, READ_ONLY], expected: [NOTICE_SENTENCE, READ_ONLY] },
    { name: 'the latest failure gives the reason', outcomes: [FULL_DISK, READ_ONLY], expected: [NOTICE_SENTENCE, READ_ONLY] },
    { name: 'successes only', outcomes: [null, null], expected: null },
  ];
  for (const { name, outcomes, expected } of cases) {
    const { page } = await pageWithStore(outcomes);
    // Nobody waits for these saves, as the flows that save in passing do not.
    outcomes.forEach(() => page.saveChatsToStorage());
    await settle();
    assert.deepEqual(noticeLines(page), expected, name);
  }
});

test('a failed save keeps its notice through page changes until a later save succeeds', async () => {
  const { page } = await pageWithStore([FULL_DISK, READ_ONLY, null]);
  await assert.rejects(page.saveMirrowvaleData(), (error) => {
    // A caller that waits finds the notice already in place when it hears of the failure.
    assert.deepEqual(noticeLines(page), [NOTICE_SENTENCE, FULL_DISK]);
    return error === FULL_DISK;
  });
  page.showHome();
  page.document.getElementById('page').textContent = 'Another page.';
  assert.deepEqual(noticeLines(page), [NOTICE_SENTENCE, FULL_DISK]);

  await assert.rejects(page.saveCharactersToStorage());
  assert.deepEqual(noticeLines(page), [NOTICE_SENTENCE, READ_ONLY]);
  await page.saveLorebooksToStorage();
  assert.equal(noticeLines(page), null);
  assert.equal(page.document.getElementById('librarySaveNotice').textContent, '');
});

test('a save refused before the load leaves the notice alone; one without the bridge shows it', async () => {
  const closed = await loadPage({ markup: true });
  await assert.rejects(closed.saveMirrowvaleData());
  assert.equal(noticeLines(closed), null);

  const unbridged = await loadPage({ markup: true });
  unbridged.openDesktopStorageSaveQueue();
  await assert.rejects(unbridged.saveMirrowvaleData());
  assert.deepEqual(noticeLines(unbridged), [NOTICE_SENTENCE,
    'Mirrowvale could not access its desktop storage connection. Make sure you are using the Mirrowvale desktop app.']);
});

test('markup in a store message is shown as text', async () => {
  const hostile = 'Mirrowvale could not write: <img src=x onerror="window.__pwned=1">';
  const { page } = await pageWithStore([hostile]);
  page.saveMirrowvaleData();
  await settle();
  assert.deepEqual(noticeLines(page), [NOTICE_SENTENCE, hostile]);
  assert.equal(page.document.querySelector('#librarySaveNotice img'), null);
});

test('chat flows that save without waiting show the notice, and the next flow\'s save clears it', async () => {
  const flows = [
    ['send and its reply', (page) => {
      page.document.getElementById('chatInput').value = 'Hello?';
      return page.sendChatMessage(0, page.chats[0].activeChatId);
    }],
    ['New Chat', (page) => page.createNewChat(0)],
    ['rename', (page) => page.renameActiveChat(0, page.chats[0].activeChatId)],
    ['switch chat', (page) => page.switchChat(0, page.chats[0].conversations[0].id)],
  ];
  for (const [name, run] of flows) {
    const { page, bridge, store } = await pageWithStore();
    page.setCharacters([{ name: 'Ava', greeting: 'Hello there.' }]);
    page.setChats([]);
    page.createNewChat(0);
    page.startChat(0);
    await settle();
    const savesBefore = bridge.names().length;
    store.failure = FULL_DISK;
    await run(page);
    await settle();
    assert.ok(bridge.names().slice(savesBefore).includes('save_app_data'), name);
    assert.deepEqual(noticeLines(page), [NOTICE_SENTENCE, FULL_DISK], name);

    store.failure = null;
    page.switchChat(0, page.chats[0].conversations[0].id);
    await settle();
    assert.equal(noticeLines(page), null, name);
  }
});

test('a first save that fails at boot shows the notice beside the failure page; Try Again clears it', async () => {
  const loaded = { exists: true, characters: [{ name: 'Ava' }], chats: [], personas: [], scenarios: [], lorebooks: [], profile: {} };
  const bridge = fakeBridge({ load_app_data: loaded, save_app_data: (args, n) => (n === 2 ? Promise.reject(READ_ONLY) : null) });
  const page = await loadPage({ markup: true, setup: bridge.install });
  await page.initializeMirrowvaleStorage();
  assert.equal(page.document.querySelector('#page h2').textContent, 'Mirrowvale Could Not Open Its Library');
  assert.deepEqual(noticeLines(page), [NOTICE_SENTENCE, READ_ONLY]);

  page.document.querySelector('#page button').click();
  await settle();
  assert.ok(page.document.querySelector('#page .home-page'));
  assert.equal(noticeLines(page), null);
});
