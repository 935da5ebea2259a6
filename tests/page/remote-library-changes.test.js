// Library changes from the paired phone, applied on the desktop: each action with its
// limits and fallbacks, the refusals with their texts, what is saved, and what the
// waiting server is told.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openChatPage } from './support/chat-fixture.js';
import { characterIdentity, chatFieldFingerprint } from '../../ui/phone/scripts/record-fields.js';
import { copy } from './support/waits.js';

function conversationRecord(id, title, extra = {}) {
  return {
    id,
    title,
    modelId: 'casual',
    reasoningEnabled: false,
    lustScale: 'low',
    messages: [{ role: 'character', text: 'Hello there.' }],
    lastMemoryLogUpdateAtMessageCount: 1,
    ...extra,
  };
}

// Ava has three chats, the first active and set up with a persona and a Scene Cast; Ben
// has one chat.
function phoneLibrary() {
  return {
    characters: [
      { name: 'Ava', personalityProfile: 'Calm detective.', greeting: 'Hello there.' },
      { name: 'Ben', personalityProfile: 'Sailor.', greeting: 'Ahoy.', isFavorite: true },
    ],
    chats: [
      {
        activeChatId: 'chat-1',
        conversations: [
          conversationRecord('chat-1', 'Harbour', {
            personaId: 'persona-1',
            storyNote: 'Old note',
            sceneCast: [{ id: 'npc-1', name: 'Mara', status: 'Present', notes: '' }],
          }),
          conversationRecord('chat-2', 'Lighthouse'),
          conversationRecord('chat-3', 'Market'),
        ],
      },
      { activeChatId: 'solo', conversations: [conversationRecord('solo', 'Deck')] },
    ],
    personas: [{ id: 'persona-1', name: 'Rin' }],
    scenarios: [{ id: 'scenario-1', title: 'Storm' }],
  };
}

async function openPhoneLibrary() {
  const chat = await openChatPage({ library: phoneLibrary() });
  // A Profile whose new-chat defaults differ from the phone's own fallbacks.
  chat.page.setProfilePreferences({ ...chat.page.profilePreferences, defaultModelId: 'wild', defaultLustScale: 'high' });
  chat.page.getChatCollection(0);
  chat.page.getChatCollection(1);
  return chat;
}

const collection = (chat, index = 0) => chat.page.chats[index];
const conversationOf = (chat, id, index = 0) => collection(chat, index).conversations.find((entry) => entry.id === id);
const completions = (chat) => chat.calls.filter((call) => call.name === 'remote_access_complete_mutation').map((call) => call.args.request);
const libraryState = (chat) => copy({ characters: chat.page.characters, chats: chat.page.chats });
const lastSavedLibrary = (chat) => {
  const saves = chat.calls.filter((call) => call.name === 'save_app_data');
  const data = saves.at(-1).args.data;
  return { characters: data.characters, chats: data.chats };
};

const mutation = (action, fields = {}) => ({ requestId: 'mutation-XYZ', characterIndex: 0, conversationId: 'chat-1', action, ...fields });
const locks = (count) => Array.from({ length: count }, (unused, position) => ({ id: 'canon-' + position, category: 'Identity', text: 'Lock ' + position, createdAt: '2024-01-01T00:00:00.000Z' }));
const emojiTitle = 'a'.repeat(119) + '\u{1F600}' + 'b'.repeat(80);

