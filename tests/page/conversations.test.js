// Chat collections of every stored age, the accessors all chat code goes through, the
// start-up pass and the per-character usage counters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { formatCharacterUsageStat, makeChatId } from '../../ui/desktop/scripts/library/conversations.js';
import { copy, settle } from './support/waits.js';

const READY_LINE = 'Mirrowvale is ready. Start the conversation whenever you are.';
const CHARACTERS = [{ name: 'Ava', greeting: '  Hello there.  ', totalChats: 2 }, { name: 'Quiet', greeting: '' }];
const PROFILE = {
  defaultModelId: 'Wild', defaultReasoningEnabled: 'on', defaultPersonaId: 'persona-1',
  defaultScenarioId: 'scenario-gone', defaultLustScale: 'HIGH',
};

// A page with the given library in memory and a desktop bridge that records every save.
async function loadLibrary({ characters = CHARACTERS, chats = [], ready = false } = {}) {
  const bridge = fakeBridge({}, { otherwise: null });
  const { saves } = bridge;
  const page = await loadPage({
    setup(window) {
      bridge.install(window);
    },
  });
  page.setCharacters(copy(characters));
  page.setChats(copy(chats));
  page.setPersonas([{ id: 'persona-1', name: 'Rin' }]);
  page.setScenarios([{ id: 'scenario-1', name: 'Harbour' }]);
  page.setProfilePreferences(copy(PROFILE));
  if (ready) page.openDesktopStorageSaveQueue();
  return { page, saves };
}

// Replaces ids made during the test by a fixed mark after checking their form.
function settled(value) {
  if (Array.isArray(value)) return value.map(settled);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, settled(inner)]));
  }
  const madeId = typeof value === 'string' && /^(chat|npc)-[0-9a-z]+-[0-9a-z]{1,8}$/.exec(value);
  return madeId ? `<new ${madeId[1]} id>` : value;
}

const AVA_STARTER = [{ role: 'character', text: 'Hello there.' }];
const MESSAGES = [
  { role: 'character', text: 'Hello there.' },
  { role: 'user', text: 'Hi!' },
  { role: 'character', text: 'Tea?', personaConsistencyWarnings: [{ key: 'k', message: 'm', excerpt: 'e' }] },
];

// A conversation with the Profile's new-chat defaults, as the PROFILE above normalises.
function newChat(title, messages = AVA_STARTER) {
  return {
    id: '<new chat id>', title, messages, modelId: 'wild', reasoningEnabled: true, personaId: 'persona-1',
    scenarioId: '', lustScale: 'high', storyNoteEnabled: false, storyNote: '', pinnedMemories: '', memoryLog: '',
    lastMemoryLogUpdateAtMessageCount: messages.length, canonLocks: [], sceneCast: [], checkpoints: [], branchOf: null,
  };
}

// A conversation rebuilt from a stored one that says nothing about its settings.
function rebuiltChat(fields) {
  return {
    id: '<new chat id>', title: '', messages: AVA_STARTER, modelId: 'casual', reasoningEnabled: false, personaId: '',
    scenarioId: '', lustScale: 'default', storyNoteEnabled: false, storyNote: '', pinnedMemories: '', memoryLog: '',
    lastMemoryLogUpdateAtMessageCount: 1, canonLocks: [], sceneCast: [], checkpoints: [], branchOf: null, ...fields,
  };
}

test('chat ids are "chat-", the creation time and up to seven random characters', () => {
  const before = Date.now();
  const parts = /^chat-([0-9a-z]+)-[0-9a-z]{1,7}$/.exec(makeChatId());
  assert.ok(parts);
  const madeAt = parseInt(parts[1], 36);
  assert.ok(madeAt >= before && madeAt <= Date.now());
});

test('a new conversation takes the starter message and the Profile defaults, and is neither stored nor counted', async () => {
  const cases = [
    ['a typed title and a greeting', 0, 'Evening', newChat('Evening')],
    ['no title and an empty greeting', 1, '', newChat('New Chat', [{ role: 'character', text: READY_LINE }])],
    ['a missing title', 0, undefined, newChat('New Chat')],
  ];
  for (const [name, index, title, expected] of cases) {
    const { page } = await loadLibrary();
    const conversation = page.createConversation(page.characters[index], title);
    assert.deepEqual(settled(conversation), expected, name);
    assert.deepEqual([page.chats, page.characters], [[], CHARACTERS], name);
  }
});

