'use strict';
// The Story Tools sections of the chat page: their markup, the limits of Canon Locks and the
// Scene Cast, checkpoints and branches, against a bridge that records every save.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts, pageScriptFiles } = require('./support/page-scripts');

const copy = (value) => JSON.parse(JSON.stringify(value));
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

const HOSTILE = '<img src=x onerror=alert(1)>';
const QUOTED_ID = `id"with'quotes`;
const MESSAGES = [
  { role: 'character', text: 'Hello there.' },
  { role: 'user', text: 'Hi!' },
  { role: 'character', text: 'Tea?' },
];
const CATEGORIES = ['Identity', 'Relationship', 'Location', 'Object', 'Injury', 'Secret', 'Promise', 'World Rule', 'Other'];
const STATUSES = ['Present', 'Offscreen', 'Background', 'Expected'];

// One page for the whole file; each test starts from its own library through openChat.
const calls = {};
let saveFails = false;
let promptAnswer = null;
let confirmAnswer = true;
const window = loadPageScripts(pageScriptFiles().filter((file) => file !== 'shell/boot.js'), {
  page: true,
  setup(page) {
    page.__MIRROWVALE__ = {
      core: {
        invoke: async (name) => {
          if (name !== 'save_app_data') throw new Error('unexpected command ' + name);
          calls.saves += 1;
          if (saveFails) throw 'disk full';
          return null;
        },
      },
    };
  },
});
const document = window.document;
const page = document.getElementById('page');

window.eval(`function renderStoryTools(mark) {
  const conversation = getActiveConversation(0);
  document.getElementById('page').innerHTML = buildStoryToolsMarkup(0, conversation,
    getConversationCanonLocks(conversation), getConversationSceneCast(conversation),
    normalizeCheckpoints(conversation.checkpoints), mark);
}`);
// The stand-in for the chat page renders only the story tool sections.
window.showChat = (index) => { calls.showChat.push(index); window.renderStoryTools(''); };
window.rerenderChatIfShowing = (index) => calls.rerender.push(index);
window.alert = (message) => calls.alerts.push(message);
window.prompt = (message, proposed) => {
  calls.prompts.push([message, proposed]);
  return typeof promptAnswer === 'function' ? promptAnswer(proposed) : promptAnswer;
};
window.confirm = (message) => { calls.confirms.push(message); return confirmAnswer; };

// Puts one character with one chat (the given fields over a plain chat) in the library,
// renders the sections and returns the readers a test needs.
function openChat(fields = {}, options = {}) {
  Object.assign(calls, { saves: 0, showChat: [], rerender: [], alerts: [], prompts: [], confirms: [] });
  saveFails = Boolean(options.saveFails);
  promptAnswer = options.prompt === undefined ? null : options.prompt;
  confirmAnswer = options.confirm !== false;
  const conversation = { id: 'chat-a', title: 'Harbour', messages: MESSAGES, lastMemoryLogUpdateAtMessageCount: 3, ...fields };
  window.eval(`
    desktopStorageReady = true;
    characters = [{ name: 'Ava', totalChats: 1 }];
    personas = [{ id: 'persona-1', name: 'Rin' }];
    scenarios = [];
    chats = [{ activeChatId: 'chat-a', conversations: [${JSON.stringify(conversation)}] }];
    editingSceneCastMember = ${JSON.stringify(options.editing || null)};
    generatingConversationIds.clear();
    ${options.generating ? "generatingConversationIds.add('chat-a');" : ''}
  `);
  window.renderStoryTools(options.disabledMark || '');
  for (const [id, value] of Object.entries(options.fill || {})) document.getElementById(id).value = value;
  return {
    chat: () => copy(window.eval('getActiveConversation(0)')),
    collection: () => copy(window.eval('getChatCollection(0)')),
    editing: () => copy(window.eval('editingSceneCastMember')),
  };
}

