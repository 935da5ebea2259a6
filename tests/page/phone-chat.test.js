// The phone's chat workspace: the bodies it sends the desktop for each change, in their
// member order, the composer, and the controls without a chat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPhonePage, emptyLibrary } from './support/phone-page.js';
import { settle } from './support/waits.js';
import { characterIdentity, fingerprint } from '../../ui/phone/scripts/record-fields.js';

function chatLibrary() {
  return {
    ...emptyLibrary(),
    characters: [{ index: 0, name: 'Rowan' }, { index: 1, name: 'Elara' }],
    chats: [
      { characterIndex: 0, conversations: [
        { id: 'c1', title: 'Road', messages: [{ role: 'user', text: 'Hello <b>there</b>' }, { role: 'assistant', text: '*waves*\n\n**Welcome**' }],
          modelId: 'wild', reasoningEnabled: true, personaId: 'p1', scenarioId: 'gone', lustScale: 'high',
          storyNoteEnabled: true, storyNote: 'Note', pinnedMemories: 'Pinned', memoryLog: 'Log',
          canonLocks: [{ id: 7, text: 'Sky is green' }, { id: 'canon-b', content: 'Old form' }],
          sceneCast: [{ id: 'cast-a', name: 'Guard', status: 'Background', notes: '' }] },
        { id: 'c2', title: '', messages: [], canonLocks: [], sceneCast: [] },
      ] },
      { characterIndex: 1, conversations: [] },
    ],
    personas: [{ id: 'p1', name: 'Wren' }],
    scenarios: [{ id: 's1', name: 'Storm' }],
  };
}

async function openChat(options = {}) {
  const phone = openPhonePage({ library: chatLibrary(), ...options });
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-page="chat"]'));
  return phone;
}

const ROWAN = characterIdentity(chatLibrary().characters[0]);

// The exact text sent, so the member order counts too. Every action has a request id of
// its own, shown here as ID.
function sentBodies(phone, path = '/api/mutate') {
  const bodies = phone.requests.filter((request) => request.path === path).map((request) => request.body);
  for (const body of bodies) assert.match(body.requestId, /^req-[0-9a-z]{24}$/);
  assert.equal(new Set(bodies.map((body) => body.requestId)).size, bodies.length, 'a new id for each action');
  return bodies.map((body) => JSON.stringify({ ...body, requestId: 'ID' }));
}

// The members that follow a change's own: its id, then what it was made from.
const versionsText = (basedOn) => `"requestId":"ID","characterIdentity":"${ROWAN}"${basedOn ? ',"basedOn":' + JSON.stringify(basedOn) : ''}`;

test('the first chat of the first character is shown with its settings and story tools', async () => {
  const phone = await openChat();
  assert.equal(phone.byId('characterSelect').value, '0');
  assert.equal(phone.byId('chatSelect').value, 'c1');
  assert.deepEqual([...phone.byId('chatSelect').options].map((option) => option.textContent), ['Road', 'Chat']);
  assert.equal(phone.text('conversationTitle'), 'Road');
  const bubbles = [...phone.document.querySelectorAll('#messages .bubble')];
  assert.deepEqual(bubbles.map((bubble) => bubble.className), ['bubble user', 'bubble character']);
  assert.equal(bubbles[0].innerHTML, '<p>Hello &lt;b&gt;there&lt;/b&gt;</p>');
  assert.equal(bubbles[1].innerHTML, '<p><em>waves</em></p><p><strong>Welcome</strong></p>');
  const values = ['model', 'reasoning', 'persona', 'scenario', 'lust', 'storyNote', 'pinned', 'memory'].map((id) => phone.byId(id).value);
  // A scenario id that no option carries leaves the selector without a choice.
  assert.deepEqual(values, ['wild', 'on', 'p1', '', 'high', 'Note', 'Pinned', 'Log']);
  assert.ok(phone.byId('storyEnabled').checked);
  assert.equal(phone.byId('persona').options[0].textContent, 'Use no Persona');
  assert.equal(phone.byId('scenario').options[0].textContent, 'Use Character Default');
  assert.deepEqual([...phone.document.querySelectorAll('#canonList .story-entry p')].map((entry) => entry.textContent), ['Sky is green', 'Old form']);
  assert.equal(phone.document.querySelector('#castList strong').textContent, 'Guard · Background');
  assert.equal(phone.document.querySelector('#castList p').textContent, 'No scene notes.');
});

test('a character without chats disables sending, saving and adding, but not New Chat', async () => {
  const phone = await openChat();
  phone.choose('characterSelect', '1');
  assert.deepEqual([...phone.byId('chatSelect').options].map((option) => [option.value, option.textContent]), [['', 'No chats yet']]);
  assert.equal(phone.text('messages'), 'Create or choose a chat.');
  for (const id of ['send', 'saveSettings', 'saveMemory', 'addCanon', 'addCast']) assert.ok(phone.byId(id).disabled, id);
  for (const id of ['newChat', 'renameChat', 'deleteChat']) assert.ok(!phone.byId(id).disabled, id);
  phone.click('renameChat');
  phone.click('deleteChat');
  await settle();
  assert.deepEqual(phone.requests.filter((request) => ['/api/mutate', '/api/message'].includes(request.path)), []);
});