const APPLIED = [
  {
    name: 'a favourite flag is set to the value sent, even while a chat generates',
    prepare: (chat) => chat.page.generatingConversationIds.add('solo'),
    payload: mutation('toggle-character-favorite', { characterIndex: 1, conversationId: '', isFavorite: false }),
    check: (chat) => assert.equal(chat.page.characters[1].isFavorite, false),
  },
  {
    name: 'a favourite flag sent as null reads as false',
    payload: mutation('toggle-character-favorite', { characterIndex: 1, conversationId: null, isFavorite: null }),
    check: (chat) => assert.equal(chat.page.characters[1].isFavorite, false),
  },
  {
    name: 'a new chat without a title for a character with two chats is Chat 3, with the phone\'s settings and the Profile\'s lust scale',
    prepare: (chat) => chat.page.generatingConversationIds.add('chat-1'),
    before: [mutation('delete-chat', { conversationId: 'chat-3' })],
    payload: mutation('create-chat', { conversationId: null, title: '   ' }),
    check: (chat) => {
      const created = collection(chat).conversations.at(-1);
      assert.equal(collection(chat).conversations.length, 3);
      assert.equal(collection(chat).activeChatId, created.id);
      assert.deepEqual(
        [created.title, created.modelId, created.reasoningEnabled, created.personaId, created.scenarioId, created.lustScale],
        ['Chat 3', 'casual', false, '', '', 'high'],
      );
      assert.deepEqual(created.messages, [{ role: 'character', text: 'Hello there.' }]);
    },
  },
  {
    name: 'a new chat keeps only a persona that exists, maps an older Chat Style and cuts a long title',
    payload: mutation('create-chat', { title: '  ' + 'T'.repeat(200), modelId: 'roleplay', personaId: 'persona-1', scenarioId: 'scenario-gone', lustScale: 'low' }),
    check: (chat) => {
      const created = collection(chat).conversations.at(-1);
      assert.deepEqual(
        [created.title, created.modelId, created.personaId, created.scenarioId, created.lustScale],
        ['T'.repeat(120), 'echo', 'persona-1', '', 'low'],
      );
    },
  },
  {
    name: 'a new chat for a character whose only chat the phone deleted is Chat 2 beside a fresh Chat 1',
    before: [mutation('delete-chat', { characterIndex: 1, conversationId: 'solo' })],
    payload: mutation('create-chat', { characterIndex: 1, conversationId: '', title: '' }),
    check: (chat) => assert.deepEqual(collection(chat, 1).conversations.map((entry) => entry.title), ['Chat 1', 'Chat 2']),
  },
  {
    name: 'a rename to 200 characters keeps the first 120',
    payload: mutation('rename-chat', { title: 'R'.repeat(200) }),
    check: (chat) => assert.equal(conversationOf(chat, 'chat-1').title, 'R'.repeat(120)),
  },
  {
    name: 'a rename cut inside an emoji drops the whole emoji, leaving no lone half',
    payload: mutation('rename-chat', { title: emojiTitle }),
    check: (chat) => {
      const title = conversationOf(chat, 'chat-1').title;
      assert.equal(title, 'a'.repeat(119));
      assert.ok(title.isWellFormed());
    },
  },
  {
    name: 'chat settings come from the payload alone, but for the lust scale',
    payload: mutation('chat-settings', { modelId: 'roleplay', personaId: 'persona-unknown', scenarioId: 'scenario-1' }),
    check: (chat) => {
      const changed = conversationOf(chat, 'chat-1');
      assert.deepEqual(
        [changed.modelId, changed.reasoningEnabled, changed.personaId, changed.scenarioId, changed.lustScale],
        ['echo', false, '', 'scenario-1', 'low'],
      );
    },
  },
  {
    name: 'the older "enhanced" Chat Style turns reasoning on',
    payload: mutation('chat-settings', { modelId: 'enhanced', lustScale: 'HIGH' }),
    check: (chat) => {
      const changed = conversationOf(chat, 'chat-1');
      assert.deepEqual([changed.modelId, changed.reasoningEnabled, changed.lustScale], ['casual', true, 'high']);
    },
  },
  {
    name: 'deleting the last of three chats makes the second active',
    payload: mutation('delete-chat', { conversationId: 'chat-3' }),
    check: (chat) => {
      assert.deepEqual(collection(chat).conversations.map((entry) => entry.id), ['chat-1', 'chat-2']);
      assert.equal(collection(chat).activeChatId, 'chat-2');
    },
  },
  {
    name: 'deleting the first chat makes the former second active',
    payload: mutation('delete-chat', { conversationId: 'chat-1' }),
    check: (chat) => assert.equal(collection(chat).activeChatId, 'chat-2'),
  },
  {
    name: 'deleting the only chat leaves none saved until the desktop next reads the chats',
    payload: mutation('delete-chat', { characterIndex: 1, conversationId: 'solo' }),
    check: (chat) => {
      assert.deepEqual(lastSavedLibrary(chat).chats[1], { activeChatId: '', conversations: [] });
      assert.deepEqual(chat.page.getChatCollection(1).conversations.map((entry) => entry.title), ['Chat 1']);
    },
  },
  {
    name: 'story tools: 45 Canon Locks keep the first 40, and a missing Scene Cast clears it',
    payload: mutation('story-tools', { canonLocks: locks(45), sceneCast: null }),
    check: (chat) => {
      const changed = conversationOf(chat, 'chat-1');
      assert.deepEqual(changed.canonLocks, locks(40));
      assert.deepEqual(changed.sceneCast, []);
    },
  },
  {
    name: 'a Story Note of exactly 3,000 characters is stored with its blanks, beside a Memory Log being updated',
    prepare: (chat) => chat.page.updatingMemoryConversationIds.add('chat-1'),
    payload: mutation('chat-memory', { storyNoteEnabled: true, storyNote: ' ' + 'n'.repeat(2998) + ' ', pinnedMemories: '  pinned  ', memoryLog: null }),
    check: (chat) => {
      const changed = conversationOf(chat, 'chat-1');
      assert.deepEqual(
        [changed.storyNoteEnabled, changed.storyNote, changed.pinnedMemories, changed.memoryLog, changed.lastMemoryLogUpdateAtMessageCount],
        [true, ' ' + 'n'.repeat(2998) + ' ', '  pinned  ', '', 1],
      );
    },
  },
];

