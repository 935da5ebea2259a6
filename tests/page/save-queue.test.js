// The ordered save queue: every whole-library write, in request order, each with the
// library as it was when it was requested.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeBridge } from './support/fake-bridge.js';
import { loadPage } from './support/page.js';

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

test('a save without the desktop bridge fails at once', async () => {
  const page = await loadPage();
  page.openDesktopStorageSaveQueue();
  await assert.rejects(page.saveMirrowvaleData(),
    /^Error: Mirrowvale could not access its desktop storage connection\. Make sure you are using the Mirrowvale desktop app\.$/);
});
