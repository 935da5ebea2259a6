// The library's rules for putting records in and taking them out: a character comes and
// goes with its chats slot at the same index, and a save that fails takes out exactly the
// record it put in, wherever that record has moved to while the save waited.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeBridge } from './support/fake-bridge.js';
import { loadPage } from './support/page.js';

const AVA = { name: 'Ava' };
const BEN = { name: 'Ben' };
const CY = { name: 'Cy' };
const NEW = { name: 'New' };
const chatsOf = (name) => ({ activeChatId: name, conversations: [] });

// A page whose library holds the given lists; `save` answers each save_app_data.
async function openLibrary({ characters = [], chats = [], scenarios = [], save = () => null } = {}) {
  const bridge = fakeBridge({ save_app_data: save });
  const page = await loadPage({ setup: bridge.install });
  page.setCharacters(characters.slice());
  page.setChats(chats.slice());
  page.setScenarios(scenarios.slice());
  page.openDesktopStorageSaveQueue();
  return { page, bridge };
}

// A save that waits until the test lets it fail, so the test can change the library
// while the save is under way.
function heldFailingSave() {
  let fail;
  const released = new Promise((resolve) => { fail = resolve; });
  return { save: () => released.then(() => Promise.reject('disk full')), fail: () => fail() };
}

for (const c of [
  { name: 'a new character gets a null chats slot at its own index', chats: [chatsOf('ava')], after: [chatsOf('ava'), null] },
  { name: 'missing slots before a new character are filled with null', chats: [], after: [null, null] },
  {
    name: 'a new character never inherits chats that belonged to nobody',
    chats: [chatsOf('ava'), chatsOf('orphan'), chatsOf('later')],
    after: [chatsOf('ava'), null, chatsOf('later')],
  },
]) {
  test(`placeAndSave of a new character: ${c.name}, and the save writes both lists`, async () => {
    const { page, bridge } = await openLibrary({ characters: [AVA], chats: c.chats });
    await page.placeAndSave(page.characters, NEW);
    assert.deepEqual(page.characters, [AVA, NEW]);
    assert.deepEqual(page.chats, c.after);
    assert.deepEqual(bridge.calls.map((call) => [call.args.data.characters, call.args.data.chats]), [[[AVA, NEW], c.after]]);
  });
}

for (const c of [
  {
    name: 'later characters move down one place together with their own chats',
    chats: [chatsOf('ava'), chatsOf('ben'), chatsOf('cy')],
    position: 1,
    characters: [AVA, CY],
    after: [chatsOf('ava'), chatsOf('cy')],
  },
  {
    name: 'a character without a slot yet leaves the chats of the others as they are',
    chats: [chatsOf('ava')],
    position: 2,
    characters: [AVA, BEN],
    after: [chatsOf('ava')],
  },
]) {
  test(`removeCharacterAt: ${c.name}`, async () => {
    const { page } = await openLibrary({ characters: [AVA, BEN, CY], chats: c.chats });
    page.removeCharacterAt(c.position);
    assert.deepEqual(page.characters, c.characters);
    assert.deepEqual(page.chats, c.after);
  });
}

test('placeAndSave puts an edited record in the place of the stored one, in any list', async () => {
  const stored = { id: 'scenario-b', name: 'Old' };
  const edited = { id: 'scenario-b', name: 'Edited' };
  const { page, bridge } = await openLibrary({ scenarios: [{ id: 'scenario-a' }, stored, { id: 'scenario-c' }] });
  await page.placeAndSave(page.scenarios, edited, stored);
  assert.deepEqual(page.scenarios.map((scenario) => scenario.id), ['scenario-a', 'scenario-b', 'scenario-c']);
  assert.equal(page.scenarios[1], edited);
  assert.equal(bridge.calls.length, 1);
});

test('a Shared Library copy is appended alone: its chats slot stays missing', async () => {
  const { page } = await openLibrary({ characters: [AVA], chats: [] });
  await page.placeAndSave(page.characters, NEW, null, { withChatsSlot: false });
  assert.deepEqual(page.characters, [AVA, NEW]);
  assert.deepEqual(page.chats, []);
});

for (const c of [
  {
    name: 'a new character goes again with its slot, and a character added meanwhile stays',
    start: { characters: [AVA], chats: [chatsOf('ava')] },
    place: (page) => page.placeAndSave(page.characters, NEW),
    meanwhile: (page) => page.characters.push(BEN),
    characters: [AVA, BEN],
    chats: [chatsOf('ava')],
  },
  {
    name: 'a new character is found where it moved to when one before it was deleted meanwhile',
    start: { characters: [AVA, BEN], chats: [chatsOf('ava'), chatsOf('ben')] },
    place: (page) => page.placeAndSave(page.characters, NEW),
    meanwhile: (page) => page.removeCharacterAt(0),
    characters: [BEN],
    chats: [chatsOf('ben')],
  },
  {
    name: 'an edited character gets its stored record back, and its chats stay',
    start: { characters: [AVA, BEN], chats: [chatsOf('ava'), chatsOf('ben')] },
    place: (page) => page.placeAndSave(page.characters, NEW, page.characters[1]),
    meanwhile: () => {},
    characters: [AVA, BEN],
    chats: [chatsOf('ava'), chatsOf('ben')],
  },
  {
    name: 'a Shared Library copy goes alone, leaving the chats as they were',
    start: { characters: [AVA, BEN], chats: [chatsOf('ava'), chatsOf('ben'), chatsOf('orphan')] },
    place: (page) => page.placeAndSave(page.characters, NEW, null, { withChatsSlot: false }),
    meanwhile: () => {},
    characters: [AVA, BEN],
    chats: [chatsOf('ava'), chatsOf('ben'), chatsOf('orphan')],
  },
]) {
  test(`a failed save undoes only its own placement: ${c.name}`, async () => {
    const held = heldFailingSave();
    const { page } = await openLibrary({ ...c.start, save: held.save });
    const placed = c.place(page);
    c.meanwhile(page);
    held.fail();
    await assert.rejects(placed, (error) => error === 'disk full');
    assert.deepEqual(page.characters, c.characters);
    assert.deepEqual(page.chats, c.chats);
  });
}

test('a failed save of another list puts the stored record back, or takes the new one out', async () => {
  const stored = { id: 'scenario-a', name: 'Stored' };
  const { page } = await openLibrary({ scenarios: [stored], save: () => Promise.reject('disk full') });
  await assert.rejects(page.placeAndSave(page.scenarios, { id: 'scenario-a', name: 'Edited' }, stored));
  await assert.rejects(page.placeAndSave(page.scenarios, { id: 'scenario-new' }));
  assert.deepEqual(page.scenarios, [stored]);
  assert.equal(page.scenarios[0], stored);
});
