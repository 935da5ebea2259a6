// The chat page as the user sees it: what each state shows and allows, escaping, the
// composer's keys, and redraws that keep typed text and never take over another page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openChatPage, defaultLibrary } from './support/chat-fixture.js';

const text = (element) => element.textContent.replace(/\s+/g, ' ').trim();
const buttonLabels = (chat) => chat.$$('.chat-message-actions button').map(text);

function libraryWithMessages(messages, conversationFields = {}) {
  const library = defaultLibrary();
  Object.assign(library.chats[0].conversations[0], { messages }, conversationFields);
  return library;
}

const C = (value) => ({ role: 'character', text: value });
const U = (value) => ({ role: 'user', text: value });

const MESSAGE_COUNTS = [
  { name: 'no messages', messages: [], count: '0 messages', actions: [] },
  { name: 'only the greeting', messages: [C('Hi.')], count: '1 message', actions: ['Edit', 'Delete', 'Next'] },
  { name: 'user last', messages: [C('Hi.'), U('Hey.')], count: '2 messages', actions: ['Edit', 'Delete', 'Edit', 'Delete'] },
  {
    name: 'reply last',
    messages: [C('Hi.'), U('Hey.'), C('Well met.')],
    count: '3 messages',
    actions: ['Edit', 'Delete', 'Edit', 'Delete', 'Edit', 'Delete', 'Regenerate', 'Next'],
  },
];

for (const c of MESSAGE_COUNTS) {
  test(`message count and the actions under the latest message: ${c.name}`, async () => {
    const chat = await openChatPage({ library: libraryWithMessages(c.messages) });
    chat.page.showChat(0);
    assert.equal(text(chat.$('.chat-message-count')), c.count);
    assert.deepEqual(buttonLabels(chat), c.actions);
  });
}

const BUSY_STATES = [
  {
    name: 'generating',
    setup: (page) => { page.generatingConversationIds.add('chat-1'); },
    status: 'Mirrowvale is thinking...',
    send: 'Thinking...',
    disabled: ['#sendChatButton', '[data-chat-action="clearChat"]', '[data-chat-action="beginChatMessageEdit"]', '#scenarioSelector', '#canonLockText'],
    enabled: ['#chatSelector', '#personaSelector', '#pinnedMemories', '#memoryLog', '#chatInput', '#storyNoteEnabled'],
  },
  {
    name: 'regenerating',
    setup: (page) => { page.generatingConversationIds.add('chat-1'); page.regeneratingConversationIds.add('chat-1'); },
    status: 'Mirrowvale is generating a replacement response...',
    send: 'Regenerating...',
    disabled: ['#sendChatButton', '#chatModelSelector'],
    enabled: ['#personaSelector'],
  },
  {
    name: 'automatic Memory Log update',
    setup: (page) => { page.updatingMemoryConversationIds.add('chat-1'); page.memoryLogUpdateModeByConversationId.set('chat-1', 'automatic'); },
    status: 'Updating Memory Log...',
    saveStatus: 'Updating automatically...',
    send: 'Send',
    disabled: ['#memoryLog', '[data-chat-action="updateMemoryLogManually"]', '[data-chat-action="continueChatStory"]', '#chatLustScaleSelector'],
    enabled: ['#sendChatButton', '#chatInput', '[data-chat-action="clearChat"]'],
  },
  {
    name: 'manual Memory Log update',
    setup: (page) => { page.updatingMemoryConversationIds.add('chat-1'); page.memoryLogUpdateModeByConversationId.set('chat-1', 'manual'); },
    status: 'Adding new entries to the Memory Log...',
    saveStatus: 'Adding new Memory Log entries...',
    send: 'Send',
    disabled: ['#memoryLog'],
    enabled: ['#sendChatButton'],
  },
  {
    name: 'inline editor open',
    setup: (page) => { page.setEditingChatMessage({ conversationId: 'chat-1', messageIndex: 0 }); },
    status: 'Editing a saved chat message. Save or cancel the edit before sending a new reply.',
    send: 'Finish Editing',
    disabled: ['#sendChatButton', '#chatInput', '#scenarioSelector', '[data-chat-action="addCanonLock"]'],
    enabled: ['[data-chat-action="saveChatMessageEdit"]', '[data-chat-action="cancelChatMessageEdit"]', '#personaSelector'],
  },
];