for (const row of APPLIED) {
  test(`each phone change is applied, saved and confirmed: ${row.name}`, async () => {
    const chat = await openPhoneLibrary();
    if (row.prepare) row.prepare(chat);
    for (const earlier of row.before || []) await chat.page.handleRemoteLibraryMutation(earlier);
    await chat.page.handleRemoteLibraryMutation(row.payload);

    assert.deepEqual(completions(chat).at(-1), { requestId: 'mutation-XYZ', ok: true, error: null }, row.name);
    assert.deepEqual(lastSavedLibrary(chat), libraryState(chat), row.name + ': the change is what was saved');
    row.check(chat);
  });
}

const REFUSED = [
  { name: 'no character at the position', payload: mutation('toggle-character-favorite', { characterIndex: 2, isFavorite: true }), error: 'Error: The selected character is no longer available on this PC.' },
  { name: 'a position that is not a whole number', payload: mutation('create-chat', { characterIndex: 0.5 }), error: 'Error: The selected character is no longer available on this PC.' },
  { name: 'a chat the desktop deleted', payload: mutation('rename-chat', { conversationId: 'chat-gone', title: 'New' }), error: 'Error: The selected chat is no longer available on this PC.' },
  { name: 'a chat id with blanks around it', payload: mutation('delete-chat', { conversationId: ' chat-1 ' }), error: 'Error: The selected chat is no longer available on this PC.' },
  {
    name: 'a chat that is generating a reply',
    prepare: (chat) => chat.page.generatingConversationIds.add('chat-1'),
    payload: mutation('chat-memory', { storyNote: 'x' }),
    error: 'Error: Wait for the current reply to finish before changing this chat from your phone.',
  },
  { name: 'a blank new name', payload: mutation('rename-chat', { title: ' \n ' }), error: 'Error: Chat names cannot be empty.' },
  { name: 'a Story Note of 3,001 characters', payload: mutation('chat-memory', { storyNote: 'n'.repeat(3001), pinnedMemories: 'new pins' }), error: 'Error: Story Note is over the 3,000-character limit.' },
  { name: 'Pinned Memories of 3,001 characters', payload: mutation('chat-memory', { pinnedMemories: 'p'.repeat(3001) }), error: 'Error: Pinned Memories are over the 3,000-character limit.' },
  { name: 'a Memory Log of 6,001 characters', payload: mutation('chat-memory', { memoryLog: 'm'.repeat(6001) }), error: 'Error: Memory Log is over the 6,000-character limit.' },
  { name: 'an action the desktop does not know', payload: mutation('archive-chat'), error: 'Error: Mirrowvale received an unknown phone companion action.' },
];

for (const row of REFUSED) {
  test(`a refused phone change changes nothing and sends its reason with "Error: ": ${row.name}`, async () => {
    const chat = await openPhoneLibrary();
    if (row.prepare) row.prepare(chat);
    const before = libraryState(chat);
    await chat.page.handleRemoteLibraryMutation(row.payload);
    assert.deepEqual(completions(chat), [{ requestId: 'mutation-XYZ', ok: false, error: row.error }], row.name);
    assert.deepEqual(libraryState(chat), before, row.name + ': nothing changed');
    assert.equal(chat.saveCount(), 0, row.name + ': nothing saved');
  });
}

