// Send, Next, Regenerate, edit, delete and clear on the real chat page, with the model and
// the saves answered by a scripted desktop bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openChatPage, defaultLibrary } from './support/chat-fixture.js';

const C = (value) => ({ role: 'character', text: value });
const U = (value) => ({ role: 'user', text: value });
const texts = (chat) => chat.conversation().messages.map((message) => message.text);
const interactions = (chat) => chat.page.characters[0].totalInteractions || 0;

async function pageWith(messages, conversationFields = {}) {
  const library = defaultLibrary();
  Object.assign(library.chats[0].conversations[0], { messages }, conversationFields);
  const chat = await openChatPage({ library });
  chat.page.showChat(0);
  return chat;
}

test('a send shows the busy state, stores message and reply, counts both and saves', async () => {
  const chat = await pageWith([C('Hello there.')]);
  const reply = chat.nextModelReply();
  chat.$('#chatInput').value = '  Where were you?  ';
  chat.click('#sendChatButton');

  assert.deepEqual(texts(chat), ['Hello there.', 'Where were you?']);
  assert.equal(chat.$('#sendChatButton').textContent, 'Thinking...');
  assert.equal(chat.$('#chatInput').value, '', 'the sent text left the composer');
  chat.$('#chatInput').value = 'next thought';
  chat.click('#sendChatButton');
  await chat.settle();
  assert.equal(chat.$('#chatInput').value, 'next thought', 'a send while generating is ignored and keeps the text');
  assert.equal(chat.modelRequests().length, 1);

  reply.resolve('At the docks.');
  await chat.settle();
  assert.deepEqual(texts(chat), ['Hello there.', 'Where were you?', 'At the docks.']);
  assert.equal(interactions(chat), 2);
  assert.equal(chat.$('#sendChatButton').textContent, 'Send');
  assert.equal(chat.$('#chatInput').value, 'next thought', 'the closing redraw keeps the new draft');
  const saved = chat.calls.filter((call) => call.name === 'save_app_data').pop().args.data;
  assert.deepEqual(saved.chats[0].conversations[0].messages.map((m) => m.text), texts(chat));
});

const FAILURES = [
  {
    name: 'send',
    messages: [C('Hello there.')],
    act: (chat) => { chat.$('#chatInput').value = 'Hi'; chat.click('#sendChatButton'); },
    alert: 'Mirrowvale could not get a reply from the local model.',
    after: ['Hello there.', 'Hi'],
    interactions: 1,
  },
  {
    name: 'Next',
    messages: [C('Hello there.')],
    act: (chat) => chat.click('[data-chat-action="continueChatStory"]'),
    alert: 'Mirrowvale could not continue the story with the local model.',
    after: ['Hello there.'],
    interactions: 0,
  },
  {
    name: 'Regenerate',
    messages: [C('Hello there.'), U('Hi'), { role: 'character', text: 'Old reply.', personaConsistencyWarnings: [{ key: 'k', message: 'm', excerpt: 'e' }] }],
    act: (chat) => chat.click('[data-chat-action="regenerateLatestCharacterResponse"]'),
    alert: 'Mirrowvale could not regenerate that reply. The original response was restored.',
    after: ['Hello there.', 'Hi', 'Old reply.'],
    interactions: 0,
  },
];

for (const c of FAILURES) {
  test(`failures of send, Next and Regenerate alert with the error and leave the right state: ${c.name}`, async () => {
    const chat = await pageWith(c.messages);
    const reply = chat.nextModelReply();
    c.act(chat);
    await chat.settle();
    reply.reject('Mirrowvale could not reach the engine: connection refused');
    await chat.settle();
    assert.deepEqual(chat.alerts, [c.alert + '\n\nMirrowvale could not reach the engine: connection refused']);
    assert.deepEqual(texts(chat), c.after);
    assert.equal(interactions(chat), c.interactions);
    assert.equal(chat.page.generatingConversationIds.size + chat.page.regeneratingConversationIds.size, 0);
    if (c.name === 'Regenerate') {
      assert.equal(chat.conversation().messages[2].personaConsistencyWarnings.length, 1, 'the old reply comes back whole');
    }
  });
}

test('a page-raised error is shown as "Error: " and its message', async () => {
  const chat = await pageWith([C('Hello there.')]);
  chat.window.__MIRROWVALE__ = undefined;
  chat.$('#chatInput').value = 'Hi';
  chat.click('#sendChatButton');
  await chat.settle();
  assert.match(chat.alerts[0], /^Mirrowvale could not get a reply from the local model\.\n\nError: Mirrowvale could not access its desktop AI connection\./);
});

