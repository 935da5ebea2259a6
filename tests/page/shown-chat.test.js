// The chat page acts on the chat it shows and the message the user pointed at, whatever the
// phone changed meanwhile. The phone's changes are made two ways: through the page's own
// handler of the phone's requests, which draws the page again, and straight in the library
// with no redraw, the way a change lands between a redraw and the click that follows it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openChatPage } from './support/chat-fixture.js';
import { copy } from './support/waits.js';

const C = (text) => ({ role: 'character', text });
const U = (text) => ({ role: 'user', text });

// Ava with two chats; the desktop shows Chat 2, the active one.
function twoChats() {
  const chat = (id, title, memoryLog, messages) => ({
    id, title, modelId: 'casual', reasoningEnabled: false, messages, memoryLog, lastMemoryLogUpdateAtMessageCount: messages.length,
  });
  return {
    characters: [{ name: 'Ava', personalityProfile: 'Calm detective.', greeting: 'Hello there.' }],
    chats: [{
      activeChatId: 'chat-2',
      conversations: [
        chat('chat-1', 'Chat 1', 'ONE', [C('Hello there.'), U('One question.'), C('One answer.')]),
        chat('chat-2', 'Chat 2', 'TWO', [C('Hello there.'), U('Two question.'), C('Two answer.')]),
      ],
    }],
    personas: [{ id: 'persona-wren', name: 'Wren', gender: 'female' }],
    scenarios: [],
  };
}

async function showTwoChats() {
  const chat = await openChatPage({ library: twoChats() });
  chat.page.showChat(0);
  chat.byId = (id) => copy(chat.page.getChatCollection(0).conversations.find((entry) => entry.id === id) || null);
  chat.shownId = () => chat.$('.chat-page').getAttribute('data-conversation-id');
  chat.notice = () => (chat.$('.chat-edit-notice') ? chat.$('.chat-edit-notice').textContent : '');
  return chat;
}

// The phone's changes as the library holds them afterwards, without a redraw.
const QUIET_CHANGES = {
  'a new chat became the active one': (page) => {
    const collection = page.getChatCollection(0);
    collection.conversations.push({ id: 'chat-phone', title: 'Phone chat', messages: [C('Hello there.')] });
    collection.activeChatId = 'chat-phone';
  },
  'the shown chat was deleted': (page) => {
    const collection = page.getChatCollection(0);
    collection.conversations.splice(1, 1);
    collection.activeChatId = 'chat-1';
  },
  'the shown chat\'s Memory Log was replaced': (page) => {
    page.getChatCollection(0).conversations[1].memoryLog = 'PHONE';
  },
  'the first message of the shown chat was taken out': (page) => {
    page.getChatCollection(0).conversations[1].messages.shift();
  },
};

const DESKTOP_ACTIONS = {
  Send: async (chat) => {
    chat.$('#chatInput').value = 'Desk message';
    chat.click('#sendChatButton');
  },
  'Memory Log keystroke': async (chat) => chat.type('#memoryLog', chat.$('#memoryLog').value + 'X'),
  'Clear Conversation': async (chat) => chat.click('[data-chat-action="clearChat"]'),
  'Delete on the second message': async (chat) =>
    chat.click('[data-chat-action="deleteChatMessage"][data-message-index="1"]'),
  'persona change': async (chat) => {
    const selector = chat.$('#personaSelector');
    selector.value = 'persona-wren';
    selector.dispatchEvent(new chat.window.Event('change', { bubbles: true }));
  },
  'Canon Lock add': async (chat) => {
    chat.$('#canonLockText').value = 'The lamp is blue.';
    chat.click('[data-chat-action="addCanonLock"]');
  },
  'Rename Chat': async (chat) => {
    globalThis.prompt = () => 'Renamed';
    chat.click('[data-chat-action="renameActiveChat"]');
  },
};

const PERSONA_QUESTION =
  "Change this chat's persona from No Persona / Play as Yourself to Wren?\n\n"
  + 'This changes who the character believes it is speaking with going forward. It does not rewrite earlier messages or the Memory Log.';