test('a change without a request id is applied and saved, and no completion is sent', async () => {
  const chat = await openPhoneLibrary();
  await chat.page.handleRemoteLibraryMutation({ characterIndex: 0, conversationId: 'chat-2', action: 'rename-chat', title: 'Quiet' });
  assert.equal(conversationOf(chat, 'chat-2').title, 'Quiet');
  assert.equal(chat.saveCount(), 1);
  assert.deepEqual(completions(chat), []);
});

test('a failed save is reported in its own words and the change stays in the page', async () => {
  const chat = await openPhoneLibrary();
  chat.failSaves = 'Mirrowvale could not write the library file: disk full';
  await chat.page.handleRemoteLibraryMutation(mutation('rename-chat', { title: 'Storm Night' }));
  assert.deepEqual(completions(chat), [{ requestId: 'mutation-XYZ', ok: false, error: 'Mirrowvale could not write the library file: disk full' }]);
  assert.equal(conversationOf(chat, 'chat-1').title, 'Storm Night');
});

test('a completion the server refuses is tried again, then left to the time-out, and the change stays', async (t) => {
  const logged = t.mock.method(console, 'error', () => {});
  const chat = await openPhoneLibrary();
  const invoke = chat.window.__MIRROWVALE__.core.invoke;
  let tries = 0;
  chat.window.__MIRROWVALE__.core.invoke = (command, args) => {
    if (command !== 'remote_access_complete_mutation') return invoke(command, args);
    tries += 1;
    return Promise.reject('Mirrowvale could not complete the companion update.');
  };
  await chat.page.handleRemoteLibraryMutation(mutation('rename-chat', { title: 'Still renamed' }));
  assert.equal(conversationOf(chat, 'chat-1').title, 'Still renamed');
  assert.equal(tries, 3);
  const told = logged.mock.calls.filter((call) => call.arguments[0] === 'Mirrowvale could not answer a phone request.');
  assert.equal(told.length, 1);
});

test('a change is claimed from the server first, and applied and confirmed only when the claim is granted', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const cases = [
    { name: 'granted', claim: () => true, applied: true },
    { name: 'refused', claim: () => false, applied: false },
    { name: 'a claim that fails', claim: () => Promise.reject('Mirrowvale could not claim the request.'), applied: false },
  ];
  for (const row of cases) {
    const chat = await openPhoneLibrary();
    chat.claim = row.claim;
    const before = libraryState(chat);
    await chat.page.handleRemoteLibraryMutation(mutation('rename-chat', { title: 'Claimed' }));

    assert.deepEqual(chat.calls[0], { name: 'remote_access_claim_request', args: { requestId: 'mutation-XYZ' } }, row.name);
    assert.equal(conversationOf(chat, 'chat-1').title, row.applied ? 'Claimed' : 'Harbour', row.name);
    assert.equal(chat.saveCount(), row.applied ? 1 : 0, row.name);
    assert.deepEqual(completions(chat), row.applied ? [{ requestId: 'mutation-XYZ', ok: true, error: null }] : [], row.name);
    if (!row.applied) assert.deepEqual(libraryState(chat), before, row.name + ': nothing changed');
  }
  assert.equal(warn.mock.calls.length, 1);

  const unnamed = await openPhoneLibrary();
  unnamed.claim = () => false;
  await unnamed.page.handleRemoteLibraryMutation({ characterIndex: 0, conversationId: 'chat-1', action: 'rename-chat', title: 'Unclaimed' });
  assert.deepEqual(unnamed.calls.filter((call) => call.name === 'remote_access_claim_request'), [], 'nothing to claim');
  assert.equal(conversationOf(unnamed, 'chat-1').title, 'Unclaimed');
});

// The phone's snapshot of the library as it stands now: what the desktop saved.
const phoneView = (chat) => copy({ characters: chat.page.characters, chats: chat.page.chats });
const basisOf = (conversation, fields) => Object.fromEntries(fields.map((field) => [field, chatFieldFingerprint(conversation, field)]));
const STORY_FIELDS = ['canonLocks', 'sceneCast'];
const MEMORY_FIELDS = ['storyNoteEnabled', 'storyNote', 'pinnedMemories', 'memoryLog'];
const CHARACTER_CHANGED = 'Error: The selected character changed on this PC since your phone loaded the library. Refresh and try again.';
const CHAT_CHANGED = 'Error: This chat changed on this PC since your phone loaded it. Refresh and try again.';
const newerLock = { id: 'canon-desktop', category: 'Secret', text: 'Mara is the heir.', createdAt: '2026-02-01T00:00:00.000Z' };