const REGENERATIONS = [
  { name: 'after a user turn', messages: [C('Hello there.'), U('Hi'), C('Old reply.')], continuation: false },
  { name: 'after a Next reply', messages: [C('Hello there.'), C('Old reply.')], continuation: true },
];

for (const c of REGENERATIONS) {
  test(`Regenerate replaces the reply, blocks the old draft and continues after a Next reply: ${c.name}`, async () => {
    const chat = await pageWith(c.messages);
    const reply = chat.nextModelReply();
    chat.click('[data-chat-action="regenerateLatestCharacterResponse"]');
    assert.equal(chat.$('#sendChatButton').textContent, 'Regenerating...');
    assert.equal(chat.$('.chat-status').textContent, 'Mirrowvale is generating a replacement response...');
    reply.resolve('A fresh reply about something new entirely.');
    await chat.settle();
    const messages = texts(chat);
    assert.equal(messages[messages.length - 1], 'A fresh reply about something new entirely.');
    assert.equal(messages.length, c.messages.length);
    assert.match(chat.$('.chat-edit-notice').textContent, /^Latest character reply replaced\./);
    const request = chat.modelRequests()[0];
    const prompt = request.messages.map((m) => m.content).join('\n');
    assert.equal(prompt.includes('## Continue Story'), c.continuation);
    assert.ok(prompt.includes('## Alternative Reply'), 'an alternative to the old reply is asked for');
    assert.equal(prompt.includes('Old reply.'), false, 'the removed reply is no longer in the history');
    assert.equal(interactions(chat), 1);
  });
}

const warning = [{ key: 'k', message: 'm', excerpt: 'e' }];
const start = (chat) => chat.click('[data-chat-action="beginChatMessageEdit"][data-message-index="1"]');
const EDITS = [
  { name: 'blank', edit: '   ', alerts: ['A chat message cannot be blank.'], text: 'Her reply.', editorOpen: true, saves: 0 },
  { name: 'unchanged', edit: 'Her reply.', alerts: [], text: 'Her reply.', editorOpen: false, saves: 0 },
  { name: 'saved', edit: ' New words. ', alerts: [], text: 'New words.', editorOpen: false, saves: 1, notice: /^Message updated\./ },
  {
    name: 'failed save',
    edit: 'New words.',
    failSave: 'Mirrowvale could not save its library file: disk full',
    alerts: ['Mirrowvale could not save this chat edit. The original message was restored.\n\nMirrowvale could not save its library file: disk full'],
    text: 'Her reply.',
    editorOpen: false,
    saves: 1,
    warningsKept: true,
  },
];

for (const c of EDITS) {
  test(`editing a message: blank, unchanged, saved, and a failed save that restores it: ${c.name}`, async () => {
    const chat = await pageWith([U('Hi'), { role: 'character', text: 'Her reply.', personaConsistencyWarnings: warning }]);
    start(chat);
    chat.failSaves = c.failSave || null;
    chat.$('#chatMessageEditor').value = c.edit;
    const savesBefore = chat.saveCount();
    chat.click('[data-chat-action="saveChatMessageEdit"]');
    await chat.settle();
    assert.deepEqual(chat.alerts, c.alerts);
    assert.equal(texts(chat)[1], c.text);
    assert.equal(Boolean(chat.$('#chatMessageEditor')), c.editorOpen);
    assert.equal(chat.saveCount() - savesBefore, c.saves);
    if (c.notice) assert.match(chat.$('.chat-edit-notice').textContent, c.notice);
    if (c.warningsKept) assert.deepEqual(chat.conversation().messages[1].personaConsistencyWarnings, warning);
  });
}

const DELETIONS = [
  { name: 'the latest reply', at: 2, question: "Delete the character's message?\n\nThis cannot be undone from inside Mirrowvale.", after: ['Hello there.', 'Hi'] },
  {
    name: 'an earlier user message',
    at: 1,
    question: 'Delete your message?\n\nLater messages will remain, so they may no longer fully match this point in the conversation. This cannot be undone from inside Mirrowvale.',
    after: ['Hello there.', 'Well met.'],
  },
  { name: 'declined', at: 1, decline: true, after: ['Hello there.', 'Hi', 'Well met.'] },
  { name: 'failed save', at: 1, failSave: 'disk full', after: ['Hello there.', 'Hi', 'Well met.'], alert: 'Mirrowvale could not delete that message. It was restored.\n\ndisk full' },
];