const locks = (lengths) => lengths.map((length, n) => ({ id: `lock-${n}`, category: 'Object', text: 'x'.repeat(length), createdAt: 't' }));
const members = (sizes) => sizes.map(([name, notes], n) => ({ id: `npc-${n}`, name: 'n'.repeat(name), status: 'Present', notes: 'o'.repeat(notes) }));
const checkpoints = (count) => Array.from({ length: count }, (_, n) => ({ id: `cp-${n}`, name: `Checkpoint ${n + 1}`, createdAt: '2025-01-01T00:00:00.000Z', snapshot: {} }));
const texts = (selector) => Array.from(page.querySelectorAll(selector), (element) => element.textContent);

test('the three sections render closed with their fields, choices and empty texts', () => {
  openChat();
  const panel = page.querySelector('section.story-tools-panel');
  assert.equal(panel.getAttribute('aria-label'), 'Story tools');
  assert.deepEqual(Array.from(panel.querySelectorAll(':scope > details'), (section) => [section.id, section.open]),
    [['canonLocksPanel', false], ['sceneCastPanel', false], ['checkpointsPanel', false]]);
  assert.deepEqual(Array.from(page.querySelectorAll('summary'), (summary) => Array.from(summary.children, (span) => span.textContent)), [
    ['Canon Locks', 'Facts that must remain true'], ['Scene Cast', 'Who is active in this scene'],
    ['Checkpoints & Branches', 'Save and explore alternate routes'],
  ]);
  assert.deepEqual(texts('.story-tools-empty'), [
    'No locked facts yet. Add only facts that must remain true until the story changes them.',
    'No additional NPCs are active. Add only people relevant to this scene.',
    'No checkpoints yet. A checkpoint preserves this chat state without changing the current timeline.',
  ]);
  const fields = [
    ['canonLockCategory', { 'aria-label': 'Canon Lock category' }, 'Other'],
    ['canonLockText', { maxlength: '500', placeholder: 'Example: Mary knows {{user}} is a woman.' }, ''],
    ['sceneCastName', { maxlength: '100', placeholder: 'NPC name' }, ''],
    ['sceneCastStatus', { 'aria-label': 'Scene Cast status' }, 'Present'],
    ['sceneCastNotes', { maxlength: '500', placeholder: 'Optional role or current detail' }, ''],
  ];
  for (const [id, attributes, value] of fields) {
    const field = document.getElementById(id);
    for (const [name, expected] of Object.entries(attributes)) assert.equal(field.getAttribute(name), expected, `${id} ${name}`);
    assert.equal(field.value, value, id);
  }
  assert.deepEqual(Array.from(document.getElementById('canonLockCategory').options, (option) => option.value), CATEGORIES);
  assert.deepEqual(Array.from(document.getElementById('sceneCastStatus').options, (option) => option.text), STATUSES);
  assert.deepEqual(Array.from(page.querySelectorAll('button'), (button) => [button.textContent, button.dataset.chatAction]),
    [['Lock Fact', 'addCanonLock'], ['Add to Scene', 'addSceneCastMember'], ['Create Checkpoint', 'createStoryCheckpoint']]);
});

test('hostile names and ids stay text and reach the buttons unchanged', () => {
  openChat({
    canonLocks: [{ id: QUOTED_ID, category: 'Secret', text: HOSTILE, createdAt: 't' }],
    sceneCast: [{ id: QUOTED_ID, name: HOSTILE, status: 'Offscreen', notes: `"${HOSTILE}"` }],
    checkpoints: [{ id: QUOTED_ID, name: HOSTILE, createdAt: '2025-03-01T10:00:00.000Z', snapshot: { messages: MESSAGES } }],
  });
  assert.equal(page.querySelector('img'), null);
  assert.deepEqual(texts('.story-tools-item-text'), [HOSTILE, `"${HOSTILE}"`]);
  assert.deepEqual(texts('.story-tools-item-name'), [HOSTILE, HOSTILE]);
  assert.deepEqual(texts('.story-tools-badge'), ['Secret', 'Offscreen']);
  assert.deepEqual(Array.from(page.querySelectorAll('.story-tools-item button'), (button) => [button.dataset.chatAction, button.dataset.lockId || button.dataset.memberId || button.dataset.checkpointId]),
  [['removeCanonLock', QUOTED_ID], ['startSceneCastMemberEdit', QUOTED_ID], ['removeSceneCastMember', QUOTED_ID],
    ['restoreCheckpointAsBranch', QUOTED_ID], ['deleteStoryCheckpoint', QUOTED_ID]]);
  assert.equal(page.querySelector('[onclick]'), null);
});