for (const c of BUSY_STATES) {
  test(`each busy state shows its texts and locks the controls it names: ${c.name}`, async () => {
    const chat = await openChatPage({ library: libraryWithMessages([C('Hi.'), U('Hey.'), C('Well met.')]) });
    c.setup(chat.page);
    chat.page.showChat(0);
    const status = chat.$('.chat-status');
    assert.equal(text(status), c.status);
    assert.ok(status.classList.contains('thinking'));
    assert.equal(text(chat.$('#sendChatButton')), c.send);
    if (c.saveStatus) assert.equal(text(chat.$('#memorySaveStatus')), c.saveStatus);
    for (const selector of c.disabled) assert.equal(chat.$(selector).disabled, true, selector + ' disabled');
    for (const selector of c.enabled) assert.equal(chat.$(selector).disabled, false, selector + ' enabled');
  });
}

test('an idle chat names its style and focuses the composer; an open editor is focused at its end', async () => {
  const chat = await openChatPage({ library: libraryWithMessages([C('Hi.'), U('Hey there.')]) });
  chat.page.showChat(0);
  assert.match(text(chat.$('.chat-status')), /^Casual selected\. .+ Mirrowvale swaps the loaded local model when you send the next reply\.$/);
  assert.equal(chat.$('.chat-status').classList.contains('thinking'), false);
  assert.equal(chat.window.document.activeElement.id, 'chatInput');

  chat.click('[data-chat-action="beginChatMessageEdit"][data-message-index="1"]');
  const editor = chat.$('#chatMessageEditor');
  assert.equal(editor.value, 'Hey there.');
  assert.equal(editor.getAttribute('aria-label'), 'Edit You message');
  assert.equal(chat.window.document.activeElement, editor);
  assert.equal(editor.selectionStart, editor.value.length);
});

