// The chat page in Chromium against the test host's real command bodies and the engine
// stand-in: send and its busy state, a long chat opened in windows, failures, edit and
// delete against a library file that can't be written, the automatic Memory Log, chats and
// their settings, and Story Tools.
// Screenshots are kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  freshHome, libraryFile, startHostWithEngine, waitFor, saveScreenshot,
} from './support.js';
import { openPage } from './suite-browser.js';

const GREETING = 'Evening. The *lamps* are lit along the quay.';
const C = (text) => ({ role: 'character', text });
const U = (text) => ({ role: 'user', text });

function conversation(id, title, messages, fields = {}) {
  return Object.assign({
    id, title, modelId: 'casual', reasoningEnabled: false, messages,
    lastMemoryLogUpdateAtMessageCount: messages.length,
  }, fields);
}

function baseLibrary(conversations, extra = {}) {
  return Object.assign({
    characters: [{ name: 'Ava', personalityProfile: 'Calm detective.', greeting: GREETING }],
    chats: [{ activeChatId: conversations[0].id, conversations }],
    personas: [],
    scenarios: [],
    profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false },
  }, extra);
}

// Starts the host with the stand-in engine steered by a control file, opens the page and
// the chat page of the first character. Dialogs are answered from `chat.answers` (true
// accepts, false dismisses, text fills a prompt; accepted when empty) and recorded.
async function openChat(t, library) {
  const home = freshHome(t);
  const file = libraryFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(library));
  const control = path.join(home, 'engine-control.json');
  const log = path.join(home, 'engine.log');
  const url = await startHostWithEngine(t, home, { MIRROWVALE_STANDIN_CONTROL: control, MIRROWVALE_STANDIN_LOG: log });
  const page = await openPage(t, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(() => localStorage.setItem('mirrowvaleStartupAnimationEnabled', 'false'));
  const chat = { page, home, file, dialogs: [], answers: [] };
  page.on('dialog', async (dialog) => {
    chat.dialogs.push({ type: dialog.type(), message: dialog.message() });
    const answer = chat.answers.length ? chat.answers.shift() : true;
    if (answer === false) await dialog.dismiss();
    else await dialog.accept(typeof answer === 'string' ? answer : undefined);
  });
  chat.steer = (settings) => fs.writeFileSync(control, JSON.stringify(settings));
  chat.stored = () => JSON.parse(fs.readFileSync(file, 'utf8'));
  chat.storedChat = (id) => chat.stored().chats[0].conversations.find((entry) => entry.id === id);
  chat.engineRequests = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n') : [])
    .map((line) => JSON.parse(line)).filter((event) => event.event === 'request').map((event) => JSON.parse(event.body));
  chat.messageTexts = () => page.$$eval('#chatMessages .chat-message-text', (nodes) => nodes.map((node) => node.textContent.trim()));
  chat.waitForDialog = (count) => waitFor(() => chat.dialogs.length >= count, 'dialog ' + count);
  await page.goto(url + '/');
  await page.waitForSelector('#page .home-page');
  await page.evaluate(async () => (await import('/scripts/chat/character-chats.js')).startChat(0));
  await page.waitForSelector('#page .chat-page');
  return chat;
}