test('the disabled mark reaches every field, selector and button, the edit form included', () => {
  const library = { canonLocks: locks([5]), sceneCast: members([[3, 0], [4, 2]]), checkpoints: checkpoints(1) };
  const editing = { conversationId: 'chat-a', memberId: 'npc-1' };
  for (const [mark, expected] of [[' disabled', true], ['', false]]) {
    openChat(library, { editing, disabledMark: mark });
    const controls = Array.from(page.querySelectorAll('input, select, textarea, button'));
    assert.equal(controls.length, 18, 'three forms, the edit form and the buttons of four list entries');
    assert.deepEqual(controls.map((control) => control.disabled), controls.map(() => expected), JSON.stringify(mark));
  }
});

test('only the member in edit in this chat shows the edit form, holding its values', () => {
  const sceneCast = [{ id: 'npc-1', name: 'Mara', status: 'Present', notes: '' }, { id: 'npc-2', name: HOSTILE, status: 'Expected', notes: 'At the "docks"' }];
  const cases = [
    ['this chat and member', { conversationId: 'chat-a', memberId: 'npc-2' }, true],
    ['the same member id in another chat', { conversationId: 'chat-b', memberId: 'npc-2' }, false],
    ['no edit', null, false],
  ];
  for (const [name, editing, shown] of cases) {
    openChat({ sceneCast }, { editing });
    assert.equal(Boolean(document.getElementById('sceneCastEditName')), shown, name);
    assert.equal(page.querySelectorAll('.story-tools-item').length, 2, name);
  }
  openChat({ sceneCast }, { editing: cases[0][1] });
  const form = page.querySelector('.story-tools-item-editing');
  assert.deepEqual(texts('.story-tools-item-editing .story-tools-item-header > *'), ['Editing Scene Cast Entry', 'Expected']);
  const [nameField, statusField, notesField] = ['sceneCastEditName', 'sceneCastEditStatus', 'sceneCastEditNotes'].map((id) => form.querySelector('#' + id));
  assert.deepEqual([nameField.value, statusField.value, notesField.value], [HOSTILE, 'Expected', 'At the "docks"']);
  assert.deepEqual([nameField, statusField, notesField].map((field) => [field.getAttribute('maxlength'), field.getAttribute('aria-label')]),
    [['100', 'Scene Cast NPC name'], [null, 'Scene Cast status'], ['500', 'Scene Cast note']]);
  assert.deepEqual(Array.from(form.querySelectorAll('button'), (button) => [button.textContent, button.dataset.chatAction, button.dataset.memberId]),
    [['Save', 'saveSceneCastMemberEdit', 'npc-2'], ['Cancel', 'cancelSceneCastMemberEdit', undefined]]);
  assert.deepEqual(texts('.story-tools-item:not(.story-tools-item-editing) button'), ['Edit', 'Remove']);
});

test('checkpoints list newest first with their message count and local creation time', () => {
  const createdAt = '2025-03-01T10:00:00.000Z';
  openChat({ checkpoints: [
    { id: 'cp-2', name: 'After the storm', createdAt, snapshot: { messages: MESSAGES } },
    { id: 'cp-1', name: 'Arrival', createdAt: 'yesterday', snapshot: { messages: MESSAGES.slice(0, 1) } },
  ] });
  assert.deepEqual(Array.from(page.querySelectorAll('#checkpointsPanel li'), (item) => [
    item.querySelector('.story-tools-item-name').textContent,
    Array.from(item.querySelectorAll('.story-tools-item-meta span'), (span) => span.textContent),
    Array.from(item.querySelectorAll('button'), (button) => button.textContent),
  ]), [
    ['After the storm', ['3 messages', new Date(createdAt).toLocaleString()], ['Restore as Branch', 'Delete']],
    ['Arrival', ['1 messages', 'yesterday'], ['Restore as Branch', 'Delete']],
  ]);
});

