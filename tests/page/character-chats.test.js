// Opening, creating, renaming, deleting and switching a character's chats from the
// character pages and the chat page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { recordRedraws } from './support/redraws.js';
import { copy, settle } from './support/waits.js';

const PROFILE = {
  defaultModelId: 'wild', defaultReasoningEnabled: true, defaultPersonaId: 'persona-1',
  defaultScenarioId: 'scenario-1', defaultLustScale: 'high',
};
const AVA = { name: 'Ava', greeting: 'Hello there.', totalChats: 2 };
const OVERSIZED = { name: 'Tome', personalityProfile: 'x'.repeat(30000), totalChats: 4 };

function storedChat(id, title) {
  return { id, title, messages: [{ role: 'character', text: 'Hello there.' }] };
}

const CHATS_ABC = [{
  activeChatId: 'chat-b',
  conversations: [storedChat('chat-a', 'A'), storedChat('chat-b', 'B'), storedChat('chat-c', 'C')],
}];

// The library in memory with a message editor and its notice open on chat-b, a bridge that
// records every save, the page's dialogs replaced by recorders and, unless `editor` is
// false, a character editor that only records its openings. `answers` are what the prompt
// and confirm dialogs return, in order.
async function openLibrary({ characters = [AVA], chats = [], answers = [], editor = true } = {}) {
  const bridge = fakeBridge({}, { otherwise: null });
  const { saves } = bridge;
  const dialogs = [];
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.alert = (text) => dialogs.push({ alert: String(text) });
      window.prompt = (text, value) => {
        dialogs.push({ prompt: String(text), value: String(value) });
        return answers.shift();
      };
      window.confirm = (text) => {
        dialogs.push({ confirm: String(text) });
        return answers.shift();
      };
    },
  });
  page.setCharacters(copy(characters));
  page.setChats(copy(chats));
  page.setPersonas([{ id: 'persona-1', name: 'Rin' }]);
  page.setScenarios([{ id: 'scenario-1', name: 'Harbour', details: 'A harbour town.' }]);
  page.setProfilePreferences(copy(PROFILE));
  page.setEditingChatMessage({ conversationId: 'chat-b', messageIndex: 0 });
  page.setChatEditNotice({ conversationId: 'chat-b', text: 'Message updated.' });
  page.openDesktopStorageSaveQueue();
  const editorOpenings = [];
  if (editor) {
    page.providePageFunctions({ showEditCharacter: (index) => editorOpenings.push(index) });
  }
  const state = () => copy({
    chats: page.chats,
    characters: page.characters,
    editingChatMessage: page.editingChatMessage,
    chatEditNotice: page.chatEditNotice,
  });
  return { page, saves, redraws: recordRedraws(page), editorOpenings, dialogs, state };
}

const titles = (collection) => collection.conversations.map((conversation) => conversation.title);
const activeTitle = (collection) =>
  collection.conversations.find((conversation) => conversation.id === collection.activeChatId).title;

test('the first opening of a character creates and shows Chat 1 with the Profile defaults, uncounted', async () => {
  const library = await openLibrary();
  library.page.startChat(0);
  await settle();
  const { chats, characters } = library.state();
  assert.deepEqual(titles(chats[0]), ['Chat 1']);
  const chat = chats[0].conversations[0];
  assert.equal(chats[0].activeChatId, chat.id);
  assert.deepEqual(
    [chat.modelId, chat.reasoningEnabled, chat.personaId, chat.scenarioId, chat.lustScale],
    ['wild', true, 'persona-1', 'scenario-1', 'high']
  );
  assert.deepEqual(chat.messages, [{ role: 'character', text: 'Hello there.' }]);
  assert.equal(characters[0].totalChats, 2);
  assert.equal(library.saves.length, 1);
  assert.deepEqual(library.redraws(), [0]);
});

test('opening a character with chats shows its active chat and still saves', async () => {
  const library = await openLibrary({ chats: CHATS_ABC });
  library.page.startChat(0);
  await settle();
  assert.equal(activeTitle(library.state().chats[0]), 'B');
  assert.equal(library.saves.length, 1);
  assert.deepEqual(library.redraws(), [0]);
});