test('a send shows the busy state, stores both messages and renders the Markdown reply', async (t) => {
  // Long enough that the message list scrolls.
  const history = [C(GREETING)];
  for (let n = 1; n <= 20; n += 1) history.push(U('Question ' + n + '?'), C('Answer ' + n + ', with a *little* more to say about the quay.'));
  const chat = await openChat(t, baseLibrary([conversation('chat-1', 'Harbour', history)]));
  const { page } = chat;
  // The engine holds the reply until the busy state has been seen.
  const reply = { reply: 'She nods. **Stay close.**\n\n- the east pier\n- the old lantern' };
  chat.steer({ ...reply, hold: true });

  await page.fill('#chatInput', 'Where do we start?');
  await page.press('#chatInput', 'Enter');
  await page.waitForSelector('.chat-status.thinking');
  assert.equal(await page.textContent('.chat-status'), 'Mirrowvale is thinking...');
  assert.equal(await page.textContent('#sendChatButton'), 'Thinking...');
  assert.equal(await page.isDisabled('#sendChatButton'), true);
  assert.equal(await page.isDisabled('[data-chat-action="clearChat"]'), true);
  assert.equal(await page.isEnabled('#personaSelector'), true);
  saveScreenshot('chat-busy.png', await page.screenshot());

  chat.steer(reply);
  await page.waitForSelector('#sendChatButton:has-text("Send")', { timeout: 30000 });
  assert.equal(await page.textContent('.chat-message-count'), '43 messages');
  assert.equal(await page.$$eval('.chat-message.character li', (items) => items.length), 2);
  assert.equal(await page.textContent('.chat-message.character:last-child strong'), 'Stay close.');
  const list = await page.$eval('#chatMessages', (node) => ({ top: node.scrollTop, height: node.clientHeight, scroll: node.scrollHeight }));
  assert.ok(list.scroll > list.height, 'the list scrolls');
  assert.ok(list.top + list.height >= list.scroll - 1, 'the list shows its newest message: ' + JSON.stringify(list));
  await waitFor(() => chat.stored().chats[0].conversations[0].messages.length === 43, 'the reply on disk');
  assert.equal(chat.stored().characters[0].totalInteractions, 2);
  saveScreenshot('chat-markdown.png', await page.screenshot());
});

// The later presses of a chat this long, down to its first message, are the page tests'
// (tests/page/chat-page.test.js); the browser is needed for where the view stays.
test('a chat of 10,000 messages opens at its newest; an earlier window keeps the view where it was', async (t) => {
  const total = 10000;
  const messages = Array.from({ length: total }, (unused, n) => (n % 2 ? U : C)('Message ' + n + '.'));
  const chat = await openChat(t, baseLibrary([conversation('chat-1', 'Long voyage', messages)]));
  const { page } = chat;
  const showEarlier = '[data-chat-action="showEarlierChatMessages"]';
  const expectedTexts = (from) => Array.from({ length: total - from }, (unused, n) => 'Message ' + (from + n) + '.');

  assert.equal(await page.textContent('.chat-message-count'), '10000 messages');
  assert.deepEqual(await chat.messageTexts(), expectedTexts(total - 100));
  const list = await page.$eval('#chatMessages', (node) => ({ top: node.scrollTop, height: node.clientHeight, scroll: node.scrollHeight }));
  assert.ok(list.top + list.height >= list.scroll - 1, 'the list shows its newest message: ' + JSON.stringify(list));

  // The user scrolls up to the button; the message just below it is the one at the top of
  // the view, and after the press it is at the same place on screen.
  await page.$eval(showEarlier, (button) => button.scrollIntoView({ block: 'start' }));
  const topMessage = () => page.$eval('#chatMessages', (node) => {
    const viewTop = node.getBoundingClientRect().top;
    const block = Array.from(node.querySelectorAll('.chat-message')).find((entry) => entry.getBoundingClientRect().bottom > viewTop);
    return { index: block.querySelector('[data-message-index]').getAttribute('data-message-index'), offset: block.getBoundingClientRect().top - viewTop };
  });
  const before = await topMessage();
  assert.equal(before.index, String(total - 100));
  saveScreenshot('chat-show-earlier.png', await page.screenshot());
  await page.click(showEarlier);
  const after = await page.$eval('#chatMessages', (node, index) => {
    const block = node.querySelector(`[data-chat-action="beginChatMessageEdit"][data-message-index="${index}"]`).closest('.chat-message');
    return { offset: block.getBoundingClientRect().top - node.getBoundingClientRect().top, scrollTop: node.scrollTop };
  }, before.index);
  assert.ok(Math.abs(after.offset - before.offset) <= 3, `the message stayed in place: ${before.offset} then ${after.offset}`);
  assert.ok(after.scrollTop > 0, 'the list scrolled down by the added messages');
  assert.deepEqual(await chat.messageTexts(), expectedTexts(total - 200));
  assert.ok(await page.$(showEarlier), 'earlier messages are still to be shown');
  assert.equal(await page.textContent('.chat-message-count'), '10000 messages');
});