test('stored collections of every age become a collection with an active conversation', async () => {
  const cases = [
    {
      name: 'the oldest form, a list of messages, keeps them with the plain settings of its time',
      stored: MESSAGES,
      expected: { activeChatId: '<new chat id>', conversations: [rebuiltChat({ title: 'Chat 1', messages: MESSAGES, lastMemoryLogUpdateAtMessageCount: 3 })] },
    },
    {
      name: 'an empty list of messages starts with the greeting',
      stored: [],
      expected: { activeChatId: '<new chat id>', conversations: [rebuiltChat({ title: 'Chat 1' })] },
    },
    { name: 'a null slot', stored: null, expected: { activeChatId: '<new chat id>', conversations: [newChat('Chat 1')] } },
    { name: 'a slot that is text', stored: 'broken', expected: { activeChatId: '<new chat id>', conversations: [newChat('Chat 1')] } },
    {
      name: 'conversations that are not a list',
      stored: { activeChatId: 'c1', conversations: { c1: {} } },
      expected: { activeChatId: '<new chat id>', conversations: [newChat('Chat 1')] },
    },
    {
      name: 'a collection left empty is refilled; its other keys stay',
      stored: { activeChatId: 'gone', conversations: [null], sortOrder: 'manual' },
      expected: { activeChatId: '<new chat id>', conversations: [newChat('Chat 1')], sortOrder: 'manual' },
    },
    {
      name: 'an active id that names no conversation makes the first one active; null entries count for titles',
      stored: {
        activeChatId: 'c9',
        conversations: [
          null,
          {
            id: 'c2', messages: MESSAGES.slice(0, 2), modelId: 'enhanced', personaId: 'persona-gone', scenarioId: 'scenario-1',
            lustScale: ' LOW ', storyNoteEnabled: 'yes', storyNote: '  keep it slow  ', pinnedMemories: 0, memoryLog: null,
            lastMemoryLogUpdateAtMessageCount: 50, canonLocks: 'x', sceneCast: [{ name: 'Mara', status: 'offscreen' }],
            checkpoints: null, branchOf: { sourceChatId: 'c1', sourceCheckpointId: 7, extra: true }, unread: 3,
          },
          'text entry',
          { title: '', messages: 'nope', lastMemoryLogUpdateAtMessageCount: null, branchOf: ['c1'] },
        ],
      },
      expected: {
        activeChatId: 'c2',
        conversations: [
          rebuiltChat({
            id: 'c2', title: 'Chat 2', messages: MESSAGES.slice(0, 2), reasoningEnabled: true, scenarioId: 'scenario-1',
            lustScale: 'low', storyNoteEnabled: true, storyNote: '  keep it slow  ', lastMemoryLogUpdateAtMessageCount: 2,
            sceneCast: [{ id: '<new npc id>', name: 'Mara', status: 'Present', notes: '' }],
            branchOf: { sourceChatId: 'c1', sourceCheckpointId: '7', sourceCheckpointName: '' },
          }),
          rebuiltChat({ title: 'Chat 4', lastMemoryLogUpdateAtMessageCount: 0 }),
        ],
      },
    },
    {
      name: 'an active id that names a conversation stays; numeric ids become text',
      stored: { activeChatId: 'c2', conversations: [{ id: 5, title: 'First' }, { id: 'c2', title: 'Second', personaId: 'persona-1' }] },
      expected: {
        activeChatId: 'c2',
        conversations: [rebuiltChat({ id: '5', title: 'First' }), rebuiltChat({ id: 'c2', title: 'Second', personaId: 'persona-1' })],
      },
    },
  ];
  for (const { name, stored, expected } of cases) {
    const { page, saves } = await loadLibrary({ chats: [stored], ready: true });
    const collection = copy(page.getChatCollection(0));
    assert.deepEqual(settled(collection), expected, name);
    assert.ok(collection.conversations.some((conversation) => conversation.id === collection.activeChatId), name);
    assert.equal(saves.length, 0, `${name}: a repair on access does not save`);
  }
});

