// The desktop's chat page after a change from the paired phone, end to end: the real
// desktop page and phone page against the test host with the engine stand-in, by clicks,
// taps and typing. For each phone change (a new chat, the shown chat deleted, the shown
// chat's Memory Log replaced) and each desktop action that follows it, the library file
// shows the action applied to the chat the desktop showed when the user acted, every other
// chat byte for byte as before, and the phone's change kept.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveScreenshot, waitFor } from './support.js';
import { openDrawer, openRemote, pair, showField } from './remote-session.js';

const REPLY = 'The harbour is quiet tonight.';
const ACTIONS = ['Send', 'Memory Log keystroke', 'Clear Conversation', 'message Delete', 'persona change', 'Canon Lock add'];

// One character per desktop action, each with Chat 1 and Chat 2 (the active one), so every
// row of a test starts from the same chats.
function libraryOfRows() {
  const chat = (row, n, memoryLog) => ({
    id: `chat-${row}-${n}`,
    title: `Chat ${n}`,
    modelId: 'casual',
    reasoningEnabled: false,
    messages: [
      { role: 'character', text: `Greeting ${row}.` },
      { role: 'user', text: `Question ${row}.${n}` },
      { role: 'character', text: `Answer ${row}.${n}` },
    ],
    memoryLog,
    lastMemoryLogUpdateAtMessageCount: 3,
  });
  return {
    characters: ACTIONS.map((action, row) => ({ name: `Row ${row}`, personalityProfile: 'Calm.', greeting: `Greeting ${row}.` })),
    chats: ACTIONS.map((action, row) => ({ activeChatId: `chat-${row}-2`, conversations: [chat(row, 1, 'ONE'), chat(row, 2, 'TWO')] })),
    personas: [{ id: 'persona-wren', name: 'Wren', physicalDescription: 'A lighthouse keeper.', gender: 'Female', pronouns: 'she/her' }],
    scenarios: [],
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false, defaultModelId: 'casual' },
  };
}

// The phone's chat view on the row's character, with its Chat 2 selected.
async function openPhoneChat(phone, row) {
  if (!(await phone.locator('#chatSelect').count())) {
    await phone.locator('#content [title="Open chat"]').first().tap();
    await phone.waitForSelector('#chatSelect');
  }
  await phone.selectOption('#characterSelect', String(row));
  await phone.waitForSelector(`#chatSelect option[value="chat-${row}-2"]`, { state: 'attached' });
  await phone.selectOption('#chatSelect', `chat-${row}-2`);
  await waitFor(async () => (await phone.locator('#chatSelect').inputValue()) === `chat-${row}-2`, `row ${row}'s Chat 2 on the phone`);
}

// The three phone changes, each with the chat the desktop shows once it has drawn its page
// again, and a check that the phone's change is in the file.
const PHONE_CHANGES = {
  'a new chat': {
    async make(remote, row) {
      remote.phoneDialogs.answers.push('Phone chat');
      await remote.phone.locator('#newChat').tap();
    },
    stored: (chats) => chats.conversations.length === 3 && chats.activeChatId === chats.conversations[2].id,
    shownAfter: (row) => `chat-${row}-2`,
    drawn: async (desktop) => (await desktop.locator('#chatSelector option').count()) === 3,
  },
  'the shown chat deleted': {
    async make(remote, row) {
      await remote.phone.locator('#deleteChat').tap();
      await waitFor(() => remote.phoneDialogs.dialogs.some((dialog) => dialog.type === 'confirm' && dialog.message.includes('Chat 2')), 'the phone\'s question');
    },
    stored: (chats, row) => !chats.conversations.some((entry) => entry.id === `chat-${row}-2`),
    shownAfter: (row) => `chat-${row}-1`,
    drawn: async (desktop) => /deleted from your phone/.test((await desktop.locator('.chat-edit-notice').textContent().catch(() => '')) || ''),
  },
  'the shown chat\'s Memory Log replaced': {
    async make(remote) {
      await openDrawer(remote.phone);
      await showField(remote.phone, 'Memory Log', '#memory');
      await remote.phone.locator('#memory').fill('PHONE');
      await remote.phone.locator('#saveMemory').tap();
    },
    stored: (chats, row) => chats.conversations.find((entry) => entry.id === `chat-${row}-2`).memoryLog.startsWith('PHONE'),
    shownAfter: (row) => `chat-${row}-2`,
    drawn: async (desktop) => (await desktop.locator('#memoryLog').inputValue()) === 'PHONE',
  },
};