test('failed replies alert with the native error; Regenerate puts the old reply back', async (t) => {
  const chat = await openChat(t, baseLibrary([conversation('chat-1', 'Harbour', [C(GREETING), U('Hello.'), C('The old reply.')])]));
  const { page } = chat;
  chat.steer({ status: 500 });

  await page.click('[data-chat-action="regenerateLatestCharacterResponse"]');
  await chat.waitForDialog(1);
  assert.match(chat.dialogs[0].message, /^Mirrowvale could not regenerate that reply\. The original response was restored\.\n\n\S/);
  await page.waitForSelector('#sendChatButton:has-text("Send")');
  assert.deepEqual(await chat.messageTexts(), ['Evening. The lamps are lit along the quay.', 'Hello.', 'The old reply.']);

  await page.fill('#chatInput', 'Anyone there?');
  await page.click('#sendChatButton');
  await chat.waitForDialog(2);
  assert.match(chat.dialogs[1].message, /^Mirrowvale could not get a reply from the local model\.\n\n\S/);
  await page.waitForSelector('#sendChatButton:has-text("Send")');
  assert.equal((await chat.messageTexts()).pop(), 'Anyone there?');
  assert.equal(await page.$('[data-chat-action="continueChatStory"]'), null, 'no Next after a user message');
});

test('edit and delete wait for their save and roll back when the library cannot be written', async (t) => {
  const chat = await openChat(t, baseLibrary([conversation('chat-1', 'Harbour', [C(GREETING), U('First words.'), C('A reply.')])]));
  const { page } = chat;
  // A folder in the library file's place makes every save fail in the native store. A save
  // of the chat's opening may put a file back between the two steps; the folder goes in again.
  const blockSaves = () => {
    for (let attempt = 1; ; attempt += 1) {
      fs.rmSync(chat.file, { force: true });
      try {
        fs.mkdirSync(chat.file);
        break;
      } catch (error) {
        if (error.code !== 'EEXIST' || attempt === 20) throw error;
      }
    }
    fs.writeFileSync(path.join(chat.file, 'keep'), '');
  };
  const allowSaves = () => fs.rmSync(chat.file, { recursive: true });
  blockSaves();

  await page.click('[data-chat-action="beginChatMessageEdit"][data-message-index="1"]');
  await page.fill('#chatMessageEditor', 'Edited words.');
  await page.click('[data-chat-action="saveChatMessageEdit"]');
  await chat.waitForDialog(1);
  assert.match(chat.dialogs[0].message, /^Mirrowvale could not save this chat edit\. The original message was restored\.\n\nMirrowvale could not /);
  assert.deepEqual(await chat.messageTexts(), ['Evening. The lamps are lit along the quay.', 'First words.', 'A reply.']);

  await page.click('[data-chat-action="deleteChatMessage"][data-message-index="2"]');
  await chat.waitForDialog(3);
  assert.equal(chat.dialogs[1].message, "Delete the character's message?\n\nThis cannot be undone from inside Mirrowvale.");
  assert.match(chat.dialogs[2].message, /^Mirrowvale could not delete that message\. It was restored\.\n\n/);
  assert.equal((await chat.messageTexts()).length, 3);

  allowSaves();
  await page.click('[data-chat-action="beginChatMessageEdit"][data-message-index="1"]');
  await page.fill('#chatMessageEditor', 'Edited words.');
  await page.click('[data-chat-action="saveChatMessageEdit"]');
  await page.waitForSelector('.chat-edit-notice');
  assert.match(await page.textContent('.chat-edit-notice'), /^Message updated\./);
  assert.equal(chat.storedChat('chat-1').messages[1].text, 'Edited words.');
});