test('a library without characters shows only the note to create one', async () => {
  const phone = openPhonePage();
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-page="chat"]'));
  assert.equal(phone.text('content'), 'Create a character on the desktop first.');
});

test('each chat change sends its members after the character and the chat, in order', async () => {
  const phone = await openChat();
  phone.promptAnswers.push('Second road', 'Renamed');
  phone.click('newChat');
  await settle();
  // The stand-in desktop made no chat, so the last one became current; back to the first.
  phone.choose('chatSelect', 'c1');
  phone.click('renameChat');
  await settle();
  phone.choose('model', 'echo');
  phone.choose('reasoning', 'off');
  phone.choose('persona', '');
  phone.choose('scenario', 's1');
  phone.choose('lust', 'low');
  phone.click('saveSettings');
  await settle();
  phone.byId('storyEnabled').checked = false;
  phone.byId('storyNote').value = ' spaced ';
  phone.byId('pinned').value = 'P';
  phone.byId('memory').value = 'M\n';
  phone.click('saveMemory');
  await settle();
  phone.click('deleteChat');
  await settle();
  // The memory form replaces four fields, so it names them as the snapshot showed them.
  const memoryBasis = { storyNoteEnabled: fingerprint(true), storyNote: fingerprint('Note'), pinnedMemories: fingerprint('Pinned'), memoryLog: fingerprint('Log') };
  assert.deepEqual(sentBodies(phone), [
    `{"characterIndex":0,"conversationId":"c1","action":"create-chat","title":"Second road","modelId":"casual","reasoningEnabled":false,"personaId":"","scenarioId":"","lustScale":"default",${versionsText()}}`,
    `{"characterIndex":0,"conversationId":"c1","action":"rename-chat","title":"Renamed",${versionsText()}}`,
    `{"characterIndex":0,"conversationId":"c1","action":"chat-settings","modelId":"echo","reasoningEnabled":false,"personaId":"","scenarioId":"s1","lustScale":"low",${versionsText()}}`,
    `{"characterIndex":0,"conversationId":"c1","action":"chat-memory","storyNoteEnabled":false,"storyNote":" spaced ","pinnedMemories":"P","memoryLog":"M\\n",${versionsText(memoryBasis)}}`,
    `{"characterIndex":0,"conversationId":"c1","action":"delete-chat",${versionsText()}}`,
  ]);
  assert.deepEqual(phone.dialogs.slice(0, 2), ['Chat name:', 'New chat name:']);
  assert.equal(phone.dialogs[2], 'Delete "Road"? This deletes it from the desktop too.');
});

test('a new chat is selected once the desktop has made it', async () => {
  const phone = await openChat();
  phone.library.chats[0].conversations.push({ id: 'c3', title: 'Fresh', messages: [] });
  phone.click('newChat');
  await settle();
  assert.equal(phone.byId('chatSelect').value, 'c3');
});

test('cancelling a prompt or the delete question sends nothing', async () => {
  const phone = await openChat();
  phone.promptAnswers.push(null, null);
  phone.confirmAnswers.push(false);
  phone.click('newChat');
  phone.click('renameChat');
  phone.click('deleteChat');
  await settle();
  assert.deepEqual(phone.mutations(), []);
});

test('deleting the current chat selects the first remaining one', async () => {
  const phone = await openChat();
  phone.choose('chatSelect', 'c2');
  phone.library.chats[0].conversations.splice(1, 1);
  phone.click('deleteChat');
  await settle();
  assert.equal(phone.dialogs.at(-1), 'Delete "this chat"? This deletes it from the desktop too.');
  assert.equal(phone.byId('chatSelect').value, 'c1');
});

test('a message is sent trimmed; blank text sends nothing', async () => {
  const phone = await openChat();
  phone.byId('messageText').value = '   ';
  phone.click('send');
  phone.byId('messageText').value = '  Hi there  ';
  phone.click('send');
  assert.equal(phone.text('chatStatus'), 'Generating on your desktop...');
  assert.ok(phone.byId('send').disabled);
  await settle();
  assert.deepEqual(sentBodies(phone, '/api/message'), [`{"characterIndex":0,"conversationId":"c1","text":"Hi there",${versionsText()}}`]);
  assert.equal(phone.byId('messageText').value, '');
  assert.ok(!phone.byId('send').disabled);
});