for (const c of DELETIONS) {
  test(`deleting a message asks first, waits for the save and puts it back when the save fails: ${c.name}`, async () => {
    const chat = await pageWith([C('Hello there.'), U('Hi'), C('Well met.')]);
    chat.confirmAnswer = !c.decline;
    chat.failSaves = c.failSave || null;
    chat.click(`[data-chat-action="deleteChatMessage"][data-message-index="${c.at}"]`);
    await chat.settle();
    if (c.question) assert.equal(chat.confirms[0], c.question);
    assert.deepEqual(texts(chat), c.after);
    assert.deepEqual(chat.alerts, c.alert ? [c.alert] : []);
    const notice = chat.$('.chat-edit-notice');
    assert.equal(Boolean(notice), !c.decline && !c.failSave);
  });
}

test('Clear Conversation keeps one starter message, empties the log and leaves the rest', async () => {
  const chat = await pageWith([C('Hello there.'), U('Hi'), C('Well met.')], {
    memoryLog: '- They met.',
    lastMemoryLogUpdateAtMessageCount: 3,
    pinnedMemories: 'Keep this.',
    storyNote: 'Slow pace.',
  });
  chat.click('[data-chat-action="clearChat"]');
  assert.equal(chat.confirms[0], 'Clear the chat named Harbour? This resets its messages and Memory Log. Pinned Memories will remain.');
  const conversation = chat.conversation();
  assert.deepEqual(conversation.messages, [{ role: 'character', text: 'Hello there.' }]);
  assert.equal(conversation.memoryLog, '');
  assert.equal(conversation.lastMemoryLogUpdateAtMessageCount, 1);
  assert.equal(conversation.pinnedMemories, 'Keep this.');
  assert.equal(conversation.storyNote, 'Slow pace.');
  assert.equal(chat.page.chatClearCountsByConversationId.get('chat-1'), 1);
});

test('a Memory Log update that was running when the chat was cleared does not refill the log', async () => {
  const messages = [C('Hello there.')];
  for (let n = 0; n < 5; n += 1) messages.push(U('Line ' + n), C('Answer ' + n));
  const chat = await pageWith(messages, { lastMemoryLogUpdateAtMessageCount: 0 });
  const answer = chat.nextModelReply();
  chat.click('[data-chat-action="updateMemoryLogManually"]');
  await chat.settle();
  assert.equal(chat.page.updatingMemoryConversationIds.size, 1);
  chat.click('[data-chat-action="clearChat"]');
  answer.resolve('- They went to the lighthouse.');
  await chat.settle();
  assert.equal(chat.conversation().memoryLog, '');
  assert.equal(chat.page.updatingMemoryConversationIds.size, 0);
});

test('the gate refuses a send, keeps the typed text and asks nothing', async () => {
  const chat = await pageWith([C('Hello there.')], { memoryLog: 'z'.repeat(6001) });
  chat.$('#chatInput').value = 'Still here?';
  chat.pressEnter();
  await chat.settle();
  assert.match(chat.alerts[0], /^Mirrowvale cannot send this message until the context is within its limits\.\n\nMemory Log is/);
  assert.equal(chat.$('#chatInput').value, 'Still here?');
  assert.deepEqual(texts(chat), ['Hello there.']);
  assert.equal(chat.modelRequests().length, 0);
});

test('the tenth new message starts the automatic Memory Log update after the reply', async () => {
  const messages = [C('Hello there.')];
  for (let n = 0; n < 4; n += 1) messages.push(U('Line ' + n), C('Answer number ' + n + ' about the harbour.'));
  const chat = await pageWith(messages, { lastMemoryLogUpdateAtMessageCount: 1 });
  const reply = chat.nextModelReply();
  const memory = chat.nextModelReply();
  chat.$('#chatInput').value = 'What now?';
  chat.click('#sendChatButton');
  reply.resolve('We wait for the tide.');
  await chat.settle();
  assert.equal(chat.$('.chat-status').textContent, 'Updating Memory Log...');
  memory.resolve('- Ava and the user wait for the tide.');
  await chat.settle();
  const conversation = chat.conversation();
  assert.equal(conversation.memoryLog, '- Ava and the user wait for the tide.');
  assert.equal(conversation.lastMemoryLogUpdateAtMessageCount, 11);
  const request = chat.modelRequests()[1];
  assert.equal(request.temperature, 0.2);
  assert.equal(request.maxTokens, 350);
});