test('the tenth new message adds to the Memory Log; a nothing-new answer only moves the counter', async (t) => {
  const history = [C(GREETING)];
  for (let n = 1; n <= 4; n += 1) history.push(U('Question ' + n + '?'), C('Answer number ' + n + ' about the harbour.'));
  const library = baseLibrary([
    conversation('chat-1', 'Harbour', history.slice(), { lastMemoryLogUpdateAtMessageCount: 1, memoryLog: '- They met at the quay.' }),
  ]);
  library.characters.push({ name: 'Bo', greeting: 'Hey.' });
  library.chats.push({ activeChatId: 'chat-2', conversations: [conversation('chat-2', 'Market', history.slice(), { lastMemoryLogUpdateAtMessageCount: 1 })] });
  const chat = await openChat(t, library);
  const { page } = chat;

  // The Memory Log's update is held until the page has shown it under way.
  const memoryUpdate = { bodyContains: 'story-memory editor', reply: '- The tide turned at midnight.' };
  chat.steer({ when: [{ ...memoryUpdate, hold: true }], reply: 'The water rises.' });
  await page.fill('#chatInput', 'What now?');
  await page.press('#chatInput', 'Enter');
  await page.waitForSelector('.chat-status:has-text("Updating Memory Log...")', { timeout: 30000 });
  assert.equal(await page.textContent('#memorySaveStatus'), 'Updating automatically...');
  assert.equal(await page.isDisabled('#memoryLog'), true);
  chat.steer({ when: [memoryUpdate], reply: 'The water rises.' });
  await page.waitForSelector('#memorySaveStatus:has-text("Saved")', { timeout: 30000 });
  assert.equal(await page.inputValue('#memoryLog'), '- They met at the quay.\n\n- The tide turned at midnight.');
  await waitFor(() => chat.storedChat('chat-1').lastMemoryLogUpdateAtMessageCount === 11, 'the counter on disk');

  const memoryRequest = chat.engineRequests().find((body) => body.messages[0].content.includes('story-memory editor'));
  assert.equal(memoryRequest.max_tokens, 350);
  // 0.20 is asked for; Casual's sampling range starts at 0.65.
  assert.equal(memoryRequest.temperature, 0.65);

  chat.steer({ when: [{ bodyContains: 'story-memory editor', reply: '- No new events.' }], reply: 'Prices are up.' });
  await page.evaluate(async () => (await import('/scripts/chat/character-chats.js')).startChat(1));
  await page.fill('#chatInput', 'Anything new?');
  await page.press('#chatInput', 'Enter');
  await waitFor(async () => {
    const stored = chat.stored().chats[1].conversations[0];
    return stored.lastMemoryLogUpdateAtMessageCount === 11 && stored;
  }, 'the second counter on disk', 30000);
  assert.equal(chat.stored().chats[1].conversations[0].memoryLog, '');
});

test('chats: create, rename, switch, delete; persona change asks first; memory saves after a pause', async (t) => {
  const library = baseLibrary([conversation('chat-1', 'Harbour', [C(GREETING), U('Hi.'), C('Well met.')])], {
    personas: [{ id: 'persona-1', name: 'Sam' }],
  });
  const chat = await openChat(t, library);
  const { page } = chat;

  chat.answers.push('  Side story  ');
  await page.click('[data-chat-action="createNewChat"]');
  await page.waitForSelector('.chat-header-title:has-text("Side story")');
  assert.equal(chat.dialogs[0].message, 'Give this new chat a name:');

  await page.click('.chat-actions-menu-button');
  chat.answers.push('Side quest');
  await page.click('[data-chat-action="renameActiveChat"]');
  await page.waitForSelector('.chat-header-title:has-text("Side quest")');

  await page.selectOption('#chatSelector', 'chat-1');
  await page.waitForSelector('.chat-header-title:has-text("Harbour")');

  chat.answers.push(false);
  await page.selectOption('#personaSelector', 'persona-1');
  await chat.waitForDialog(3);
  assert.equal(chat.dialogs[2].message,
    "Change this chat's persona from No Persona / Play as Yourself to Sam?\n\nThis changes who the character believes it is speaking with going forward. It does not rewrite earlier messages or the Memory Log.");
  await waitFor(async () => (await page.inputValue('#personaSelector')) === '', 'the selector put back');
  await page.selectOption('#personaSelector', 'persona-1');
  await waitFor(() => chat.storedChat('chat-1').personaId === 'persona-1', 'the persona on disk');

  // Every library save of the page is one save_app_data call through the bridge.
  let savesSeen = 0;
  page.on('request', (request) => {
    if (request.method() === 'POST' && /"save_app_data"/.test(request.postData() || '')) savesSeen += 1;
  });
  await page.click('#pinnedMemories');
  await page.keyboard.type('Sam hates rain', { delay: 40 });
  assert.equal(await page.textContent('#memorySaveStatus'), 'Saving...');
  assert.equal(savesSeen, 0);
  await page.waitForSelector('#memorySaveStatus:has-text("Saved")');
  assert.equal(savesSeen, 1);
  assert.equal(chat.storedChat('chat-1').pinnedMemories, 'Sam hates rain');

  await page.selectOption('#chatSelector', { label: 'Side quest' });
  await page.waitForSelector('.chat-header-title:has-text("Side quest")');
  await page.click('.chat-actions-menu-button');
  await page.click('[data-chat-action="deleteActiveChat"]');
  await page.waitForSelector('.chat-header-title:has-text("Harbour")');
  assert.equal(chat.dialogs.pop().message, 'Delete the chat "Side quest"? This cannot be undone.');
  await waitFor(() => chat.stored().chats[0].conversations.length === 1, 'the deletion on disk');
  assert.equal(chat.stored().characters[0].totalChats, 1);
});