test('the oldest form keeps the very same message list', async () => {
  const { page } = await loadLibrary({ chats: [MESSAGES] });
  const list = page.chats[0];
  assert.equal(page.getActiveConversation(0).messages, list);
});

test('the Memory Log mark is read as a whole number between 0 and the message count', async () => {
  const twelve = Array.from({ length: 12 }, (_, n) => ({ role: n % 2 ? 'user' : 'character', text: `m${n}` }));
  const cases = [[50, 12], [-4, 0], [7.9, 7], [undefined, 12], [null, 0], ['5', 5], ['soon', 12], ['1e999', 12]];
  for (const [stored, expected] of cases) {
    const { page } = await loadLibrary({
      chats: [{ activeChatId: 'c1', conversations: [{ id: 'c1', messages: twelve, lastMemoryLogUpdateAtMessageCount: stored }] }],
    });
    assert.equal(page.getActiveConversation(0).lastMemoryLogUpdateAtMessageCount, expected, String(stored));
  }
});

test('two accesses to one conversation share its message list but not the record', async () => {
  const { page } = await loadLibrary({
    chats: [{ activeChatId: 'c1', conversations: [{ id: 'c1', title: 'Chat 1', messages: [], canonLocks: [{ text: 'Fact' }] }] }],
  });
  const first = page.getActiveConversation(0);
  const second = page.getActiveConversation(0);
  const shared = {
    sameRecord: first === second,
    sameMessages: first.messages === second.messages,
    sameCanonLocks: first.canonLocks === second.canonLocks,
  };
  // A record held from before another access is detached: only its messages still count.
  first.title = 'Renamed on an old record';
  first.canonLocks.push({ id: 'late', category: 'Other', text: 'Late fact', createdAt: 't' });
  first.messages.push({ role: 'user', text: 'Still arrives' });
  const third = page.getActiveConversation(0);
  assert.deepEqual({ ...shared, title: third.title, lockTexts: third.canonLocks.map((lock) => lock.text), messages: third.messages }, {
    sameRecord: false, sameMessages: true, sameCanonLocks: false,
    title: 'Chat 1', lockTexts: ['Fact'], messages: [{ role: 'user', text: 'Still arrives' }],
  });
});

test('a conversation whose persona is deleted has none after the next access', async () => {
  const { page } = await loadLibrary({ chats: [{ activeChatId: 'c1', conversations: [{ id: 'c1', personaId: 'persona-1' }] }] });
  assert.equal(page.getActiveConversation(0).personaId, 'persona-1');
  page.setPersonas([]);
  assert.equal(page.getActiveConversation(0).personaId, '');
});

test('the start-up pass gives every character a collection, drops extra ones and requests one save', async () => {
  const cases = [
    ['more collections than characters', [MESSAGES, null, { conversations: [] }, [], 'orphan'], 2],
    ['fewer collections than characters', [], 2],
    ['no characters', [null, null], 0],
  ];
  for (const [name, chats, expectedLength] of cases) {
    const characters = CHARACTERS.slice(0, expectedLength);
    const { page, saves } = await loadLibrary({ characters, chats, ready: true });
    page.migrateSavedChats();
    const migrated = copy(page.chats);
    assert.equal(migrated.length, expectedLength, name);
    for (const collection of migrated) {
      assert.ok(collection.conversations.length > 0 && collection.conversations[0].id === collection.activeChatId, name);
    }
    await settle();
    assert.deepEqual(saves.map((save) => save.chats), [migrated], name);
  }
});

test('the start-up pass writes nothing while the save queue is still closed', async () => {
  const { page, saves } = await loadLibrary({ chats: [null, null], ready: false });
  page.migrateSavedChats();
  await settle();
  assert.equal(saves.length, 0);
  assert.equal(page.chats.length, 2);
});