// Each row: the phone loads its view, the desktop then changes its library, and the phone
// sends a change made from the view it loaded.
const VERSIONED = [
  {
    name: 'a favourite for a character that moved into the position is refused',
    desktop: (chat) => chat.page.setCharacters([chat.page.characters[1]]),
    payload: (seen) => mutation('toggle-character-favorite', { conversationId: '', isFavorite: false, characterIdentity: characterIdentity(seen.characters[0]) }),
    error: CHARACTER_CHANGED,
    check: (chat) => assert.equal(chat.page.characters[0].isFavorite, true, 'Ben keeps his favourite'),
  },
  {
    name: 'a chat change for a character that moved into the position is refused',
    desktop: (chat) => chat.page.setCharacters([chat.page.characters[1], chat.page.characters[0]]),
    payload: (seen) => mutation('create-chat', { characterIdentity: characterIdentity(seen.characters[0]) }),
    error: CHARACTER_CHANGED,
  },
  {
    name: 'story tools made from an older list are refused, and the desktop\'s newer Canon Lock is kept',
    desktop: (chat) => conversationOf(chat, 'chat-1').canonLocks.push(newerLock),
    payload: (seen) => mutation('story-tools', {
      canonLocks: [{ id: 'canon-phone', text: 'From the phone.' }],
      sceneCast: seen.chats[0].conversations[0].sceneCast,
      characterIdentity: characterIdentity(seen.characters[0]),
      basedOn: basisOf(seen.chats[0].conversations[0], STORY_FIELDS),
    }),
    error: CHAT_CHANGED,
    check: (chat) => assert.deepEqual(conversationOf(chat, 'chat-1').canonLocks, [newerLock]),
  },
  {
    name: 'memories made from an older Memory Log are refused',
    desktop: (chat) => { conversationOf(chat, 'chat-1').memoryLog = 'Summarised on the desktop.'; },
    payload: (seen) => mutation('chat-memory', { storyNote: 'Phone note', basedOn: basisOf(seen.chats[0].conversations[0], MEMORY_FIELDS) }),
    error: CHAT_CHANGED,
    check: (chat) => assert.equal(conversationOf(chat, 'chat-1').storyNote, 'Old note'),
  },
  {
    name: 'story tools made from the lists as they stand are applied, whatever else changed',
    desktop: (chat) => { conversationOf(chat, 'chat-1').memoryLog = 'Summarised on the desktop.'; },
    payload: (seen) => mutation('story-tools', {
      canonLocks: [{ id: 'canon-phone', text: 'From the phone.' }],
      sceneCast: [],
      characterIdentity: characterIdentity(seen.characters[0]),
      basedOn: { ...basisOf(seen.chats[0].conversations[0], STORY_FIELDS), title: 'not a field the phone sees' },
    }),
    check: (chat) => assert.deepEqual(conversationOf(chat, 'chat-1').canonLocks.map((lock) => lock.text), ['From the phone.']),
  },
  {
    name: 'memories made from the fields as they stand are applied',
    desktop: () => {},
    payload: (seen) => mutation('chat-memory', { storyNote: 'Phone note', basedOn: basisOf(seen.chats[0].conversations[0], MEMORY_FIELDS) }),
    check: (chat) => assert.equal(conversationOf(chat, 'chat-1').storyNote, 'Phone note'),
  },
];

for (const row of VERSIONED) {
  test(`a change made from a version the desktop has since changed is refused and changes nothing: ${row.name}`, async () => {
    const chat = await openPhoneLibrary();
    const seen = phoneView(chat);
    row.desktop(chat);
    const before = libraryState(chat);
    await chat.page.handleRemoteLibraryMutation(row.payload(seen));

    if (row.error) {
      assert.deepEqual(completions(chat), [{ requestId: 'mutation-XYZ', ok: false, error: row.error }], row.name);
      assert.deepEqual(libraryState(chat), before, row.name + ': nothing changed');
      assert.equal(chat.saveCount(), 0, row.name + ': nothing saved');
    } else {
      assert.deepEqual(completions(chat), [{ requestId: 'mutation-XYZ', ok: true, error: null }], row.name);
    }
    if (row.check) row.check(chat);
  });
}