test('Story Tools: limits, the Scene Cast edit form and a checkpoint restored as a branch', async (t) => {
  const locks = Array.from({ length: 40 }, (unused, n) => ({ id: 'canon-' + n, category: 'Other', text: 'Fact ' + n, createdAt: '2026-01-01T00:00:00.000Z' }));
  const chat = await openChat(t, baseLibrary([
    conversation('chat-1', 'Harbour', [C(GREETING), U('Hi.'), C('The **storm** is coming.')], { canonLocks: locks }),
  ]));
  const { page } = chat;
  const openSections = () => page.$$eval('.story-tools-section', (sections) => sections.forEach((section) => { section.open = true; }));

  await openSections();
  await page.fill('#canonLockText', 'One fact too many.');
  await page.click('[data-chat-action="addCanonLock"]');
  await chat.waitForDialog(1);
  assert.equal(chat.dialogs[0].message, 'This chat already has the maximum number of Canon Locks.');

  await page.fill('#sceneCastName', 'Harbourmaster');
  await page.fill('#sceneCastNotes', 'Watches the boats.');
  await page.click('[data-chat-action="addSceneCastMember"]');
  // Every render closes the story tool sections again, so what they hold is attached, not visible.
  const attached = { state: 'attached' };
  await page.waitForSelector('.story-tools-item-name:has-text("Harbourmaster")', attached);
  await openSections();
  await page.click('[data-chat-action="startSceneCastMemberEdit"]');
  await page.waitForSelector('#sceneCastEditName', attached);
  await openSections();
  await page.fill('#sceneCastEditName', 'Old Harbourmaster');
  await page.selectOption('#sceneCastEditStatus', 'Offscreen');
  await page.click('[data-chat-action="saveSceneCastMemberEdit"]');
  await page.waitForSelector('.story-tools-item-name:has-text("Old Harbourmaster")', attached);
  assert.deepEqual(chat.storedChat('chat-1').sceneCast.map((member) => [member.name, member.status]), [['Old Harbourmaster', 'Offscreen']]);

  await openSections();
  chat.answers.push('Before the storm');
  await page.click('[data-chat-action="createStoryCheckpoint"]');
  await page.waitForSelector('#checkpointsPanel .story-tools-item', attached);
  await openSections();
  await page.evaluate(() => document.getElementById('sceneCastPanel').scrollIntoView({ block: 'start' }));
  saveScreenshot('chat-story-tools.png', await page.screenshot());

  chat.answers.push('');
  await page.click('[data-chat-action="restoreCheckpointAsBranch"]');
  await page.waitForSelector('.chat-header-title:has-text("Branch — Before the storm")');
  await waitFor(() => chat.stored().chats[0].conversations.length === 2, 'the branch on disk');
  const stored = chat.stored().chats[0];
  const branch = stored.conversations[1];
  assert.equal(stored.activeChatId, branch.id);
  assert.equal(branch.branchOf.sourceChatId, 'chat-1');
  assert.equal(branch.branchOf.sourceCheckpointName, 'Before the storm');
  assert.equal(branch.messages.length, 3);
  assert.equal(chat.stored().characters[0].totalChats, 1);
});
