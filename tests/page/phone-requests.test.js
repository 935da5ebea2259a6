// The phone's requests that the desktop carries out, a chat turn or a library change:
// each user action has its own request id, a request that got no answer at all is sent
// once more under the same id, and the versions it names are those of the snapshot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPhonePage, emptyLibrary } from './support/phone-page.js';
import { settle } from './support/waits.js';
import { characterIdentity, fingerprint } from '../../ui/phone/scripts/record-fields.js';

const ELARA = { index: 1, name: 'Elara', greeting: 'Hello.', personalityProfile: 'Curious.', imageData: 'data:image/png;base64,AAA' };

function library() {
  return {
    ...emptyLibrary(),
    characters: [{ index: 0, name: 'Rowan' }, ELARA],
    chats: [
      { characterIndex: 0, conversations: [] },
      { characterIndex: 1, conversations: [
        { id: 'c1', title: 'Tower', messages: [], storyNoteEnabled: true, storyNote: 'Note', canonLocks: [{ id: 'canon-1', text: 'Sky' }], sceneCast: [] },
        // A chat as an older snapshot could hold it: no story tools, no memories.
        { id: 'c2', title: 'Bare', messages: [] },
      ] },
    ],
  };
}

const NO_ANSWER = new TypeError('Failed to fetch');

// The phone on Elara's chat c1, with a server whose answers the test scripts per path:
// `phone.lost[path]` requests to a path go unanswered before it answers again, with
// `status[path]` when that is given.
async function openElaraChat(status = {}) {
  const lost = {};
  const phone = openPhonePage({
    library: library(),
    answer(request) {
      if (lost[request.path] > 0) {
        lost[request.path] -= 1;
        throw NO_ANSWER;
      }
      return status[request.path];
    },
  });
  phone.lost = lost;
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-page="chat"]'));
  phone.choose('characterSelect', '1');
  return phone;
}

const sent = (phone, path) => phone.requests.filter((request) => request.path === path).map((request) => request.body);

const ACTIONS = [
  { name: 'a chat turn', path: '/api/message', act: (phone) => { phone.byId('messageText').value = 'Hello'; phone.click('send'); } },
  { name: 'a library change', path: '/api/mutate', act: (phone) => phone.click('saveSettings') },
];

for (const row of ACTIONS) {
  test(`a request without an answer is sent once more with its id; the next action gets a new id: ${row.name}`, async () => {
    const phone = await openElaraChat();
    phone.lost[row.path] = 1;
    row.act(phone);
    await settle();
    const [first, again] = sent(phone, row.path);
    assert.match(first.requestId, /^req-[0-9a-z]{24}$/, row.name);
    assert.deepEqual(again, first, row.name + ': the same request, id and all');
    assert.deepEqual(phone.dialogs, [], row.name);

    row.act(phone);
    await settle();
    const bodies = sent(phone, row.path);
    assert.equal(bodies.length, 3, row.name);
    assert.notEqual(bodies[2].requestId, first.requestId, row.name + ': a new action');
  });
}

test('a request is sent at most twice; the second lost answer ends the action with the browser\'s words', async () => {
  const phone = await openElaraChat();
  Object.assign(phone.lost, { '/api/mutate': 5, '/api/message': 5 });
  phone.click('saveSettings');
  phone.byId('messageText').value = 'Hello';
  phone.click('send');
  await settle();
  assert.equal(sent(phone, '/api/mutate').length, 2);
  assert.equal(sent(phone, '/api/message').length, 2);
  assert.equal(phone.text('drawerStatus'), 'Failed to fetch');
  assert.equal(phone.text('chatStatus'), 'Failed to fetch');
  assert.equal(phone.byId('messageText').value, 'Hello');
});

test('an answer of any status is final, and a library load is never sent twice', async () => {
  const refused = { status: 500, body: { error: 'Mirrowvale did not receive a desktop confirmation before the companion update timed out.' } };
  const phone = await openElaraChat({ '/api/mutate': refused });
  phone.click('saveSettings');
  await settle();
  assert.equal(sent(phone, '/api/mutate').length, 1);
  assert.equal(phone.text('drawerStatus'), refused.body.error);

  const loads = () => phone.requests.filter((request) => request.path === '/api/library').length;
  const before = loads();
  phone.lost['/api/library'] = 1;
  phone.click('refreshButton');
  await settle();
  assert.equal(loads(), before + 1);
  assert.deepEqual(phone.dialogs, ['Failed to fetch']);
});

test('every request names the character it means; the two changes that replace chat fields name them too', async () => {
  const phone = await openElaraChat();
  phone.click('saveMemory');
  await settle();
  phone.byId('canonInput').value = 'Moon';
  phone.click('addCanon');
  await settle();
  phone.choose('chatSelect', 'c2');
  phone.click('saveMemory');
  await settle();
  phone.byId('castName').value = 'Guard';
  phone.click('addCast');
  await settle();
  phone.byId('messageText').value = 'Hello';
  phone.click('send');
  await settle();

  const [memory, story, bareMemory, bareStory] = sent(phone, '/api/mutate');
  const [message] = sent(phone, '/api/message');
  for (const body of [memory, story, bareMemory, bareStory, message]) assert.equal(body.characterIdentity, characterIdentity(ELARA));
  assert.equal(message.basedOn, undefined);
  assert.deepEqual(memory.basedOn, { storyNoteEnabled: fingerprint(true), storyNote: fingerprint('Note'), pinnedMemories: fingerprint(''), memoryLog: fingerprint('') });
  assert.deepEqual(story.basedOn, { canonLocks: fingerprint([{ id: 'canon-1', text: 'Sky' }]), sceneCast: fingerprint([]) });
  // What the snapshot lacks reads as the empty value the desktop holds for it.
  assert.deepEqual(bareMemory.basedOn, { storyNoteEnabled: fingerprint(false), storyNote: fingerprint(''), pinnedMemories: fingerprint(''), memoryLog: fingerprint('') });
  assert.deepEqual(bareStory.basedOn, { canonLocks: fingerprint([]), sceneCast: fingerprint([]) });
});