// Each case: the change, the action, and what follows for Chat 2 (the chat shown when the
// user acted; null when it is gone), which chat the page shows then, and its notice.
const CASES = [
  { change: 'a new chat became the active one', action: 'Send', chat2: (c) => c.messages.at(-2).text === 'Desk message' && c.messages.at(-1).text === 'A plain reply.', shown: 'chat-2' },
  { change: 'a new chat became the active one', action: 'persona change', chat2: (c) => c.personaId === 'persona-wren', shown: 'chat-2', confirms: [PERSONA_QUESTION] },
  { change: 'a new chat became the active one', action: 'Canon Lock add', chat2: (c) => c.canonLocks.length === 1 && c.canonLocks[0].text === 'The lamp is blue.', shown: 'chat-2' },
  { change: 'a new chat became the active one', action: 'Rename Chat', chat2: (c) => c.title === 'Renamed', shown: 'chat-2' },
  { change: 'a new chat became the active one', action: 'Memory Log keystroke', chat2: (c) => c.memoryLog === 'TWOX', shown: 'chat-2' },
  { change: 'the shown chat was deleted', action: 'Send', chat2: null, shown: 'chat-1', notice: /deleted from your phone/, composer: 'Desk message' },
  { change: 'the shown chat was deleted', action: 'Memory Log keystroke', chat2: null, shown: 'chat-1', notice: /deleted from your phone/ },
  { change: 'the shown chat was deleted', action: 'Clear Conversation', chat2: null, shown: 'chat-1', notice: /deleted from your phone/ },
  { change: 'the shown chat was deleted', action: 'Delete on the second message', chat2: null, shown: 'chat-1', notice: /deleted from your phone/ },
  { change: 'the shown chat was deleted', action: 'Canon Lock add', chat2: null, shown: 'chat-1', notice: /deleted from your phone/ },
  { change: 'the shown chat\'s Memory Log was replaced', action: 'Memory Log keystroke', chat2: (c) => c.memoryLog === 'PHONE', shown: 'chat-2', notice: /Story Memory was changed from your phone/, memoryBox: 'PHONE' },
  { change: 'the first message of the shown chat was taken out', action: 'Delete on the second message', chat2: (c) => c.messages.map((m) => m.text).join('|') === 'Two answer.', shown: 'chat-2', notice: /^Message deleted\./, confirms: ['Delete your message?\n\nLater messages will remain, so they may no longer fully match this point in the conversation. This cannot be undone from inside Mirrowvale.'] },
];

for (const c of CASES) {
  test(`an action on a page drawn before a phone change works on the chat the page showed: ${c.change}, then ${c.action}`, async () => {
    const chat = await showTwoChats();
    QUIET_CHANGES[c.change](chat.page);
    const changed = { chat1: chat.byId('chat-1'), phone: chat.byId('chat-phone'), chat2: chat.byId('chat-2') };
    await DESKTOP_ACTIONS[c.action](chat);
    await chat.settle();

    assert.deepEqual(chat.byId('chat-1'), changed.chat1, 'the chat the page did not show is left as it was');
    assert.deepEqual(chat.byId('chat-phone'), changed.phone, 'the phone\'s chat is left as it was');
    if (c.chat2) assert.ok(c.chat2(chat.byId('chat-2')), JSON.stringify(chat.byId('chat-2')));
    else assert.equal(chat.byId('chat-2'), null);
    assert.equal(chat.shownId(), c.shown);
    if (c.notice) assert.match(chat.notice(), c.notice);
    else assert.equal(chat.notice(), '');
    if (c.composer) assert.equal(chat.$('#chatInput').value, c.composer, 'the unsent message stays');
    if (c.memoryBox) assert.equal(chat.$('#memoryLog').value, c.memoryBox, 'the box shows the phone\'s text');
    assert.deepEqual(chat.confirms, c.confirms || [], 'no question names a chat or message the user did not point at');
  });
}