for (const c of [
  { operation: 'startChat', refusal: 'This character must be shortened before it can chat.' },
  { operation: 'createNewChat', refusal: 'This character must be shortened before a new chat can start.' },
]) {
  test(`${c.operation} refuses an over-budget character and opens its editor`, async () => {
    const library = await openLibrary({ characters: [AVA, OVERSIZED] });
    library.page[c.operation](1);
    await settle();
    assert.equal(library.dialogs.length, 1);
    assert.match(library.dialogs[0].alert, /\n\nPersonality Profile is 30,000 \/ 23,500 characters\.$/);
    assert.ok(library.dialogs[0].alert.startsWith(c.refusal + '\n\n'));
    assert.deepEqual(library.editorOpenings, [1]);
    assert.deepEqual(library.redraws(), []);
    assert.equal(library.saves.length, 0);
    assert.equal(library.state().characters[1].totalChats, 4);
  });

  test(`${c.operation} of an over-budget character opens the real editor on it, whole`, async () => {
    const library = await openLibrary({ characters: [AVA, OVERSIZED], editor: false });
    library.page[c.operation](1);
    assert.ok(library.dialogs[0].alert.startsWith(c.refusal));
    const document = library.page.document;
    assert.equal(document.querySelector('#characterName').value, 'Tome');
    assert.equal(document.querySelector('#personalityProfile').value.length, 30000);
  });
}

const LONG_TITLE = 'The long road north, '.repeat(30);

for (const c of [
  { name: 'a typed title is trimmed', typed: '  Harbour nights  ', title: 'Harbour nights' },
  { name: 'a blank title takes the proposed one', typed: '   ', title: 'Chat 4' },
  { name: 'a long title is kept whole', typed: LONG_TITLE, title: LONG_TITLE.trim() },
  { name: 'markup in a title is kept as text', typed: '<b>"Night"</b>', title: '<b>"Night"</b>' },
]) {
  test(`createNewChat: ${c.name}`, async () => {
    const library = await openLibrary({ chats: CHATS_ABC, answers: [c.typed] });
    library.page.createNewChat(0);
    await settle();
    assert.deepEqual(library.dialogs, [{ prompt: 'Give this new chat a name:', value: 'Chat 4' }]);
    const { chats, characters } = library.state();
    assert.deepEqual(titles(chats[0]), ['A', 'B', 'C', c.title]);
    const created = chats[0].conversations[3];
    assert.equal(chats[0].activeChatId, created.id);
    assert.deepEqual(
      [created.modelId, created.reasoningEnabled, created.personaId, created.scenarioId, created.lustScale],
      ['wild', true, 'persona-1', 'scenario-1', 'high']
    );
    assert.deepEqual(
      [created.storyNoteEnabled, created.storyNote, created.pinnedMemories, created.memoryLog, created.branchOf],
      [false, '', '', '', null]
    );
    assert.equal(characters[0].totalChats, 3);
    // One save for the counter and one for the chat.
    assert.equal(library.saves.length, 2);
    assert.equal(library.saves[1].chats[0].conversations.length, 4);
    assert.deepEqual(library.redraws(), [0]);
  });
}

test('createNewChat proposes the next number even when a chat already has that title', async () => {
  const library = await openLibrary({
    chats: [{ activeChatId: 'chat-a', conversations: [storedChat('chat-a', 'Chat 2'), storedChat('chat-b', 'Chat 3')] }],
    answers: [''],
  });
  library.page.createNewChat(0);
  assert.equal(library.dialogs[0].value, 'Chat 3');
  assert.deepEqual(titles(library.state().chats[0]), ['Chat 2', 'Chat 3', 'Chat 3']);
});

test('createNewChat cancelled creates nothing and counts nothing', async () => {
  const library = await openLibrary({ chats: CHATS_ABC, answers: [null] });
  library.page.createNewChat(0);
  await settle();
  const { chats, characters } = library.state();
  assert.deepEqual(titles(chats[0]), ['A', 'B', 'C']);
  assert.equal(chats[0].activeChatId, 'chat-b');
  assert.equal(characters[0].totalChats, 2);
  assert.equal(library.saves.length, 0);
  assert.deepEqual(library.redraws(), []);
});