// What each desktop action does to the chat it acts on, seen in the file: `before` is that
// chat as the file held it when the user acted.
const DESKTOP_ACTIONS = {
  Send: {
    async act(desktop) {
      await desktop.locator('#chatInput').click();
      await desktop.keyboard.type('Desk message');
      await desktop.locator('#sendChatButton').click();
    },
    done: (chat, before) =>
      chat.messages.length === before.messages.length + 2
      && chat.messages.at(-2).text === 'Desk message' && chat.messages.at(-1).text === REPLY,
  },
  'Memory Log keystroke': {
    async act(desktop) {
      await desktop.locator('#memoryLog').click();
      await desktop.keyboard.press('End');
      await desktop.keyboard.type('X');
    },
    done: (chat, before) => chat.memoryLog === before.memoryLog + 'X',
  },
  'Clear Conversation': {
    async act(desktop) {
      await desktop.locator('[data-chat-action="clearChat"]').click();
    },
    done: (chat) => chat.messages.length === 1 && chat.memoryLog === '',
    question: (before) => `Clear the chat named ${before.title}?`,
  },
  'message Delete': {
    async act(desktop) {
      await desktop.locator('[data-chat-action="deleteChatMessage"][data-message-index="1"]').click();
    },
    done: (chat, before) => JSON.stringify(chat.messages) === JSON.stringify([before.messages[0], before.messages[2]]),
    question: () => 'Delete your message?',
  },
  'persona change': {
    async act(desktop) {
      await desktop.selectOption('#personaSelector', 'persona-wren');
    },
    done: (chat) => chat.personaId === 'persona-wren',
    question: () => "Change this chat's persona from No Persona / Play as Yourself to Wren?",
  },
  'Canon Lock add': {
    async act(desktop) {
      await desktop.locator('#chatStorySidebar').getByText('Canon Locks', { exact: true }).click();
      await desktop.locator('#canonLockText').fill('The lamp is blue.');
      await desktop.locator('[data-chat-action="addCanonLock"]').click();
    },
    done: (chat) => (chat.canonLocks || []).some((lock) => lock.text === 'The lamp is blue.'),
  },
};

const chatsOf = (remote, row) => remote.stored().chats[row];
const byId = (chats, id) => chats.conversations.find((entry) => entry.id === id);
const othersOf = (stored, row, actedOnId) =>
  JSON.stringify(stored.chats.map((chats, n) => (n === row ? chats.conversations.filter((entry) => entry.id !== actedOnId) : chats)));

for (const [changeName, change] of Object.entries(PHONE_CHANGES)) {
  test(`after the phone's change (${changeName}) each desktop action changes the chat the desktop shows`, async (t) => {
    const remote = await openRemote(t, libraryOfRows(), { reply: REPLY });
    const { desktop, phone } = remote;
    await pair(remote);

    for (const [row, actionName] of ACTIONS.entries()) {
      const action = DESKTOP_ACTIONS[actionName];
      const label = `${changeName}, then ${actionName}`;
      // The desktop shows the row's Chat 2, opened from its card.
      await desktop.click('.sidebar-nav-button[data-sidebar-page="characters"]');
      await desktop.getByRole('button', { name: `Open chat with Row ${row}`, exact: true }).click();
      await waitFor(async () => (await desktop.locator('.chat-page').getAttribute('data-conversation-id')) === `chat-${row}-2`, `${label}: Chat 2 on the desktop`);
      await desktop.locator('#chatInput').fill('half typed');

      await openPhoneChat(phone, row);
      await change.make(remote, row);
      await waitFor(() => change.stored(chatsOf(remote, row), row), `${label}: the phone's change in the file`);
      await waitFor(() => change.drawn(desktop), `${label}: the desktop page drawn again`);
      const shownId = await desktop.locator('.chat-page').getAttribute('data-conversation-id');
      assert.equal(shownId, change.shownAfter(row), label);
      assert.equal(await desktop.locator('#chatInput').inputValue(), 'half typed', `${label}: the unsent text stays`);
      if (row === 0) saveScreenshot(`remote-desktop-after-${changeName.replace(/\W+/g, '-')}.png`, await desktop.screenshot());

      await desktop.locator('#chatInput').fill('');
      const before = remote.stored();
      const asked = remote.desktopDialogs.dialogs.length;
      await action.act(desktop);
      await waitFor(() => action.done(byId(chatsOf(remote, row), shownId), byId(before.chats[row], shownId)), `${label}: the action in the file`, 60000);

      const after = remote.stored();
      assert.equal(othersOf(after, row, shownId), othersOf(before, row, shownId), `${label}: every other chat as before`);
      assert.equal(after.chats[row].activeChatId, before.chats[row].activeChatId, `${label}: the active chat as the phone left it`);
      // A Clear the user asked for, naming the chat, empties the Memory Log the phone wrote.
      if (!(actionName === 'Clear Conversation' && changeName.includes('Memory Log'))) {
        assert.ok(change.stored(after.chats[row], row), `${label}: the phone's change kept`);
      }
      const questions = remote.desktopDialogs.dialogs.slice(asked).map((dialog) => dialog.message);
      if (action.question) assert.ok(questions.length === 1 && questions[0].startsWith(action.question(byId(before.chats[row], shownId))), `${label}: ${questions}`);
      else assert.deepEqual(questions, [], label);
    }
  });
}
