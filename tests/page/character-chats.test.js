'use strict';
// Opening, creating, renaming, deleting and switching a character's chats from the
// character pages and the chat page.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts, pageScriptFiles } = require('./support/page-scripts');

const PAGE_SCRIPTS = pageScriptFiles().filter((file) => file !== 'shell/boot.js');
const copy = (value) => JSON.parse(JSON.stringify(value));
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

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

// The library in memory, a bridge that records every save, and the page's dialogs and the
// chat page replaced by recorders. `answers` are what the prompt and confirm dialogs return,
// in order.
function openLibrary({ characters = [AVA], chats = [], answers = [] } = {}) {
  const saves = [];
  const window = loadPageScripts(PAGE_SCRIPTS, {
    page: true,
    setup(w) {
      w.__MIRROWVALE__ = {
        core: {
          invoke: async (name, args) => {
            if (name === 'save_app_data') saves.push(copy(args.data));
            return null;
          },
        },
      };
    },
  });
  window.eval(`
    characters = ${JSON.stringify(characters)};
    chats = ${JSON.stringify(chats)};
    personas = [{ id: 'persona-1', name: 'Rin' }];
    scenarios = [{ id: 'scenario-1', name: 'Harbour', details: 'A harbour town.' }];
    profilePreferences = ${JSON.stringify(PROFILE)};
    editingChatMessage = { conversationId: 'chat-b', messageIndex: 0 };
    chatEditNotice = { conversationId: 'chat-b', text: 'Message updated.' };
    desktopStorageReady = true;
  `);
  const renders = [];
  const editorOpenings = [];
  const dialogs = [];
  window.showChat = (index) => renders.push(index);
  window.showEditCharacter = (index) => editorOpenings.push(index);
  window.alert = (text) => dialogs.push({ alert: String(text) });
  window.prompt = (text, value) => {
    dialogs.push({ prompt: String(text), value: String(value) });
    return answers.shift();
  };
  window.confirm = (text) => {
    dialogs.push({ confirm: String(text) });
    return answers.shift();
  };
  const state = () => JSON.parse(window.eval(
    'JSON.stringify({ chats, characters, editingChatMessage, chatEditNotice })'
  ));
  return { window, saves, renders, editorOpenings, dialogs, state };
}

const titles = (collection) => collection.conversations.map((conversation) => conversation.title);
const activeTitle = (collection) =>
  collection.conversations.find((conversation) => conversation.id === collection.activeChatId).title;

test('the first opening of a character creates and shows Chat 1 with the Profile defaults, uncounted', async () => {
  const page = openLibrary();
  page.window.startChat(0);
  await settle();
  const { chats, characters } = page.state();
  assert.deepEqual(titles(chats[0]), ['Chat 1']);
  const chat = chats[0].conversations[0];
  assert.equal(chats[0].activeChatId, chat.id);
  assert.deepEqual(
    [chat.modelId, chat.reasoningEnabled, chat.personaId, chat.scenarioId, chat.lustScale],
    ['wild', true, 'persona-1', 'scenario-1', 'high']
  );
  assert.deepEqual(chat.messages, [{ role: 'character', text: 'Hello there.' }]);
  assert.equal(characters[0].totalChats, 2);
  assert.equal(page.saves.length, 1);
  assert.deepEqual(page.renders, [0]);
});

test('opening a character with chats shows its active chat and still saves', async () => {
  const page = openLibrary({ chats: CHATS_ABC });
  page.window.startChat(0);
  await settle();
  assert.equal(activeTitle(page.state().chats[0]), 'B');
  assert.equal(page.saves.length, 1);
  assert.deepEqual(page.renders, [0]);
});

for (const c of [
  { operation: 'startChat', refusal: 'This character must be shortened before it can chat.' },
  { operation: 'createNewChat', refusal: 'This character must be shortened before a new chat can start.' },
]) {
  test(`${c.operation} refuses an over-budget character and opens its editor`, async () => {
    const page = openLibrary({ characters: [AVA, OVERSIZED] });
    page.window[c.operation](1);
    await settle();
    assert.equal(page.dialogs.length, 1);
    assert.match(page.dialogs[0].alert, /\n\nPersonality Profile is 30,000 \/ 23,500 characters\.$/);
    assert.ok(page.dialogs[0].alert.startsWith(c.refusal + '\n\n'));
    assert.deepEqual(page.editorOpenings, [1]);
    assert.deepEqual(page.renders, []);
    assert.equal(page.saves.length, 0);
    assert.equal(page.state().characters[1].totalChats, 4);
  });

  test(`${c.operation} still tells an over-budget character's refusal when the editor is not there`, () => {
    const page = openLibrary({ characters: [OVERSIZED] });
    page.window.eval('delete window.showEditCharacter');
    page.window[c.operation](0);
    assert.ok(page.dialogs[0].alert.startsWith(c.refusal));
    assert.deepEqual(page.renders, []);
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
    const page = openLibrary({ chats: CHATS_ABC, answers: [c.typed] });
    page.window.createNewChat(0);
    await settle();
    assert.deepEqual(page.dialogs, [{ prompt: 'Give this new chat a name:', value: 'Chat 4' }]);
    const { chats, characters } = page.state();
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
    assert.equal(page.saves.length, 2);
    assert.equal(page.saves[1].chats[0].conversations.length, 4);
    assert.deepEqual(page.renders, [0]);
  });
}