test('the sidebar folds and opens in place, without a render', () => {
  openChat();
  page.innerHTML = '<div id="chatMainGrid"><aside id="chatStorySidebar"></aside></div>';
  for (const collapsed of [true, false]) {
    window.toggleStoryToolsSidebar();
    assert.equal(window.eval('storyToolsSidebarCollapsed'), collapsed);
    assert.equal(document.getElementById('chatStorySidebar').classList.contains('is-collapsed'), collapsed);
    assert.equal(document.getElementById('chatMainGrid').classList.contains('is-story-tools-collapsed'), collapsed);
  }
  assert.equal(calls.showChat.length, 0);
});

const FULL_LOCKS_MESSAGE = 'Canon Locks are at their context limit. Remove or shorten an existing lock first.';
const FULL_CAST_MESSAGE = 'Scene Cast notes are at their context limit. Remove or shorten an existing entry first.';

test('a new Canon Lock is checked against the count and the total before it is kept', async () => {
  const cases = [
    ['an empty fact', [], '   ', 'Write the fact you want to lock first.'],
    ['the 40th lock', Array(39).fill(1), 'Fact', null],
    ['a 41st lock', Array(40).fill(1), 'Fact', 'This chat already has the maximum number of Canon Locks.'],
    ['a total of exactly 6000', Array(11).fill(500), 'y'.repeat(500), null],
    ['a total of 6001', [...Array(11).fill(500), 1], 'y'.repeat(500), FULL_LOCKS_MESSAGE],
  ];
  for (const [name, lengths, text, refusal] of cases) {
    const chat = openChat({ canonLocks: locks(lengths) }, { fill: { canonLockText: text, canonLockCategory: 'World Rule' } });
    await window.addCanonLock(0);
    assert.deepEqual(calls.alerts, refusal ? [refusal] : [], name);
    assert.equal(chat.chat().canonLocks.length, lengths.length + (refusal ? 0 : 1), name);
    assert.deepEqual([calls.saves, calls.rerender], refusal ? [0, []] : [1, [0]], name);
    if (refusal) assert.equal(document.getElementById('canonLockText').value, text, `${name}: the typed fact stays`);
  }
  const chat = openChat({}, { fill: { canonLockText: '  Mary is left-handed.  ', canonLockCategory: 'Secret' } });
  await window.addCanonLock(0);
  const [lock] = chat.chat().canonLocks;
  assert.match(lock.id, /^canon-[0-9a-z]+-[0-9a-z]{1,8}$/);
  assert.match(lock.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual([lock.category, lock.text], ['Secret', 'Mary is left-handed.']);
});

test('a Canon Lock is removed by its id without a question', async () => {
  const chat = openChat({ canonLocks: locks([1, 2, 3]) });
  await window.removeCanonLock(0, 'lock-1');
  assert.deepEqual(chat.chat().canonLocks.map((lock) => lock.id), ['lock-0', 'lock-2']);
  assert.deepEqual([calls.confirms.length, calls.saves, calls.rerender], [0, 1, [0]]);
});

test('a new Scene Cast member is checked against the count and the total of names and notes', async () => {
  const cases = [
    ['no name', [], ['  ', 'notes'], 'Give the scene cast member a name first.'],
    ['the 24th member', Array(23).fill([1, 0]), ['Mara', ''], null],
    ['a 25th member', Array(24).fill([1, 0]), ['Mara', ''], 'This chat already has the maximum number of Scene Cast members.'],
    ['a total of exactly 5000', Array(9).fill([100, 400]), ['n'.repeat(50), 'o'.repeat(450)], null],
    ['a total of 5001', Array(9).fill([100, 400]), ['n'.repeat(51), 'o'.repeat(450)], FULL_CAST_MESSAGE],
  ];
  for (const [name, sizes, [memberName, notes], refusal] of cases) {
    const chat = openChat({ sceneCast: members(sizes) }, { fill: { sceneCastName: memberName, sceneCastNotes: notes } });
    await window.addSceneCastMember(0);
    assert.deepEqual(calls.alerts, refusal ? [refusal] : [], name);
    assert.equal(chat.chat().sceneCast.length, sizes.length + (refusal ? 0 : 1), name);
    assert.equal(calls.saves, refusal ? 0 : 1, name);
  }
  const chat = openChat({}, { fill: { sceneCastName: ' Mara ', sceneCastStatus: 'Offscreen', sceneCastNotes: ' At the docks. ' } });
  await window.addSceneCastMember(0);
  const [member] = chat.chat().sceneCast;
  assert.match(member.id, /^npc-[0-9a-z]+-[0-9a-z]{1,8}$/);
  assert.deepEqual([member.name, member.status, member.notes], ['Mara', 'Offscreen', 'At the docks.']);
});

test('editing a Scene Cast member checks the total without its old name and notes', async () => {
  // Ten members of 100 + 400 characters: the chat is at its total of 5000.
  const full = members(Array(10).fill([100, 400]));
  const editing = { conversationId: 'chat-a', memberId: 'npc-3' };
  const cases = [
    ['a shorter entry at the total', ['Mara', 'o'.repeat(10)], null],
    ['the same size at the total', ['n'.repeat(100), 'o'.repeat(400)], null],
    ['one character more', ['n'.repeat(101), 'o'.repeat(400)], 'Scene Cast notes are at their context limit. Remove or shorten another entry first.'],
    ['no name', ['  ', 'notes'], 'Give the scene cast member a name first.'],
  ];
  for (const [name, [memberName, notes], refusal] of cases) {
    const chat = openChat({ sceneCast: full }, { editing, fill: { sceneCastEditName: memberName, sceneCastEditStatus: 'Background', sceneCastEditNotes: notes } });
    await window.saveSceneCastMemberEdit(0, 'npc-3');
    assert.deepEqual(calls.alerts, refusal ? [refusal] : [], name);
    const saved = chat.chat().sceneCast;
    assert.deepEqual(saved.map((member) => member.id), full.map((member) => member.id), `${name}: the member keeps its place`);
    assert.deepEqual([saved[3].name, saved[3].status], refusal ? [full[3].name, 'Present'] : [memberName, 'Background'], name);
    assert.deepEqual(chat.editing(), refusal ? editing : null, `${name}: the form closes only on success`);
    assert.deepEqual([calls.saves, calls.rerender], refusal ? [0, []] : [1, [0]], name);
  }
});

test('opening, cancelling and losing the edit form', async () => {
  const sceneCast = members([[4, 0], [5, 0]]);
  let chat = openChat({ sceneCast });
  window.startSceneCastMemberEdit(0, 'npc-9');
  assert.deepEqual([chat.editing(), calls.showChat], [null, []], 'an unknown member opens nothing');

  window.startSceneCastMemberEdit(0, 'npc-1');
  assert.deepEqual([chat.editing(), calls.showChat], [{ conversationId: 'chat-a', memberId: 'npc-1' }, [0]]);
  await tick();
  assert.equal(document.activeElement.id, 'sceneCastEditName');

  window.cancelSceneCastMemberEdit(0);
  assert.deepEqual([chat.editing(), calls.showChat, calls.saves], [null, [0, 0], 0]);

  const editing = { conversationId: 'chat-a', memberId: 'npc-1' };
  chat = openChat({ sceneCast: sceneCast.slice(0, 1) }, { editing });
  document.getElementById('page').insertAdjacentHTML('beforeend', '<input id="sceneCastEditName" value="Late">');
  await window.saveSceneCastMemberEdit(0, 'npc-1');
  assert.deepEqual([chat.editing(), calls.showChat, calls.saves, calls.alerts], [null, [0], 0, []], 'a member that is gone closes the form');

  for (const [removed, stillEditing] of [['npc-0', editing], ['npc-1', null]]) {
    chat = openChat({ sceneCast }, { editing });
    await window.removeSceneCastMember(0, removed);
    assert.deepEqual(chat.chat().sceneCast.map((member) => member.id), sceneCast.map((member) => member.id).filter((id) => id !== removed));
    assert.deepEqual([chat.editing(), calls.saves, calls.rerender], [stillEditing, 1, [0]], removed);
  }
});

test('a checkpoint is named, put first and holds the chat as it is now', async () => {
  const cases = [
    ['the proposed name', (proposed) => proposed, 'Checkpoint 3'],
    ['a blank name falls back to the proposed one', '   ', 'Checkpoint 3'],
    ['a long name is cut to 120', ' ' + 'c'.repeat(130), 'c'.repeat(120)],
  ];
  for (const [name, answer, expectedName] of cases) {
    const chat = openChat({ checkpoints: checkpoints(2), storyNote: 'Slow', personaId: 'persona-1' }, { prompt: answer });
    await window.createStoryCheckpoint(0);
    assert.deepEqual(calls.prompts, [['Name this checkpoint:', 'Checkpoint 3']], name);
    const saved = chat.chat();
    assert.deepEqual(saved.checkpoints.map((checkpoint) => checkpoint.name), [expectedName, 'Checkpoint 1', 'Checkpoint 2'], name);
    const { snapshot } = saved.checkpoints[0];
    assert.deepEqual([snapshot.messages, snapshot.storyNote, snapshot.personaId], [MESSAGES, 'Slow', 'persona-1'], name);
    assert.deepEqual([saved.messages, calls.saves, calls.rerender], [MESSAGES, 1, [0]], name);
  }
  const chat = openChat({ checkpoints: checkpoints(30) }, { prompt: 'One more' });
  await window.createStoryCheckpoint(0);
  assert.deepEqual(calls.prompts, [['Name this checkpoint:', 'Checkpoint 31']]);
  assert.deepEqual(calls.alerts, ['This chat already has the maximum number of checkpoints.']);
  assert.deepEqual([chat.chat().checkpoints.length, calls.saves], [30, 0]);

  openChat({}, { prompt: null });
  await window.createStoryCheckpoint(0);
  assert.equal(calls.saves, 0, 'cancelling the name stops');
});

test('a checkpoint is deleted after its confirmation', async () => {
  const cases = [['confirmed', true, ['cp-0', 'cp-2']], ['cancelled', false, ['cp-0', 'cp-1', 'cp-2']]];
  for (const [name, confirm, remaining] of cases) {
    const list = checkpoints(3);
    list[1].name = 'The "vow"';
    const chat = openChat({ checkpoints: list }, { confirm });
    await window.deleteStoryCheckpoint(0, 'cp-1');
    assert.deepEqual(calls.confirms, ['Delete checkpoint "The "vow""?'], name);
    assert.deepEqual(chat.chat().checkpoints.map((checkpoint) => checkpoint.id), remaining, name);
    assert.equal(calls.saves, confirm ? 1 : 0, name);
  }
  openChat({ checkpoints: checkpoints(1) });
  await window.deleteStoryCheckpoint(0, 'cp-9');
  assert.deepEqual([calls.confirms, calls.saves], [[], 0], 'an unknown checkpoint asks nothing');
});

test('restoring a checkpoint makes an active branch chat from its snapshot', async () => {
  const snapshot = {
    messages: MESSAGES.slice(0, 2), modelId: 'wild', reasoningEnabled: true, personaId: 'persona-1', scenarioId: '', lustScale: 'high',
    storyNoteEnabled: true, storyNote: 'Slow', pinnedMemories: 'Tea', memoryLog: 'They met.', lastMemoryLogUpdateAtMessageCount: 9,
    canonLocks: locks([4]), sceneCast: members([[4, 0]]),
  };
  const checkpoint = { id: 'cp-1', name: 'Arrival', createdAt: 't', snapshot };
  const chat = openChat({ checkpoints: [checkpoint] }, { prompt: (proposed) => proposed });
  await window.restoreCheckpointAsBranch(0, 'cp-1');
  assert.deepEqual(calls.prompts, [['Name the new branch:', 'Branch \u2014 Arrival']]);
  const collection = chat.collection();
  const [source, branch] = collection.conversations;
  assert.equal(collection.activeChatId, branch.id);
  assert.match(branch.id, /^chat-[0-9a-z]+-[0-9a-z]{1,7}$/);
  assert.deepEqual({ ...branch, id: 'new' }, {
    id: 'new', title: 'Branch \u2014 Arrival', ...snapshot, lastMemoryLogUpdateAtMessageCount: 2, checkpoints: [],
    branchOf: { sourceChatId: 'chat-a', sourceCheckpointId: 'cp-1', sourceCheckpointName: 'Arrival' },
  });
  assert.deepEqual([source.id, source.messages, source.checkpoints.length], ['chat-a', MESSAGES, 1]);
  assert.deepEqual([window.eval('characters[0].totalChats'), calls.rerender], [2, [0]]);
  assert.equal(calls.saves, 2, 'the usage count and the chats are both saved');

  const orphan = openChat({ checkpoints: [checkpoint] }, { prompt: 'Alone' });
  window.eval('personas = []');
  await window.restoreCheckpointAsBranch(0, 'cp-1');
  assert.deepEqual([orphan.chat().title, orphan.chat().personaId], ['Alone', ''], 'a deleted persona leaves the branch without one');
});

test('a branch title the user types is cut to 120, the proposed one is kept whole', async () => {
  const longName = 'c'.repeat(120);
  const proposed = 'Branch \u2014 ' + longName;
  const cases = [
    ['the proposed title accepted', (title) => title, proposed.slice(0, 120)],
    ['the title cleared', '  ', proposed],
    ['a typed title of 130', 'd'.repeat(130), 'd'.repeat(120)],
    ['an emoji across the limit is left out whole', 'd'.repeat(119) + '\u{1F600}', 'd'.repeat(119)],
  ];
  for (const [name, answer, expected] of cases) {
    const chat = openChat({ checkpoints: [{ id: 'cp-1', name: longName, createdAt: 't', snapshot: {} }] }, { prompt: answer });
    await window.restoreCheckpointAsBranch(0, 'cp-1');
    assert.equal(chat.chat().title, expected, name);
  }
  const chat = openChat({ checkpoints: checkpoints(1) }, { prompt: null });
  await window.restoreCheckpointAsBranch(0, 'cp-0');
  assert.deepEqual([chat.collection().conversations.length, calls.saves], [1, 0], 'cancelling makes no branch');
});

test('a generating chat refuses the story tool actions silently', async () => {
  const fill = { canonLockText: 'Fact', sceneCastName: 'Mara' };
  const editing = { conversationId: 'chat-a', memberId: 'npc-0' };
  const actions = [
    ['addCanonLock'], ['addSceneCastMember'], ['startSceneCastMemberEdit', 'npc-0'], ['saveSceneCastMemberEdit', 'npc-0'],
    ['createStoryCheckpoint'],
  ];
  for (const [action, id] of actions) {
    const chat = openChat({ sceneCast: members([[4, 0]]) }, { generating: true, editing, fill, prompt: 'Name' });
    const before = chat.chat();
    await window[action](0, id);
    await tick();
    assert.deepEqual([calls.alerts, calls.prompts, calls.saves, calls.showChat, calls.rerender], [[], [], 0, [], []], action);
    assert.deepEqual([chat.chat(), chat.editing()], [before, editing], action);
  }
});

test('after a failed save the change stays in memory and the page is not rendered again', async () => {
  const logged = [];
  window.console.error = (message) => logged.push(message);
  const actions = [
    ['addCanonLock', [], (chat) => chat.canonLocks.length, 1],
    ['removeCanonLock', ['lock-0'], (chat) => chat.canonLocks.length, 0],
    ['createStoryCheckpoint', [], (chat) => chat.checkpoints.length, 1],
  ];
  for (const [action, args, measure, expected] of actions) {
    const chat = openChat({ canonLocks: action === 'removeCanonLock' ? locks([3]) : [] },
      { saveFails: true, fill: { canonLockText: 'Fact' }, prompt: 'Name' });
    await window[action](0, ...args);
    assert.equal(measure(chat.chat()), expected, action);
    assert.deepEqual([calls.saves, calls.rerender, calls.showChat, calls.alerts], [1, [], [], []], action);
  }
  assert.equal(logged.length, actions.length, 'the save queue logs each failure');
});
