// Remote Access end to end: the desktop page in one Chromium context, served by the test
// host (installed with the engine stand-in) so its Remote Access handlers answer for real,
// and a phone in a second context (390 x 844, touch) on the phone server's loopback
// address. Everything the phone does goes by taps and typing: pairing, browsing the
// library, a chat turn, the seven library changes, the desktop's limits, a revoke.
// Screenshots are kept under build/screenshots/.
// Runs beside other suites: it uses free ports and no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { request, saveScreenshot, waitFor } from './support.js';
import {
  PAIR_QUESTION, REPLY, answerDialogs, closeDrawer, openDrawer, openRemote as openRemoteWith, openView, pair, showField,
} from './remote-session.js';

const NOT_PAIRED = 'This Mirrowvale companion is not paired with the desktop app.';

const LIBRARY = {
  characters: [
    { name: 'Ava', tags: ['detective'], publicDescription: 'A calm harbour detective.', personalityProfile: 'Calm.', greeting: 'Evening.', totalChats: 2, totalInteractions: 1234 },
    { name: 'Elara', tags: 'mage, scholar', description: 'A mage of the old library.', personalityProfile: 'Curious.', greeting: 'Hello.' },
    { name: 'Bram', tags: ['Elven', 'scout'], description: 'A scout of the northern woods.', personalityProfile: 'Quiet.', greeting: 'Hm.' },
    { name: '<b>Bold</b> Rook', description: 'Markup in a name stays text.', personalityProfile: 'Sly.', greeting: 'Hi.' },
  ],
  chats: [
    {
      activeChatId: 'chat-harbour',
      conversations: [
        { id: 'chat-harbour', title: 'Harbour', modelId: 'casual', reasoningEnabled: false, messages: [{ role: 'character', text: 'Evening. The *lamps* are lit.' }], lastMemoryLogUpdateAtMessageCount: 1 },
        { id: 'chat-quay', title: 'Quay', modelId: 'casual', reasoningEnabled: false, messages: [{ role: 'character', text: 'The quay is quiet.' }], lastMemoryLogUpdateAtMessageCount: 1 },
      ],
    },
  ],
  personas: [{ id: 'persona-wren', name: 'Wren', physicalDescription: 'A lighthouse keeper.', gender: 'Female', pronouns: 'she/her' }],
  scenarios: [{ id: 'scenario-fog', name: 'Harbour Fog', details: 'Fog rolls over the quay at night.' }],
  lorebooks: [{
    id: 'lorebook-ravenmoor', name: 'Ravenmoor', description: 'The old harbour town.',
    entries: [
      { id: 'entry-gate', name: 'Gate', keywords: ['gate'], details: 'The north gate.', priority: 5 },
      { id: 'entry-well', name: 'Well', keywords: ['well'], details: 'The dry well.' },
      { id: 'entry-tower', name: 'Tower', keywords: ['tower'], details: 'The bell tower.', priority: 10 },
    ],
  }],
  profile: { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001', defaultModelId: 'casual' },
};

// A paired phone's page, opened without the key in its address: the pairing panel without
// a word about the link, then Pair shows the library without the desktop's approval.
async function enterAgain(page, when) {
  await page.waitForSelector('#pairPanel:not(.hidden)');
  assert.equal(await page.textContent('#pairStatus'), '', when);
  await page.locator('#pairButton').tap();
  await page.waitForSelector('#appPanel:not(.hidden)');
  await waitFor(async () => /Character Library/.test(await page.locator('#content').innerText()), `the library ${when}`);
}

// The chat view through a card's chat button, then Ava (position 0) in the character
// selector: the cards are ordered by name, and Ava's is not the first of them.
async function openChatView(remote) {
  const { phone } = remote;
  await phone.locator('#content [title="Open chat"]').first().tap();
  await phone.waitForSelector('#chatSelect');
  await phone.selectOption('#characterSelect', '0');
  await waitFor(async () => (await phone.locator('#chatSelect').inputValue()) === 'chat-harbour', 'Ava\'s first chat');
}

const openRemote = (t, library = LIBRARY) => openRemoteWith(t, library);

const currentChatId = (phone) => phone.locator('#chatSelect').inputValue();
const storedChat = (remote, id) => remote.storedChats(0).find((entry) => entry.id === id);
const lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

test('a phone pairs by the desktop\'s approval, browses the whole library and keeps its device id', async (t) => {
  const remote = await openRemote(t);
  const { phone, desktop } = remote;

  assert.equal(await phone.title(), 'Mirrowvale Remote');
  assert.ok(await phone.locator('#appPanel.hidden').count(), 'the app panel waits for the pairing');
  const deviceId = await remote.deviceId();
  assert.match(deviceId, /^phone-[0-9a-z]+$/);

  // The desktop page shows the running server with its link and QR code.
  const qr = desktop.locator('#remoteAccessStatus img.remote-access-qr');
  await qr.waitFor();
  assert.equal(await qr.getAttribute('alt'), 'Mirrowvale phone pairing QR code');
  const source = await qr.getAttribute('src');
  assert.ok(source.startsWith('data:image/svg+xml;charset=utf-8,') && decodeURIComponent(source).includes('<svg'), source.slice(0, 80));
  await waitFor(() => qr.evaluate((image) => image.complete && image.naturalWidth > 0), 'the QR image drawn');
  assert.match(await desktop.textContent('#remoteAccessStatus'), /Remote Access is running\.[\s\S]*No phone is paired yet\./);
  assert.equal(await desktop.locator('#remoteAccessActions').getByRole('button', { name: 'Revoke Paired Phone' }).isDisabled(), true);
  saveScreenshot('remote-desktop-running.png', await desktop.screenshot());

  // The page took the pairing key out of its address as it started.
  assert.equal(phone.url(), remote.origin + '/');

  await pair(remote);
  // The desktop's Remote Access page, on screen, shows the approved phone by itself.
  await waitFor(async () => /A phone is paired to this Mirrowvale session\./.test(await desktop.textContent('#remoteAccessStatus')), 'the paired state');
  assert.equal(await desktop.locator('#remoteAccessActions').getByRole('button', { name: 'Revoke Paired Phone' }).isDisabled(), false);
  saveScreenshot('remote-desktop-paired.png', await desktop.screenshot());

  // The library: every character, markup in a name as text, figures shortened.
  let text = await remote.content();
  for (const name of ['Ava', 'Elara', 'Bram', '<b>Bold</b> Rook']) assert.ok(text.includes(name), name);
  assert.equal(await phone.locator('#content b').count(), 0, 'a name\'s markup stays text');
  assert.match(text, /1\.2k/);
  saveScreenshot('remote-phone-library.png', await phone.screenshot());

  // Search matches names and tags, lower-cased.
  const search = phone.locator('#content input[placeholder="Search characters or tags"]');
  await search.fill('EL');
  await waitFor(async () => !(await remote.content()).includes('Ava'), 'the search to filter');
  assert.equal(await phone.locator('#content input[placeholder="Search characters or tags"]').inputValue(), 'el');
  text = await remote.content();
  assert.ok(text.includes('Elara') && text.includes('Bram'), text);
  assert.ok(!text.includes('Rook'), text);
  await phone.locator('#content input[placeholder="Search characters or tags"]').fill('zzz');
  await waitFor(async () => (await remote.content()).includes('No matching characters.'), 'the empty search');

  // The favourite button of Bram's card, changed on the desktop.
  await phone.locator('#content input[placeholder="Search characters or tags"]').fill('bram');
  await waitFor(async () => !(await remote.content()).includes('Elara'), 'only Bram');
  await phone.locator('#content [title="Add to Favorites"]').tap();
  await phone.locator('#content [title="Remove from Favorites"]').waitFor();
  assert.equal(remote.stored().characters[2].isFavorite, true);
  assert.deepEqual(remote.phoneDialogs.dialogs, []);

  // A character's details, opened by a tap on its card.
  await phone.locator('#content').getByText('Bram', { exact: true }).first().tap();
  await waitFor(async () => (await remote.content()).includes('← Library'), 'the character details');
  text = await remote.content();
  assert.ok(text.includes('Public Description') && text.includes('A scout of the northern woods.'), text);

  await openView(phone, 'personas');
  text = await remote.content();
  // A persona as the desktop's editor stores it is described on the phone too.
  assert.ok(text.includes('Personas') && text.includes('Wren') && text.includes('A lighthouse keeper.') && text.includes('she/her'), text);
  await phone.locator('#content').getByText('Wren', { exact: true }).first().tap();
  await waitFor(async () => (await remote.content()).includes('← Personas'), 'the persona details');
  text = await remote.content();
  assert.ok(text.includes('she/her') && text.includes('Description') && text.includes('A lighthouse keeper.'), text);

  await openView(phone, 'scenarios');
  text = await remote.content();
  assert.ok(text.includes('Scenario Library') && text.includes('Harbour Fog') && text.includes('Fog rolls over the quay at night.'), text);
  await phone.locator('#content').getByText('Harbour Fog', { exact: true }).first().tap();
  await waitFor(async () => (await remote.content()).includes('← Scenarios'), 'the scenario details');

  await openView(phone, 'lorebooks');
  text = await remote.content();
  assert.ok(text.includes('Lorebook Library') && text.includes('Ravenmoor') && text.includes('3 / 100 entries'), text);
  await phone.locator('#content').getByText('Ravenmoor', { exact: true }).first().tap();
  await waitFor(async () => (await remote.content()).includes('← Lorebooks'), 'the lorebook details');
  text = await remote.content();
  const order = ['Tower · Priority 10', 'Gate · Priority 5', 'Well · Priority'].map((title) => text.indexOf(title));
  assert.ok(order.every((at, n) => at >= 0 && (n === 0 || at > order[n - 1])), text);

  await openView(phone, 'profile');
  text = await remote.content();
  assert.ok(text.includes('Profile & Defaults') && text.includes('Default Model Id'), text);
  assert.ok(!text.includes('Profile Id') && !text.includes('profile-harbour-0001'), text);

  // The paired phone gets in again at once, its key kept by the page rather than the
  // address: after a reload, and from a bookmark of the plain address in a new page.
  const asked = remote.desktopDialogs.dialogs.length;
  await phone.reload();
  await enterAgain(phone, 'after the reload');
  assert.equal(phone.url(), remote.origin + '/');
  assert.equal(await remote.deviceId(), deviceId);
  const bookmark = await phone.context().newPage();
  const bookmarkDialogs = answerDialogs(bookmark);
  await bookmark.goto(remote.origin + '/');
  await enterAgain(bookmark, 'from the bookmark');
  assert.deepEqual(bookmarkDialogs.dialogs, []);
  assert.deepEqual(remote.desktopDialogs.dialogs.slice(asked), [], 'the desktop was not asked again');
});

test('a message sent from the phone is answered by the desktop\'s engine and stored in its library', async (t) => {
  const remote = await openRemote(t);
  const { phone } = remote;
  await pair(remote);
  await openChatView(remote);
  assert.equal(await currentChatId(phone), 'chat-harbour');
  assert.equal(await phone.textContent('#conversationTitle'), 'Harbour');
  assert.equal(await phone.locator('#messages em').textContent(), 'lamps');

  await phone.locator('#messageText').fill('  Where do we start?  ');
  await phone.locator('#send').tap();
  await waitFor(async () => (await phone.locator('#messages .character').count()) === 2, 'the reply on the phone', 60000);
  assert.equal(await phone.locator('#messages .user').textContent(), 'Where do we start?');
  assert.equal(await phone.locator('#messages .character strong').textContent(), 'Stay close.');
  assert.equal(await phone.locator('#messageText').inputValue(), '');
  assert.equal(await phone.isEnabled('#send'), true);
  const messages = storedChat(remote, 'chat-harbour').messages;
  assert.deepEqual(messages.slice(1).map((message) => [message.role, message.text]), [['user', 'Where do we start?'], ['character', REPLY]]);
  saveScreenshot('remote-phone-chat.png', await phone.screenshot());
});

test('the seven library changes made from the phone\'s controls are applied and saved by the desktop', async (t) => {
  const remote = await openRemote(t);
  const { phone, phoneDialogs } = remote;
  await pair(remote);
  await openChatView(remote);

  // New Chat: the prompt's answer becomes the title and the new chat the active one.
  phoneDialogs.answers.push('Night Watch');
  await phone.locator('#newChat').tap();
  await waitFor(() => remote.storedChats(0).length === 3, 'the new chat on the desktop');
  const created = remote.storedChats(0)[2];
  assert.equal(created.title, 'Night Watch');
  assert.equal(remote.stored().chats[0].activeChatId, created.id);
  await waitFor(async () => (await currentChatId(phone)) === created.id, 'the new chat selected');
  assert.deepEqual(phoneDialogs.dialogs.at(-1), { type: 'prompt', message: 'Chat name:' });

  // Rename.
  phoneDialogs.answers.push('Night Watch II');
  await phone.locator('#renameChat').tap();
  await waitFor(() => storedChat(remote, created.id).title === 'Night Watch II', 'the new title');
  await waitFor(async () => (await phone.textContent('#conversationTitle')) === 'Night Watch II', 'the title on the phone');

  // Chat settings, from the story drawer.
  await openDrawer(phone);
  saveScreenshot('remote-phone-drawer.png', await phone.screenshot());
  await phone.selectOption('#model', 'wild');
  await phone.selectOption('#reasoning', 'on');
  await phone.selectOption('#persona', 'persona-wren');
  await phone.selectOption('#scenario', 'scenario-fog');
  await phone.selectOption('#lust', 'high');
  await phone.locator('#saveSettings').tap();
  await waitFor(() => storedChat(remote, created.id).modelId === 'wild', 'the settings on the desktop');
  const settled = storedChat(remote, created.id);
  assert.deepEqual([settled.reasoningEnabled, settled.personaId, settled.scenarioId, settled.lustScale], [true, 'persona-wren', 'scenario-fog', 'high']);

  // Story Note and memories, stored untrimmed.
  await openDrawer(phone);
  await showField(phone, 'Story Note', '#storyNote');
  await phone.locator('#storyEnabled').check();
  await phone.locator('#storyNote').fill('  Fog hides the quay.  ');
  await showField(phone, 'Pinned Memories', '#pinned');
  await phone.locator('#pinned').fill('Wren keeps the light.');
  await showField(phone, 'Memory Log', '#memory');
  await phone.locator('#memory').fill('They met at the gate.');
  await phone.locator('#saveMemory').tap();
  await waitFor(() => storedChat(remote, created.id).storyNote === '  Fog hides the quay.  ', 'the Story Note on the desktop');
  const remembered = storedChat(remote, created.id);
  assert.deepEqual([remembered.storyNoteEnabled, remembered.pinnedMemories, remembered.memoryLog], [true, 'Wren keeps the light.', 'They met at the gate.']);

  // Story tools: a Canon Lock and a Scene Cast member added, then the lock removed.
  await openDrawer(phone);
  await phone.locator('#canonInput').fill('The tower bell never rings.');
  await phone.locator('#addCanon').tap();
  await waitFor(() => (storedChat(remote, created.id).canonLocks || []).length === 1, 'the Canon Lock on the desktop');
  assert.equal(storedChat(remote, created.id).canonLocks[0].text, 'The tower bell never rings.');
  assert.match(storedChat(remote, created.id).canonLocks[0].id, /^canon-[0-9a-z]+-[0-9a-z]{1,5}$/);
  await openDrawer(phone);
  await phone.locator('#castName').fill('Harbour Master');
  await phone.selectOption('#castStatus', 'Offscreen');
  await phone.locator('#castNotes').fill('Watches the boats.');
  await phone.locator('#addCast').tap();
  await waitFor(() => (storedChat(remote, created.id).sceneCast || []).length === 1, 'the Scene Cast on the desktop');
  assert.deepEqual(['name', 'status', 'notes'].map((key) => storedChat(remote, created.id).sceneCast[0][key]), ['Harbour Master', 'Offscreen', 'Watches the boats.']);
  assert.equal(storedChat(remote, created.id).canonLocks.length, 1, 'the lock stays beside the new member');
  await openDrawer(phone);
  await phone.locator('#canonList').getByRole('button', { name: 'Remove' }).tap();
  await waitFor(() => storedChat(remote, created.id).canonLocks.length === 0, 'the lock removed');
  assert.equal(storedChat(remote, created.id).sceneCast.length, 1);

  // Delete, after the confirmation.
  await closeDrawer(phone);
  await phone.locator('#deleteChat').tap();
  await waitFor(() => !storedChat(remote, created.id), 'the chat deleted on the desktop');
  assert.deepEqual(phoneDialogs.dialogs.at(-1), { type: 'confirm', message: 'Delete "Night Watch II"? This deletes it from the desktop too.' });
  assert.deepEqual(remote.storedChats(0).map((entry) => entry.id), ['chat-harbour', 'chat-quay']);
  await waitFor(async () => (await currentChatId(phone)) === 'chat-harbour', 'the first chat selected');
  assert.deepEqual(phoneDialogs.dialogs.filter((dialog) => dialog.type === 'alert'), []);
});

test('the desktop\'s limits hold for phone changes: Story Note, Canon Locks and chat titles', async (t) => {
  const remote = await openRemote(t);
  const { phone, phoneDialogs } = remote;
  await pair(remote);
  await openChatView(remote);

  // A Story Note of 3,000 characters is stored; one more is refused and changes nothing.
  await openDrawer(phone);
  await showField(phone, 'Story Note', '#storyNote');
  await phone.locator('#storyNote').fill('n'.repeat(3000));
  await phone.locator('#saveMemory').tap();
  await waitFor(() => (storedChat(remote, 'chat-harbour').storyNote || '').length === 3000, 'the 3,000-character note');
  await openDrawer(phone);
  await showField(phone, 'Story Note', '#storyNote');
  await phone.locator('#storyNote').fill('m'.repeat(3001));
  await phone.locator('#saveMemory').tap();
  await waitFor(async () => (await phone.textContent('#drawerStatus')).includes('limit'), 'the refusal');
  assert.equal(await phone.textContent('#drawerStatus'), 'Error: Story Note is over the 3,000-character limit.');
  assert.equal(storedChat(remote, 'chat-harbour').storyNote, 'n'.repeat(3000));

  // 45 Canon Locks sent at once, as a phone could, are cut to the first 40.
  const locks = Array.from({ length: 45 }, (unused, n) => ({ id: `canon-test-${n}`, text: `Fact number ${n}.` }));
  const sent = await request(remote.origin + '/api/mutate', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + remote.key, 'X-Mirrowvale-Device': await remote.deviceId(), 'Content-Type': 'application/json' },
    body: JSON.stringify({ characterIndex: 0, conversationId: 'chat-harbour', action: 'story-tools', canonLocks: locks, sceneCast: [] }),
  }, 60000);
  assert.deepEqual(sent, { status: 200, body: { ok: true } });
  const kept = storedChat(remote, 'chat-harbour').canonLocks;
  assert.deepEqual(kept.map((lock) => lock.id), locks.slice(0, 40).map((lock) => lock.id));

  // A title of 200 characters with an emoji across the 120th is cut without half of it.
  const title = 'a'.repeat(119) + '🌊' + 'b'.repeat(79);
  assert.equal(title.length, 200);
  phoneDialogs.answers.push(title);
  await closeDrawer(phone);
  await phone.locator('#renameChat').tap();
  await waitFor(() => storedChat(remote, 'chat-harbour').title !== 'Harbour', 'the cut title');
  const stored = storedChat(remote, 'chat-harbour').title;
  // The phone reloads after the change; the test ends once the new title is shown there.
  await waitFor(async () => (await phone.textContent('#conversationTitle')) === stored, 'the title on the phone');
  assert.ok(stored.length <= 121 && title.startsWith(stored) && stored.length >= 119, JSON.stringify(stored));
  assert.ok(!lone.test(stored), 'no lone surrogate: ' + JSON.stringify(stored));
  assert.ok(!fs.readFileSync(remote.file, 'utf8').includes('\\ud83c'), 'the file holds no escaped half');
});