for (const c of [
  { name: 'a typed title is trimmed and stored', typed: '  Market day ', title: 'Market day', saved: true },
  { name: 'a long title is stored whole', typed: LONG_TITLE, title: LONG_TITLE.trim(), saved: true },
  { name: 'a blank title is refused', typed: '  ', title: 'B', saved: false, alert: 'Please enter a chat name.' },
  { name: 'Cancel changes nothing', typed: null, title: 'B', saved: false },
]) {
  test(`renameActiveChat: ${c.name}`, async () => {
    const library = await openLibrary({ chats: CHATS_ABC, answers: [c.typed] });
    library.page.renameActiveChat(0, library.page.chats[0].activeChatId);
    await settle();
    assert.deepEqual(library.dialogs[0], { prompt: 'Rename this chat:', value: 'B' });
    assert.deepEqual(library.dialogs.slice(1), c.alert ? [{ alert: c.alert }] : []);
    assert.deepEqual(titles(library.state().chats[0]), ['A', c.title, 'C']);
    assert.equal(library.saves.length, c.saved ? 1 : 0);
    assert.deepEqual(library.redraws(), c.saved ? [0] : []);
  });
}

const withActive = (activeChatId) => [{ ...CHATS_ABC[0], activeChatId }];

for (const c of [
  { name: 'the second of three activates the first', chats: withActive('chat-b'), left: ['A', 'C'], active: 'A' },
  { name: 'the first activates the new first', chats: withActive('chat-a'), left: ['B', 'C'], active: 'B' },
  { name: 'the last activates the one before it', chats: withActive('chat-c'), left: ['A', 'B'], active: 'B' },
]) {
  test(`deleteActiveChat: ${c.name} and drops the editor and its notice`, async () => {
    const library = await openLibrary({ chats: c.chats, answers: [true] });
    const deleted = activeTitle(c.chats[0]);
    library.page.deleteActiveChat(0, library.page.chats[0].activeChatId);
    await settle();
    assert.deepEqual(library.dialogs, [{ confirm: `Delete the chat "${deleted}"? This cannot be undone.` }]);
    const { chats, editingChatMessage, chatEditNotice } = library.state();
    assert.deepEqual(titles(chats[0]), c.left);
    assert.equal(activeTitle(chats[0]), c.active);
    assert.equal(editingChatMessage, null);
    assert.equal(chatEditNotice, null);
    assert.equal(library.saves.length, 1);
    assert.deepEqual(library.redraws(), [0]);
  });
}

for (const c of [
  {
    name: 'the only chat is kept with an alert',
    chats: [{ activeChatId: 'chat-a', conversations: [storedChat('chat-a', 'A')] }],
    answers: [],
    dialogs: [{ alert: 'This is the only chat for this character. Use Clear Chat if you want to restart it.' }],
  },
  {
    name: 'Cancel keeps the chat',
    chats: CHATS_ABC,
    answers: [false],
    dialogs: [{ confirm: 'Delete the chat "B"? This cannot be undone.' }],
  },
]) {
  test(`deleteActiveChat: ${c.name}`, async () => {
    const library = await openLibrary({ chats: c.chats, answers: c.answers });
    library.page.deleteActiveChat(0, library.page.chats[0].activeChatId);
    await settle();
    assert.deepEqual(library.dialogs, c.dialogs);
    const { chats, editingChatMessage } = library.state();
    assert.deepEqual(titles(chats[0]), titles(c.chats[0]));
    assert.equal(chats[0].activeChatId, c.chats[0].activeChatId);
    assert.notEqual(editingChatMessage, null);
    assert.equal(library.saves.length, 0);
    assert.deepEqual(library.redraws(), []);
  });
}

// A chat of another character is as unknown to this one as an id that names no chat.
for (const c of [
  { chatId: 'chat-c', active: 'C', switched: true },
  { chatId: 'chat-unknown', active: 'B', switched: false },
  { chatId: '', active: 'B', switched: false },
  { chatId: 'chat-of-other', active: 'B', switched: false },
]) {
  const outcome = c.switched ? 'activates it and drops the editor and its notice' : 'does nothing';
  test(`switchChat to ${JSON.stringify(c.chatId)} ${outcome}`, async () => {
    const library = await openLibrary({
      characters: [AVA, { name: 'Bo' }],
      chats: [CHATS_ABC[0], { activeChatId: 'chat-of-other', conversations: [storedChat('chat-of-other', 'X')] }],
    });
    library.page.switchChat(0, c.chatId);
    await settle();
    const { chats, editingChatMessage, chatEditNotice } = library.state();
    assert.equal(activeTitle(chats[0]), c.active);
    assert.equal(editingChatMessage === null && chatEditNotice === null, c.switched);
    assert.equal(library.saves.length, c.switched ? 1 : 0);
    assert.deepEqual(library.redraws(), c.switched ? [0] : []);
  });
}