test('a failing context gate shows every issue and keeps Send and Update disabled', async () => {
  const library = libraryWithMessages([C('Hi.')], { storyNote: 'x'.repeat(3001), pinnedMemories: 'y'.repeat(3002) });
  const chat = await openChatPage({ library });
  chat.page.showChat(0);
  const warning = text(chat.$('#contextLimitWarning'));
  assert.match(warning, /^AI chat is paused until this context is within Mirrowvale's limits\. /);
  assert.match(warning, /Story Note/);
  assert.match(warning, /Pinned Memories/);
  assert.equal(chat.$('#sendChatButton').disabled, true);
  assert.equal(chat.$('[data-chat-action="updateMemoryLogManually"]').disabled, true);
  assert.notEqual(chat.window.document.activeElement.id, 'chatInput');
});

test('user text is escaped in text, attributes and option values', async () => {
  const hostile = '<img src=x onerror="window.hacked=1">';
  const library = libraryWithMessages([C(hostile), U('**bold** ' + hostile)], { title: hostile });
  library.characters[0].name = hostile;
  library.characters[0].imageData = 'data:image/png;base64,AA" onerror="window.hacked=1';
  library.personas = [{ id: 'p"1', name: hostile }];
  const chat = await openChatPage({ library });
  chat.page.showChat(0);
  assert.equal(chat.window.hacked, undefined);
  assert.equal(chat.$$('#page img').length, 1, 'only the avatar is an image');
  assert.equal(chat.$('.chat-avatar').getAttribute('src'), library.characters[0].imageData);
  assert.equal(text(chat.$('.chat-header-name')), hostile);
  assert.equal(chat.$('#personaSelector').options[1].value, 'p"1');
  assert.ok(chat.$('.chat-message.user strong'), 'Markdown still renders');
});

test('Enter sends; Shift+Enter, a blank composer and a word being composed do not', async () => {
  const chat = await openChatPage();
  chat.page.showChat(0);
  const cases = [
    { text: '   ', options: {}, sends: false, lineBreak: false },
    { text: 'Hello', options: { shiftKey: true }, sends: false, lineBreak: true },
    { text: 'Hello', options: { isComposing: true }, sends: false, lineBreak: true },
    { text: 'Hello', options: { ctrlKey: true }, sends: true, lineBreak: false },
  ];
  for (const c of cases) {
    chat.$('#chatInput').value = c.text;
    const before = chat.conversation().messages.length;
    const event = chat.pressEnter(c.options);
    await chat.settle();
    assert.equal(chat.conversation().messages.length > before, c.sends, JSON.stringify(c));
    assert.equal(event.defaultPrevented, !c.lineBreak);
  }
});

test('a redraw keeps the composer draft and the open editor text of the same chat', async () => {
  const chat = await openChatPage({ library: libraryWithMessages([C('Hi.'), U('Hey.')]) });
  chat.page.showChat(0);
  chat.$('#chatInput').value = 'half a thought';
  chat.page.showChat(0);
  assert.equal(chat.$('#chatInput').value, 'half a thought');

  chat.click('[data-chat-action="beginChatMessageEdit"][data-message-index="0"]');
  chat.$('#chatMessageEditor').value = 'Hi, edited.';
  chat.page.showChat(0);
  assert.equal(chat.$('#chatMessageEditor').value, 'Hi, edited.');
});

test('a reply that ends while another page shows is stored without bringing the chat back', async () => {
  const chat = await openChatPage();
  chat.page.showChat(0);
  const reply = chat.nextModelReply();
  chat.$('#chatInput').value = 'Are you there?';
  chat.click('#sendChatButton');
  chat.page.showHome();
  reply.resolve('Right here.');
  await chat.settle();
  assert.ok(chat.$('#page .home-page'), 'Home is still showing');
  assert.deepEqual(chat.conversation().messages.map((m) => m.text), ['Hello there.', 'Are you there?', 'Right here.']);
  assert.equal(chat.page.generatingConversationIds.size, 0);
});

test('the Story Tools toggle collapses the sidebar across redraws without redrawing', async () => {
  const chat = await openChatPage();
  chat.page.showChat(0);
  chat.$('#chatInput').value = 'draft';
  chat.click('.chat-story-sidebar-toggle');
  assert.ok(chat.$('#chatStorySidebar').classList.contains('is-collapsed'));
  assert.ok(chat.$('#chatMainGrid').classList.contains('is-story-tools-collapsed'));
  assert.equal(chat.$('#chatInput').value, 'draft');
  chat.page.showChat(0);
  assert.ok(chat.$('#chatStorySidebar').classList.contains('is-collapsed'));
});

test('the ••• menu opens with its button and is closed by a redraw', async () => {
  const chat = await openChatPage();
  chat.page.showChat(0);
  const menu = () => chat.$('.chat-actions-menu');
  assert.equal(menu().hidden, true);
  chat.click('.chat-actions-menu-button');
  assert.equal(menu().hidden, false);
  chat.page.showChat(0);
  assert.equal(menu().hidden, true);
});

// Long chats: the page holds the newest messages and opens earlier ones on request.
const numberedMessages = (count, from = 0) =>
  Array.from({ length: count }, (unused, n) => ((from + n) % 2 ? U : C)(`Message ${from + n}.`));
const SHOW_EARLIER = '[data-chat-action="showEarlierChatMessages"]';
// The conversation position each shown block addresses, checked against its own text.
function shownPositions(chat) {
  return chat.$$('#chatMessages > .chat-message').map((block) => {
    const position = Number(block.querySelector('[data-message-index]').getAttribute('data-message-index'));
    const shownText = block.querySelector('#chatMessageEditor')
      ? block.querySelector('#chatMessageEditor').value
      : text(block.querySelector('.chat-message-text'));
    assert.equal(shownText, `Message ${position}.`, 'block ' + position + ' shows its own message');
    return position;
  });
}
const range = (from, to) => Array.from({ length: to - from }, (unused, n) => from + n);

const LONG_CHATS = [
  { name: '100 messages', count: 100, presses: 0, first: 0, button: false },
  { name: '101 messages', count: 101, presses: 0, first: 1, button: true },
  { name: '101 messages, one press', count: 101, presses: 1, first: 0, button: false },
  { name: '250 messages', count: 250, presses: 0, first: 150, button: true },
  { name: '250 messages, one press', count: 250, presses: 1, first: 50, button: true },
  { name: '250 messages, two presses', count: 250, presses: 2, first: 0, button: false },
  { name: '10,000 messages, 99 presses', count: 10000, presses: 99, first: 0, button: false },
];

for (const c of LONG_CHATS) {
  test(`a long chat shows its newest 100 messages and each press adds the 100 before them: ${c.name}`, async () => {
    const chat = await openChatPage({ library: libraryWithMessages(numberedMessages(c.count)) });
    chat.page.showChat(0);
    for (let press = 0; press < c.presses; press += 1) chat.click(SHOW_EARLIER);
    assert.deepEqual(shownPositions(chat), range(c.first, c.count));
    assert.equal(Boolean(chat.$(SHOW_EARLIER)), c.button);
    if (c.button) assert.equal(chat.$('#chatMessages').firstElementChild, chat.$(SHOW_EARLIER), 'the button tops the list');
    assert.equal(text(chat.$('.chat-message-count')), `${c.count} messages`);
    // Next belongs to the newest message when it is a reply (even positions are), wherever the window starts.
    const newestIsReply = (c.count - 1) % 2 === 0;
    assert.equal(chat.$$('[data-chat-action="continueChatStory"]').length, newestIsReply ? 1 : 0);
  });
}

test('a press keeps what the user typed, and the actions of the added messages address their own message', async () => {
  const chat = await openChatPage({ library: libraryWithMessages(numberedMessages(250)) });
  chat.page.showChat(0);
  chat.$('#chatInput').value = 'half a thought';
  chat.click(SHOW_EARLIER);
  assert.equal(chat.$('#chatInput').value, 'half a thought');
  chat.click('[data-chat-action="beginChatMessageEdit"][data-message-index="60"]');
  assert.equal(chat.$('#chatMessageEditor').value, 'Message 60.');
  chat.click('[data-chat-action="cancelChatMessageEdit"]');

  chat.click('[data-chat-action="deleteChatMessage"][data-message-index="50"]');
  await chat.settle();
  const texts = chat.conversation().messages.map((message) => message.text);
  assert.equal(texts.length, 249);
  assert.equal(texts[50], 'Message 51.');
  assert.equal(texts[49], 'Message 49.');
});

test('an open editor on a message older than the window widens the window, which stays wide', async () => {
  const chat = await openChatPage({ library: libraryWithMessages(numberedMessages(250)) });
  chat.page.setEditingChatMessage({ conversationId: 'chat-1', messageIndex: 10 });
  chat.page.showChat(0);
  assert.equal(chat.$('#chatMessageEditor').value, 'Message 10.');
  assert.deepEqual(shownPositions(chat), range(10, 250));
  assert.ok(chat.$(SHOW_EARLIER));
  chat.click('[data-chat-action="cancelChatMessageEdit"]');
  assert.deepEqual(shownPositions(chat), range(10, 250));
  chat.click(SHOW_EARLIER);
  assert.deepEqual(shownPositions(chat), range(0, 250));
});

test('a send and its reply keep the number of messages the user opened', async () => {
  const chat = await openChatPage({ library: libraryWithMessages(numberedMessages(250)) });
  chat.page.showChat(0);
  chat.click(SHOW_EARLIER);
  const reply = chat.nextModelReply();
  chat.$('#chatInput').value = 'Message 250.';
  chat.click('#sendChatButton');
  assert.deepEqual(shownPositions(chat), range(51, 251), 'while the reply is awaited');
  reply.resolve('Message 251.');
  await chat.settle();
  assert.equal(text(chat.$('.chat-message-count')), '252 messages');
  assert.deepEqual(shownPositions(chat), range(52, 252));
  assert.ok(chat.$(SHOW_EARLIER));
});

const select = (chat, id) => {
  chat.$('#chatSelector').value = id;
  chat.$('#chatSelector').dispatchEvent(new chat.window.Event('change', { bubbles: true }));
};
const OPENINGS = [
  { name: 'switching to the other chat', open: (chat) => select(chat, 'chat-2'), first: 110 },
  { name: 'switching away and back', open: (chat) => { select(chat, 'chat-2'); select(chat, 'chat-1'); }, first: 150 },
  { name: 'opening the character again', open: (chat) => chat.page.startChat(0), first: 150 },
  { name: 'a redraw of the same chat', open: (chat) => chat.page.showChat(0), first: 50 },
];

for (const c of OPENINGS) {
  test(`a chat opened or switched to starts again at its newest 100 messages: ${c.name}`, async () => {
    const library = libraryWithMessages(numberedMessages(250));
    const other = Object.assign({}, library.chats[0].conversations[0], { id: 'chat-2', title: 'Market', messages: numberedMessages(210) });
    library.chats[0].conversations.push(other);
    const chat = await openChatPage({ library });
    chat.page.showChat(0);
    chat.click(SHOW_EARLIER);
    c.open(chat);
    const count = chat.conversation().messages.length;
    assert.deepEqual(shownPositions(chat), range(c.first, count));
  });
}