test('after Revoke on the desktop the phone shows that it is not paired, where it is', async (t) => {
  const remote = await openRemote(t);
  const { phone, desktop, phoneDialogs } = remote;
  await pair(remote);
  await openChatView(remote);

  await desktop.click('.sidebar-nav-button[data-sidebar-page="remote-access"]');
  const revoke = desktop.locator('#remoteAccessActions').getByRole('button', { name: 'Revoke Paired Phone', exact: true });
  await revoke.waitFor();
  await revoke.click();
  await waitFor(async () => /No phone is paired yet\./.test(await desktop.textContent('#remoteAccessStatus')), 'the revoke');

  await phone.locator('#messageText').fill('Still there?');
  await phone.locator('#send').tap();
  await waitFor(async () => (await phone.textContent('#chatStatus')) === NOT_PAIRED, 'the refusal in the status line');
  assert.equal(await phone.locator('#messageText').inputValue(), 'Still there?');
  assert.equal(await phone.isEnabled('#send'), true);
  assert.ok(await phone.locator('#chatSelect').isVisible(), 'the chat view stays');

  await phone.locator('#refreshButton').tap();
  await phoneDialogs.waitFor('alert', new RegExp(NOT_PAIRED.replace(/\./g, '\\.')));
  assert.ok(await phone.locator('#appPanel:not(.hidden)').count(), 'no way back to pairing by itself');
  assert.equal(storedChat(remote, 'chat-harbour').messages.length, 1, 'nothing reached the desktop');
});