test('usage counters grow by whole, non-negative amounts and mark the record as counted', async () => {
  const cases = [
    ['a counter stored as text', '4', 1, 5],
    ['a negative counter starts again from 0', -2, 1, 1],
    ['a missing counter', undefined, 1, 1],
    ['a fractional counter is rounded down', 2.7, 1, 3],
    ['a fractional amount is rounded down', 3, 2.9, 5],
    ['a negative amount adds nothing', 3, -1, 3],
    ['an amount that is not a number adds nothing', 3, 'x', 3],
    ['a counter that is not a number reads 0', 'many', 2, 2],
  ];
  const characters = cases.map(([name, stored]) => ({ name, totalInteractions: stored }));
  const { page, saves } = await loadLibrary({ characters, ready: true });
  cases.forEach(([, , amount], index) => page.incrementCharacterUsageStat(index, 'totalInteractions', amount));
  page.incrementCharacterUsageStat(cases.length, 'totalInteractions', 1);

  const counted = copy(page.characters);
  cases.forEach(([name, , , expected], index) => {
    assert.deepEqual(counted[index], { name, totalInteractions: expected, usageStatsVersion: 1 }, name);
  });
  assert.equal(counted.length, cases.length, 'a missing character is not created');
  await settle();
  assert.equal(saves.length, cases.length, 'every change requests a save, a missing character none');
  assert.deepEqual(saves[saves.length - 1].characters, counted);
});

test('usage counters are shown with digit grouping and never below 0', () => {
  const cases = [[1234567, new Intl.NumberFormat().format(1234567)], [3, '3'], [-5, '0'], ['lots', '0'], [undefined, '0']];
  for (const [value, expected] of cases) {
    assert.equal(formatCharacterUsageStat(value), expected, String(value));
  }
});

test('entries of a message list that are not message records are dropped, real messages keep their order', async () => {
  const [greeting, hi, tea] = MESSAGES;
  const cases = [
    { name: 'null between messages', stored: [greeting, null, hi], expected: [greeting, hi] },
    { name: 'a number, a text and a list', stored: [7, greeting, 'loose text', hi, [tea], tea], expected: [greeting, hi, tea] },
    { name: 'only non-records leave the list empty', stored: [null, false, 0], expected: [] },
    { name: 'a clean list stays as it is', stored: MESSAGES, expected: MESSAGES },
  ];
  for (const { name, stored, expected } of cases) {
    const { page } = await loadLibrary({
      chats: [{ activeChatId: 'c1', conversations: [{ id: 'c1', messages: copy(stored), lastMemoryLogUpdateAtMessageCount: 3 }] }],
    });
    const list = page.chats[0].conversations[0].messages;
    const conversation = page.getActiveConversation(0);
    assert.equal(conversation.messages, list, `${name}: the very same list`);
    assert.deepEqual(copy(conversation.messages), expected, name);
    assert.equal(conversation.lastMemoryLogUpdateAtMessageCount, Math.min(3, expected.length), name);
  }
});

test('the oldest form drops non-records too, and starts with the greeting when none is left', async () => {
  const cases = [
    { name: 'mixed', stored: [null, MESSAGES[0], 'x', MESSAGES[1]], expected: MESSAGES.slice(0, 2) },
    { name: 'nothing readable', stored: [null, 3], expected: AVA_STARTER },
  ];
  for (const { name, stored, expected } of cases) {
    const { page } = await loadLibrary({ chats: [copy(stored)] });
    const conversation = page.getActiveConversation(0);
    assert.deepEqual(copy(conversation.messages), expected, name);
    assert.equal(conversation.lastMemoryLogUpdateAtMessageCount, expected.length, name);
  }
});

test('a chat stored with null messages opens and shows its real messages', async () => {
  const { page } = await loadLibrary({
    chats: [{ activeChatId: 'c1', conversations: [{ id: 'c1', title: 'Harbour', messages: [MESSAGES[0], null, MESSAGES[1], 42] }] }],
    ready: true,
  });
  page.document.body.innerHTML = '<div id="page"></div>';
  page.startChat(0);
  const shown = Array.from(page.document.querySelectorAll('#chatMessages .chat-message-text'), (node) => node.textContent.trim());
  assert.deepEqual(shown, ['Hello there.', 'Hi!']);
});