test('a failed send keeps the text, shows the desktop\'s message and enables Send again', async () => {
  const message = 'Mirrowvale needs a non-empty message under 12,000 characters and a valid chat.';
  const phone = await openChat({ answer: (request) => (request.path === '/api/message' ? { status: 400, body: { error: message } } : undefined) });
  phone.byId('messageText').value = 'Hello';
  phone.click('send');
  await settle();
  assert.equal(phone.text('chatStatus'), message);
  assert.equal(phone.byId('messageText').value, 'Hello');
  assert.ok(!phone.byId('send').disabled);
});

test('a failed save shows its message in the drawer; a failed rename in an alert', async () => {
  const message = 'Mirrowvale needs a valid chat for this change.';
  const phone = await openChat({ answer: (request) => (request.path === '/api/mutate' ? { status: 400, body: { error: message } } : undefined) });
  phone.click('saveSettings');
  await settle();
  assert.equal(phone.text('drawerStatus'), message);
  phone.promptAnswers.push('New name');
  phone.click('renameChat');
  await settle();
  assert.equal(phone.dialogs.at(-1), message);
});

test('story tools send both whole lists when an entry is added or removed', async () => {
  const phone = await openChat();
  phone.byId('canonInput').value = '  The moon is red  ';
  phone.click('addCanon');
  await settle();
  phone.byId('castName').value = ' Innkeeper ';
  phone.choose('castStatus', 'Expected');
  phone.byId('castNotes').value = ' Owes money ';
  phone.click('addCast');
  await settle();
  phone.click(phone.document.querySelector('[data-remove-canon="7"]'));
  await settle();
  phone.click(phone.document.querySelector('[data-remove-cast="cast-a"]'));
  await settle();
  const [addLock, addMember, removeLock, removeMember] = phone.mutations();
  const guard = { id: 'cast-a', name: 'Guard', status: 'Background', notes: '' };
  const oldLocks = chatLibrary().chats[0].conversations[0].canonLocks;
  assert.deepEqual(Object.keys(addLock), ['characterIndex', 'conversationId', 'action', 'canonLocks', 'sceneCast', 'requestId', 'characterIdentity', 'basedOn']);
  assert.equal(addLock.action, 'story-tools');
  // Each names both lists as the snapshot showed them, whatever it changes.
  const basedOn = { canonLocks: fingerprint(oldLocks), sceneCast: fingerprint([guard]) };
  for (const body of [addLock, addMember, removeLock, removeMember]) assert.deepEqual(body.basedOn, basedOn);
  assert.deepEqual(addLock.canonLocks.slice(0, 2), oldLocks);
  assert.match(addLock.canonLocks[2].id, /^canon-[0-9a-z]+-[0-9a-z]{5}$/);
  assert.deepEqual(Object.keys(addLock.canonLocks[2]), ['id', 'text']);
  assert.equal(addLock.canonLocks[2].text, 'The moon is red');
  assert.deepEqual(addLock.sceneCast, [guard]);
  assert.deepEqual(Object.keys(addMember.sceneCast[1]), ['id', 'name', 'status', 'notes']);
  assert.deepEqual({ ...addMember.sceneCast[1], id: '' }, { id: '', name: 'Innkeeper', status: 'Expected', notes: 'Owes money' });
  assert.match(addMember.sceneCast[1].id, /^cast-/);
  // The lock with the numeric id 7 is removed by its button's text "7".
  assert.deepEqual(removeLock.canonLocks, [oldLocks[1]]);
  assert.deepEqual(removeMember.sceneCast, []);
});

test('an empty Canon Lock or a Scene Cast member without a name sends nothing', async () => {
  const phone = await openChat();
  phone.byId('canonInput').value = '   ';
  phone.click('addCanon');
  phone.byId('castNotes').value = 'Notes only';
  phone.click('addCast');
  await settle();
  assert.deepEqual(phone.mutations(), []);
});

test('the story sidebar folds beside the conversation on a wide screen and stays folded after a redraw', async () => {
  const phone = await openChat();
  phone.click('sidebarToggle');
  assert.ok(phone.byId('chatSidebar').classList.contains('collapsed'));
  assert.ok(phone.byId('chatGrid').classList.contains('sidebar-collapsed'));
  phone.click('saveSettings');
  await settle();
  assert.ok(phone.byId('chatSidebar').classList.contains('collapsed'));
  phone.click('sidebarToggle');
  assert.ok(!phone.byId('chatGrid').classList.contains('sidebar-collapsed'));
});

test('on a phone Story Tools opens the drawer, and the overlay or the toggle closes it', async () => {
  const phone = await openChat();
  phone.window.innerWidth = 390;
  const open = () => phone.byId('chatSidebar').classList.contains('mobile-open') && !phone.byId('chatSidebarOverlay').classList.contains('hidden');
  phone.click('mobileStoryButton');
  assert.ok(open());
  phone.click('chatSidebarOverlay');
  assert.ok(!open());
  phone.click('mobileStoryButton');
  phone.click('sidebarToggle');
  assert.ok(!open());
  assert.ok(!phone.byId('chatSidebar').classList.contains('collapsed'));
});