test('a pairing whose first library load fails shows the reason on the phone', async (t) => {
  const remote = await openRemote(t);
  const { phone } = remote;
  // The desktop has loaded and saved its library; the file the phone reads is then broken.
  fs.writeFileSync(remote.file, '{ not json');
  await phone.locator('#pairButton').tap();
  await remote.desktopDialogs.waitFor('confirm', PAIR_QUESTION);
  // The pairing panel, whose status line first got the reason, is hidden by now.
  await phone.waitForSelector('#appPanel:not(.hidden)');
  await phone.locator('#content').getByText(/^Mirrowvale could not read its local library for Remote Access: /).waitFor({ state: 'visible' });
  assert.equal(remote.phoneDialogs.dialogs.length, 0);
});

test('a change whose answer was lost on the way is sent again under its id and applied once', async (t) => {
  const remote = await openRemote(t);
  const { phone, phoneDialogs } = remote;
  await pair(remote);
  await openChatView(remote);

  // The first answer reaches the phone's network but not the page: the connection drops
  // after the desktop has made the chat.
  const sent = [];
  let lostStatus = null;
  await phone.route('**/api/mutate', async (route) => {
    sent.push(route.request().postDataJSON());
    if (sent.length > 1) return route.continue();
    lostStatus = (await route.fetch()).status();
    return route.abort('connectionreset');
  });
  phoneDialogs.answers.push('Lost Answer');
  await phone.locator('#newChat').tap();
  await waitFor(async () => (await phone.locator('#chatSelect option', { hasText: 'Lost Answer' }).count()) === 1, 'the new chat on the phone');

  assert.equal(lostStatus, 200, 'the desktop had answered the first');
  assert.equal(sent.length, 2);
  assert.match(sent[0].requestId, /^req-[0-9a-z]{24}$/);
  assert.deepEqual(sent[1], sent[0], 'the same request, id and all');
  assert.deepEqual(remote.storedChats(0).map((entry) => entry.title), ['Harbour', 'Quay', 'Lost Answer'], 'one chat made');
  assert.deepEqual(phoneDialogs.dialogs.filter((dialog) => dialog.type === 'alert'), []);
  await phone.unroute('**/api/mutate');

  // The next action is a request of its own.
  phoneDialogs.answers.push('Second');
  await phone.locator('#newChat').tap();
  await waitFor(() => remote.storedChats(0).length === 4, 'the second new chat');
});