test('createNewChat proposes the next number even when a chat already has that title', () => {
  const page = openLibrary({
    chats: [{ activeChatId: 'chat-a', conversations: [storedChat('chat-a', 'Chat 2'), storedChat('chat-b', 'Chat 3')] }],
    answers: [''],
  });
  page.window.createNewChat(0);
  assert.equal(page.dialogs[0].value, 'Chat 3');
  assert.deepEqual(titles(page.state().chats[0]), ['Chat 2', 'Chat 3', 'Chat 3']);
});

test('createNewChat cancelled creates nothing and counts nothing', async () => {
  const page = openLibrary({ chats: CHATS_ABC, answers: [null] });
  page.window.createNewChat(0);
  await settle();
  const { chats, characters } = page.state();
  assert.deepEqual(titles(chats[0]), ['A', 'B', 'C']);
  assert.equal(chats[0].activeChatId, 'chat-b');
  assert.equal(characters[0].totalChats, 2);
  assert.equal(page.saves.length, 0);
  assert.deepEqual(page.renders, []);
});

for (const c of [
  { name: 'a typed title is trimmed and stored', typed: '  Market day ', title: 'Market day', saved: true },
  { name: 'a long title is stored whole', typed: LONG_TITLE, title: LONG_TITLE.trim(), saved: true },
  { name: 'a blank title is refused', typed: '  ', title: 'B', saved: false, alert: 'Please enter a chat name.' },
  { name: 'Cancel changes nothing', typed: null, title: 'B', saved: false },
]) {
  test(`renameActiveChat: ${c.name}`, async () => {
    const page = openLibrary({ chats: CHATS_ABC, answers: [c.typed] });
    page.window.renameActiveChat(0);
    await settle();
    assert.deepEqual(page.dialogs[0], { prompt: 'Rename this chat:', value: 'B' });
    assert.deepEqual(page.dialogs.slice(1), c.alert ? [{ alert: c.alert }] : []);
    assert.deepEqual(titles(page.state().chats[0]), ['A', c.title, 'C']);
    assert.equal(page.saves.length, c.saved ? 1 : 0);
    assert.deepEqual(page.renders, c.saved ? [0] : []);
  });
}

const withActive = (activeChatId) => [{ ...CHATS_ABC[0], activeChatId }];

for (const c of [
  { name: 'the second of three activates the first', chats: withActive('chat-b'), left: ['A', 'C'], active: 'A' },
  { name: 'the first activates the new first', chats: withActive('chat-a'), left: ['B', 'C'], active: 'B' },
  { name: 'the last activates the one before it', chats: withActive('chat-c'), left: ['A', 'B'], active: 'B' },
]) {
  test(`deleteActiveChat: ${c.name} and drops the editor and its notice`, async () => {
    const page = openLibrary({ chats: c.chats, answers: [true] });
    const deleted = activeTitle(c.chats[0]);
    page.window.deleteActiveChat(0);
    await settle();
    assert.deepEqual(page.dialogs, [{ confirm: `Delete the chat "${deleted}"? This cannot be undone.` }]);
    const { chats, editingChatMessage, chatEditNotice } = page.state();
    assert.deepEqual(titles(chats[0]), c.left);
    assert.equal(activeTitle(chats[0]), c.active);
    assert.equal(editingChatMessage, null);
    assert.equal(chatEditNotice, null);
    assert.equal(page.saves.length, 1);
    assert.deepEqual(page.renders, [0]);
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
    const page = openLibrary({ chats: c.chats, answers: c.answers });
    page.window.deleteActiveChat(0);
    await settle();
    assert.deepEqual(page.dialogs, c.dialogs);
    const { chats, editingChatMessage } = page.state();
    assert.deepEqual(titles(chats[0]), titles(c.chats[0]));
    assert.equal(chats[0].activeChatId, c.chats[0].activeChatId);
    assert.notEqual(editingChatMessage, null);
    assert.equal(page.saves.length, 0);
    assert.deepEqual(page.renders, []);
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
    const page = openLibrary({
      characters: [AVA, { name: 'Bo' }],
      chats: [CHATS_ABC[0], { activeChatId: 'chat-of-other', conversations: [storedChat('chat-of-other', 'X')] }],
    });
    page.window.switchChat(0, c.chatId);
    await settle();
    const { chats, editingChatMessage, chatEditNotice } = page.state();
    assert.equal(activeTitle(chats[0]), c.active);
    assert.equal(editingChatMessage === null && chatEditNotice === null, c.switched);
    assert.equal(page.saves.length, c.switched ? 1 : 0);
    assert.deepEqual(page.renders, c.switched ? [0] : []);
  });
}