// The phone's own requests, handled by the page: the page is drawn again at once.
const PHONE_REQUESTS = [
  {
    name: 'a new chat keeps the page on the chat it showed, with the unsent text',
    request: { action: 'create-chat', title: 'Phone chat' },
    shown: 'chat-2', notice: '', composer: 'half typed', active: (collection) => collection.conversations.at(-1).title === 'Phone chat',
  },
  {
    name: 'a deleted shown chat moves the page to the active chat with a notice and the unsent text',
    request: { action: 'delete-chat', conversationId: 'chat-2' },
    shown: 'chat-1', notice: /deleted from your phone/, composer: 'half typed', active: (collection) => collection.activeChatId === 'chat-1',
  },
  {
    name: 'a replaced Memory Log is in the box before the user types again',
    request: { action: 'chat-memory', conversationId: 'chat-2', memoryLog: 'PHONE', storyNote: '', pinnedMemories: '' },
    shown: 'chat-2', notice: '', composer: 'half typed', memoryBox: 'PHONE', active: (collection) => collection.activeChatId === 'chat-2',
  },
  {
    name: 'a renamed chat shows its new name in the selector',
    request: { action: 'rename-chat', conversationId: 'chat-1', title: 'Harbour' },
    shown: 'chat-2', notice: '', composer: 'half typed', selector: ['Harbour', 'Chat 2'], active: (collection) => collection.activeChatId === 'chat-2',
  },
];

for (const c of PHONE_REQUESTS) {
  test(`a phone change to the shown character draws its chat page again: ${c.name}`, async () => {
    const chat = await showTwoChats();
    chat.$('#chatInput').value = 'half typed';
    chat.$('#chatInput').focus();
    await chat.page.handleRemoteLibraryMutation({ requestId: 'req-1', characterIndex: 0, ...c.request });
    await chat.settle();
    assert.equal(chat.shownId(), c.shown);
    if (c.notice) assert.match(chat.notice(), c.notice);
    else assert.equal(chat.notice(), '');
    assert.equal(chat.$('#chatInput').value, c.composer);
    assert.equal(chat.page.document.activeElement.id, 'chatInput', 'the composer keeps the focus');
    if (c.memoryBox) assert.equal(chat.$('#memoryLog').value, c.memoryBox);
    if (c.selector) assert.deepEqual(chat.$$('#chatSelector option').map((option) => option.textContent), c.selector);
    assert.ok(c.active(copy(chat.page.chats[0])), 'the phone\'s change holds');
    const completion = chat.calls.find((call) => call.name === 'remote_access_complete_mutation');
    assert.equal(completion.args.request.ok, true);
  });
}

test('a phone turn for the shown chat shows its messages and the busy state, then the reply', async () => {
  const chat = await showTwoChats();
  const reply = chat.nextModelReply();
  chat.$('#chatInput').value = 'half typed';
  const turn = chat.page.handleRemoteChatRequest({ requestId: 'req-2', characterIndex: 0, conversationId: 'chat-2', text: 'From the phone' });
  await chat.settle();
  assert.equal(chat.$$('.chat-message').at(-1).querySelector('.chat-message-text').textContent.trim(), 'From the phone');
  assert.equal(chat.$('#sendChatButton').textContent, 'Thinking...');
  reply.resolve('Phone reply.');
  await turn;
  await chat.settle();
  assert.equal(chat.$$('.chat-message').at(-1).querySelector('.chat-message-text').textContent.trim(), 'Phone reply.');
  assert.equal(chat.$('#sendChatButton').textContent, 'Send');
  assert.equal(chat.$('#chatInput').value, 'half typed');
});

test('a redraw of the same chat keeps the story tool drafts, the focused field and its selection', async () => {
  const chat = await showTwoChats();
  chat.$('#canonLockText').value = 'Half a fact';
  const pinned = chat.$('#pinnedMemories');
  pinned.focus();
  chat.type('#pinnedMemories', 'Rose naps.');
  pinned.setSelectionRange(2, 4);
  chat.page.rerenderChatIfShowing(0);
  assert.equal(chat.$('#canonLockText').value, 'Half a fact');
  assert.equal(chat.page.document.activeElement.id, 'pinnedMemories');
  assert.deepEqual([chat.$('#pinnedMemories').selectionStart, chat.$('#pinnedMemories').selectionEnd], [2, 4]);
  chat.click('[data-chat-action="addCanonLock"]');
  await chat.settle();
  assert.equal(chat.$('#canonLockText').value, '', 'a lock that went in leaves the form empty');
  assert.deepEqual(chat.byId('chat-2').canonLocks.map((lock) => lock.text), ['Half a fact']);
});