test('the desktop refuses phone changes made from what it has changed since: a moved character, an older Canon Lock list', async (t) => {
  const remote = await openRemote(t);
  const { phone, desktop, phoneDialogs } = remote;
  await pair(remote);

  // The desktop deletes Elara: Bram moves into her place and the Rook into Bram's.
  await desktop.click('.sidebar-nav-button[data-sidebar-page="characters"]');
  const elara = desktop.locator('#page .character-card', { hasText: 'Elara' });
  await elara.locator('summary').click();
  await elara.getByRole('button', { name: 'Delete', exact: true }).click();
  await waitFor(() => remote.stored().characters.length === 3, 'the deletion on disk');
  assert.equal(remote.stored().characters[2].name, '<b>Bold</b> Rook');

  // The phone still shows the library it loaded and stars Bram, at his old position.
  const search = phone.locator('#content input[placeholder="Search characters or tags"]');
  await search.fill('bram');
  await waitFor(async () => !(await remote.content()).includes('Elara'), 'only Bram');
  await phone.locator('#content [title="Add to Favorites"]').tap();
  const moved = await phoneDialogs.waitFor('alert', /changed on this PC/);
  assert.equal(moved.message, 'Error: The selected character changed on this PC since your phone loaded the library. Refresh and try again.');
  assert.deepEqual(remote.stored().characters.map((character) => Boolean(character.isFavorite)), [false, false, false], 'the Rook did not get the star');

  // After Refresh the star goes to Bram where he is now.
  await phone.locator('#refreshButton').tap();
  await phone.locator('#content [data-index="1"]', { hasText: 'Bram' }).waitFor();
  await phone.locator('#content [data-index="1"] [title="Add to Favorites"]').tap();
  await waitFor(() => remote.stored().characters[1].isFavorite === true, 'Bram starred');

  // Ava's chat on both sides; the desktop then adds a Canon Lock of its own.
  await openChatView(remote);
  await desktop.evaluate(async () => (await import('/scripts/chat/character-chats.js')).startChat(0));
  await desktop.waitForSelector('#page .chat-page');
  await desktop.$$eval('.story-tools-section', (sections) => sections.forEach((section) => { section.open = true; }));
  await desktop.fill('#canonLockText', 'The harbour master lies.');
  await desktop.click('[data-chat-action="addCanonLock"]');
  await waitFor(() => (storedChat(remote, 'chat-harbour').canonLocks || []).length === 1, 'the desktop\'s Canon Lock on disk');

  // The phone's view is older: its Canon Lock would replace the desktop's list.
  await openDrawer(phone);
  await phone.locator('#canonInput').fill('The tide turns at midnight.');
  await phone.locator('#addCanon').tap();
  const stale = await phoneDialogs.waitFor('alert', /This chat changed/);
  assert.equal(stale.message, 'Error: This chat changed on this PC since your phone loaded it. Refresh and try again.');
  assert.deepEqual(storedChat(remote, 'chat-harbour').canonLocks.map((lock) => lock.text), ['The harbour master lies.']);
  saveScreenshot('remote-phone-refused.png', await phone.screenshot());

  // Refreshed, the phone adds its lock beside the desktop's.
  await closeDrawer(phone);
  await phone.locator('#refreshButton').tap();
  await waitFor(async () => (await phone.locator('#canonList').innerText()).includes('The harbour master lies.'), 'the desktop\'s lock on the phone');
  await openDrawer(phone);
  await phone.locator('#canonInput').fill('The tide turns at midnight.');
  await phone.locator('#addCanon').tap();
  await waitFor(() => storedChat(remote, 'chat-harbour').canonLocks.length === 2, 'both locks on disk');
  assert.deepEqual(storedChat(remote, 'chat-harbour').canonLocks.map((lock) => lock.text), ['The harbour master lies.', 'The tide turns at midnight.']);
});
