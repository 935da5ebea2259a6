// The Story Tools sections of the chat page: their markup, the limits of Canon Locks and the
// Scene Cast, checkpoints and branches, against a bridge that records every save.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { recordRedraws } from './support/redraws.js';
import { copy, settle, until } from './support/waits.js';


const HOSTILE = '<img src=x onerror=alert(1)>';
const QUOTED_ID = `id"with'quotes`;
const MESSAGES = [
  { role: 'character', text: 'Hello there.' },
  { role: 'user', text: 'Hi!' },
  { role: 'character', text: 'Tea?' },
];
const CATEGORIES = ['Identity', 'Relationship', 'Location', 'Object', 'Injury', 'Secret', 'Promise', 'World Rule', 'Other'];
const STATUSES = ['Present', 'Offscreen', 'Background', 'Expected'];
// Opening and leaving the chat page hands the AI runtime between Chat and Image Studio.
const AI_SURFACE_STOPS = ['stop_image_studio_runtime', 'stop_local_chat_model'];

// A page whose library holds one character with one chat (the given fields over a plain
// chat). The page area shows the chat page, or with `sectionsOnly` just the story tool
// sections built with `disabledMark`, so their markup can be read alone. Then the fields in
// `fill` are typed in, and from there on the dialogs, saves and redraws are recorded.
async function openChat(fields = {}, options = {}) {
  const bridge = fakeBridge({
    ...Object.fromEntries(AI_SURFACE_STOPS.map((command) => [command, null])),
    save_app_data: () => {
      if (options.saveFails) throw 'disk full';
      return null;
    },
  });
  const calls = { get saves() { return bridge.saves.length; }, alerts: [], prompts: [], confirms: [] };
  const promptAnswer = options.prompt === undefined ? null : options.prompt;
  const confirmAnswer = options.confirm !== false;
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.alert = (message) => calls.alerts.push(message);
      window.prompt = (message, proposed) => {
        calls.prompts.push([message, proposed]);
        return typeof promptAnswer === 'function' ? promptAnswer(proposed) : promptAnswer;
      };
      window.confirm = (message) => {
        calls.confirms.push(message);
        return confirmAnswer;
      };
    },
  });
  const conversation = { id: 'chat-a', title: 'Harbour', messages: MESSAGES, lastMemoryLogUpdateAtMessageCount: 3, ...fields };
  page.setCharacters([{ name: 'Ava', totalChats: 1 }]);
  page.setPersonas([{ id: 'persona-1', name: 'Rin' }]);
  page.setScenarios([]);
  page.setChats([{ activeChatId: 'chat-a', conversations: [copy(conversation)] }]);
  page.setEditingSceneCastMember(options.editing ? copy(options.editing) : null);
  if (options.generating) page.generatingConversationIds.add('chat-a');
  page.openDesktopStorageSaveQueue();

  const area = page.document.getElementById('page');
  if (options.sectionsOnly) {
    const active = page.getActiveConversation(0);
    area.innerHTML = page.buildStoryToolsMarkup(0, active, page.getConversationCanonLocks(active),
      page.getConversationSceneCast(active), page.normalizeCheckpoints(active.checkpoints), options.disabledMark || '');
  } else {
    page.showChat(0);
  }
  for (const [id, value] of Object.entries(options.fill || {})) page.document.getElementById(id).value = value;
  return {
    page,
    document: page.document,
    area,
    calls,
    redraws: recordRedraws(page),
    texts: (selector) => Array.from(area.querySelectorAll(selector), (element) => element.textContent),
    chat: () => copy(page.getActiveConversation(0)),
    collection: () => copy(page.getChatCollection(0)),
    editing: () => copy(page.editingSceneCastMember),
  };
}

const locks = (lengths) => lengths.map((length, n) => ({ id: `lock-${n}`, category: 'Object', text: 'x'.repeat(length), createdAt: 't' }));
const members = (sizes) => sizes.map(([name, notes], n) => ({ id: `npc-${n}`, name: 'n'.repeat(name), status: 'Present', notes: 'o'.repeat(notes) }));
const checkpoints = (count) => Array.from({ length: count }, (_, n) => ({ id: `cp-${n}`, name: `Checkpoint ${n + 1}`, createdAt: '2025-01-01T00:00:00.000Z', snapshot: {} }));

test('the three sections render closed with their fields, choices and empty texts', async () => {
  const { area, document, texts } = await openChat({}, { sectionsOnly: true });
  const panel = area.querySelector('section.story-tools-panel');
  assert.equal(panel.getAttribute('aria-label'), 'Story tools');
  assert.deepEqual(Array.from(panel.querySelectorAll(':scope > details'), (section) => [section.id, section.open]),
    [['canonLocksPanel', false], ['sceneCastPanel', false], ['checkpointsPanel', false]]);
  assert.deepEqual(Array.from(area.querySelectorAll('summary'), (summary) => Array.from(summary.children, (span) => span.textContent)), [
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
  assert.deepEqual(Array.from(area.querySelectorAll('button'), (button) => [button.textContent, button.dataset.chatAction]),
    [['Lock Fact', 'addCanonLock'], ['Add to Scene', 'addSceneCastMember'], ['Create Checkpoint', 'createStoryCheckpoint']]);
});

test('hostile names and ids stay text and reach the buttons unchanged', async () => {
  const { area, texts } = await openChat({
    canonLocks: [{ id: QUOTED_ID, category: 'Secret', text: HOSTILE, createdAt: 't' }],
    sceneCast: [{ id: QUOTED_ID, name: HOSTILE, status: 'Offscreen', notes: `"${HOSTILE}"` }],
    checkpoints: [{ id: QUOTED_ID, name: HOSTILE, createdAt: '2025-03-01T10:00:00.000Z', snapshot: { messages: MESSAGES } }],
  }, { sectionsOnly: true });
  assert.equal(area.querySelector('img'), null);
  assert.deepEqual(texts('.story-tools-item-text'), [HOSTILE, `"${HOSTILE}"`]);
  assert.deepEqual(texts('.story-tools-item-name'), [HOSTILE, HOSTILE]);
  assert.deepEqual(texts('.story-tools-badge'), ['Secret', 'Offscreen']);
  assert.deepEqual(Array.from(area.querySelectorAll('.story-tools-item button'), (button) => [button.dataset.chatAction, button.dataset.lockId || button.dataset.memberId || button.dataset.checkpointId]),
  [['removeCanonLock', QUOTED_ID], ['startSceneCastMemberEdit', QUOTED_ID], ['removeSceneCastMember', QUOTED_ID],
    ['restoreCheckpointAsBranch', QUOTED_ID], ['deleteStoryCheckpoint', QUOTED_ID]]);
  assert.equal(area.querySelector('[onclick]'), null);
});

test('the disabled mark reaches every field, selector and button, the edit form included', async () => {
  const library = { canonLocks: locks([5]), sceneCast: members([[3, 0], [4, 2]]), checkpoints: checkpoints(1) };
  const editing = { conversationId: 'chat-a', memberId: 'npc-1' };
  for (const [mark, expected] of [[' disabled', true], ['', false]]) {
    const { area } = await openChat(library, { editing, sectionsOnly: true, disabledMark: mark });
    const controls = Array.from(area.querySelectorAll('input, select, textarea, button'));
    assert.equal(controls.length, 18, 'three forms, the edit form and the buttons of four list entries');
    assert.deepEqual(controls.map((control) => control.disabled), controls.map(() => expected), JSON.stringify(mark));
  }
});

test('only the member in edit in this chat shows the edit form, holding its values', async () => {
  const sceneCast = [{ id: 'npc-1', name: 'Mara', status: 'Present', notes: '' }, { id: 'npc-2', name: HOSTILE, status: 'Expected', notes: 'At the "docks"' }];
  const cases = [
    ['this chat and member', { conversationId: 'chat-a', memberId: 'npc-2' }, true],
    ['the same member id in another chat', { conversationId: 'chat-b', memberId: 'npc-2' }, false],
    ['no edit', null, false],
  ];
  for (const [name, editing, shown] of cases) {
    const { area, document } = await openChat({ sceneCast }, { editing, sectionsOnly: true });
    assert.equal(Boolean(document.getElementById('sceneCastEditName')), shown, name);
    assert.equal(area.querySelectorAll('.story-tools-item').length, 2, name);
  }
  const { area, texts } = await openChat({ sceneCast }, { editing: cases[0][1], sectionsOnly: true });
  const form = area.querySelector('.story-tools-item-editing');
  assert.deepEqual(texts('.story-tools-item-editing .story-tools-item-header > *'), ['Editing Scene Cast Entry', 'Expected']);
  const [nameField, statusField, notesField] = ['sceneCastEditName', 'sceneCastEditStatus', 'sceneCastEditNotes'].map((id) => form.querySelector('#' + id));
  assert.deepEqual([nameField.value, statusField.value, notesField.value], [HOSTILE, 'Expected', 'At the "docks"']);
  assert.deepEqual([nameField, statusField, notesField].map((field) => [field.getAttribute('maxlength'), field.getAttribute('aria-label')]),
    [['100', 'Scene Cast NPC name'], [null, 'Scene Cast status'], ['500', 'Scene Cast note']]);
  assert.deepEqual(Array.from(form.querySelectorAll('button'), (button) => [button.textContent, button.dataset.chatAction, button.dataset.memberId]),
    [['Save', 'saveSceneCastMemberEdit', 'npc-2'], ['Cancel', 'cancelSceneCastMemberEdit', undefined]]);
  assert.deepEqual(texts('.story-tools-item:not(.story-tools-item-editing) button'), ['Edit', 'Remove']);
});

test('checkpoints list newest first with their message count and local creation time', async () => {
  const createdAt = '2025-03-01T10:00:00.000Z';
  const { area } = await openChat({ checkpoints: [
    { id: 'cp-2', name: 'After the storm', createdAt, snapshot: { messages: MESSAGES } },
    { id: 'cp-1', name: 'Arrival', createdAt: 'yesterday', snapshot: { messages: MESSAGES.slice(0, 1) } },
  ] }, { sectionsOnly: true });
  assert.deepEqual(Array.from(area.querySelectorAll('#checkpointsPanel li'), (item) => [
    item.querySelector('.story-tools-item-name').textContent,
    Array.from(item.querySelectorAll('.story-tools-item-meta span'), (span) => span.textContent),
    Array.from(item.querySelectorAll('button'), (button) => button.textContent),
  ]), [
    ['After the storm', ['3 messages', new Date(createdAt).toLocaleString()], ['Restore as Branch', 'Delete']],
    ['Arrival', ['1 messages', 'yesterday'], ['Restore as Branch', 'Delete']],
  ]);
});

test('the sidebar folds and opens in place, without a render', async () => {
  const view = await openChat({}, { sectionsOnly: true });
  view.area.innerHTML = '<div id="chatMainGrid"><aside id="chatStorySidebar"></aside></div>';
  for (const collapsed of [true, false]) {
    view.page.toggleStoryToolsSidebar();
    assert.equal(view.page.storyToolsSidebarCollapsed, collapsed);
    assert.equal(view.document.getElementById('chatStorySidebar').classList.contains('is-collapsed'), collapsed);
    assert.equal(view.document.getElementById('chatMainGrid').classList.contains('is-story-tools-collapsed'), collapsed);
  }
  assert.equal(view.redraws().length, 1, 'only the stand-in sidebar the test put in place');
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
    const view = await openChat({ canonLocks: locks(lengths) }, { fill: { canonLockText: text, canonLockCategory: 'World Rule' } });
    await view.page.addCanonLock(0, 'chat-a');
    assert.deepEqual(view.calls.alerts, refusal ? [refusal] : [], name);
    assert.equal(view.chat().canonLocks.length, lengths.length + (refusal ? 0 : 1), name);
    assert.deepEqual([view.calls.saves, view.redraws()], refusal ? [0, []] : [1, [0]], name);
    if (refusal) assert.equal(view.document.getElementById('canonLockText').value, text, `${name}: the typed fact stays`);
  }
  const view = await openChat({}, { fill: { canonLockText: '  Mary is left-handed.  ', canonLockCategory: 'Secret' } });
  await view.page.addCanonLock(0, 'chat-a');
  const [lock] = view.chat().canonLocks;
  assert.match(lock.id, /^canon-[0-9a-z]+-[0-9a-z]{1,8}$/);
  assert.match(lock.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual([lock.category, lock.text], ['Secret', 'Mary is left-handed.']);
});

test('a Canon Lock is removed by its id without a question', async () => {
  const view = await openChat({ canonLocks: locks([1, 2, 3]) });
  await view.page.removeCanonLock(0, 'chat-a', 'lock-1');
  assert.deepEqual(view.chat().canonLocks.map((lock) => lock.id), ['lock-0', 'lock-2']);
  assert.deepEqual([view.calls.confirms.length, view.calls.saves, view.redraws()], [0, 1, [0]]);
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
    const view = await openChat({ sceneCast: members(sizes) }, { fill: { sceneCastName: memberName, sceneCastNotes: notes } });
    await view.page.addSceneCastMember(0, 'chat-a');
    assert.deepEqual(view.calls.alerts, refusal ? [refusal] : [], name);
    assert.equal(view.chat().sceneCast.length, sizes.length + (refusal ? 0 : 1), name);
    assert.equal(view.calls.saves, refusal ? 0 : 1, name);
  }
  const view = await openChat({}, { fill: { sceneCastName: ' Mara ', sceneCastStatus: 'Offscreen', sceneCastNotes: ' At the docks. ' } });
  await view.page.addSceneCastMember(0, 'chat-a');
  const [member] = view.chat().sceneCast;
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
    const view = await openChat({ sceneCast: full }, { editing, fill: { sceneCastEditName: memberName, sceneCastEditStatus: 'Background', sceneCastEditNotes: notes } });
    await view.page.saveSceneCastMemberEdit(0, 'chat-a', 'npc-3');
    assert.deepEqual(view.calls.alerts, refusal ? [refusal] : [], name);
    const saved = view.chat().sceneCast;
    assert.deepEqual(saved.map((member) => member.id), full.map((member) => member.id), `${name}: the member keeps its place`);
    assert.deepEqual([saved[3].name, saved[3].status], refusal ? [full[3].name, 'Present'] : [memberName, 'Background'], name);
    assert.deepEqual(view.editing(), refusal ? editing : null, `${name}: the form closes only on success`);
    assert.deepEqual([view.calls.saves, view.redraws()], refusal ? [0, []] : [1, [0]], name);
  }
});

test('opening, cancelling and losing the edit form', async () => {
  const sceneCast = members([[4, 0], [5, 0]]);
  let view = await openChat({ sceneCast });
  view.page.startSceneCastMemberEdit(0, 'chat-a', 'npc-9');
  assert.deepEqual([view.editing(), view.redraws()], [null, []], 'an unknown member opens nothing');

  view.page.startSceneCastMemberEdit(0, 'chat-a', 'npc-1');
  assert.deepEqual([view.editing(), view.redraws()], [{ conversationId: 'chat-a', memberId: 'npc-1' }, [0]]);
  // The form takes the focus once the page has drawn it, on a timer of its own.
  await until(() => view.document.activeElement.id === 'sceneCastEditName', 'the edit form\'s focus');
  assert.equal(view.document.activeElement.id, 'sceneCastEditName');

  view.page.cancelSceneCastMemberEdit(0, 'chat-a');
  assert.deepEqual([view.editing(), view.redraws(), view.calls.saves], [null, [0, 0], 0]);

  const editing = { conversationId: 'chat-a', memberId: 'npc-1' };
  view = await openChat({ sceneCast: sceneCast.slice(0, 1) }, { editing });
  // A field left over from the edit form of a member that is gone since.
  view.document.getElementById('sceneCastPanel').insertAdjacentHTML('beforeend', '<input id="sceneCastEditName" value="Late">');
  await view.page.saveSceneCastMemberEdit(0, 'chat-a', 'npc-1');
  assert.deepEqual([view.editing(), view.redraws(), view.calls.saves, view.calls.alerts], [null, [0], 0, []], 'a member that is gone closes the form');

  for (const [removed, stillEditing] of [['npc-0', editing], ['npc-1', null]]) {
    view = await openChat({ sceneCast }, { editing });
    await view.page.removeSceneCastMember(0, 'chat-a', removed);
    assert.deepEqual(view.chat().sceneCast.map((member) => member.id), sceneCast.map((member) => member.id).filter((id) => id !== removed));
    assert.deepEqual([view.editing(), view.calls.saves, view.redraws()], [stillEditing, 1, [0]], removed);
  }
});

test('a checkpoint is named, put first and holds the chat as it is now', async () => {
  const cases = [
    ['the proposed name', (proposed) => proposed, 'Checkpoint 3'],
    ['a blank name falls back to the proposed one', '   ', 'Checkpoint 3'],
    ['a long name is cut to 120', ' ' + 'c'.repeat(130), 'c'.repeat(120)],
  ];
  for (const [name, answer, expectedName] of cases) {
    const view = await openChat({ checkpoints: checkpoints(2), storyNote: 'Slow', personaId: 'persona-1' }, { prompt: answer });
    await view.page.createStoryCheckpoint(0, 'chat-a');
    assert.deepEqual(view.calls.prompts, [['Name this checkpoint:', 'Checkpoint 3']], name);
    const saved = view.chat();
    assert.deepEqual(saved.checkpoints.map((checkpoint) => checkpoint.name), [expectedName, 'Checkpoint 1', 'Checkpoint 2'], name);
    const { snapshot } = saved.checkpoints[0];
    assert.deepEqual([snapshot.messages, snapshot.storyNote, snapshot.personaId], [MESSAGES, 'Slow', 'persona-1'], name);
    assert.deepEqual([saved.messages, view.calls.saves, view.redraws()], [MESSAGES, 1, [0]], name);
  }
  const full = await openChat({ checkpoints: checkpoints(30) }, { prompt: 'One more' });
  await full.page.createStoryCheckpoint(0, 'chat-a');
  assert.deepEqual(full.calls.prompts, [['Name this checkpoint:', 'Checkpoint 31']]);
  assert.deepEqual(full.calls.alerts, ['This chat already has the maximum number of checkpoints.']);
  assert.deepEqual([full.chat().checkpoints.length, full.calls.saves], [30, 0]);

  const cancelled = await openChat({}, { prompt: null });
  await cancelled.page.createStoryCheckpoint(0, 'chat-a');
  assert.equal(cancelled.calls.saves, 0, 'cancelling the name stops');
});

test('a checkpoint is deleted after its confirmation', async () => {
  const cases = [['confirmed', true, ['cp-0', 'cp-2']], ['cancelled', false, ['cp-0', 'cp-1', 'cp-2']]];
  for (const [name, confirm, remaining] of cases) {
    const list = checkpoints(3);
    list[1].name = 'The "vow"';
    const view = await openChat({ checkpoints: list }, { confirm });
    await view.page.deleteStoryCheckpoint(0, 'chat-a', 'cp-1');
    assert.deepEqual(view.calls.confirms, ['Delete checkpoint "The "vow""?'], name);
    assert.deepEqual(view.chat().checkpoints.map((checkpoint) => checkpoint.id), remaining, name);
    assert.equal(view.calls.saves, confirm ? 1 : 0, name);
  }
  const view = await openChat({ checkpoints: checkpoints(1) });
  await view.page.deleteStoryCheckpoint(0, 'chat-a', 'cp-9');
  assert.deepEqual([view.calls.confirms, view.calls.saves], [[], 0], 'an unknown checkpoint asks nothing');
});

test('restoring a checkpoint makes an active branch chat from its snapshot', async () => {
  const snapshot = {
    messages: MESSAGES.slice(0, 2), modelId: 'wild', reasoningEnabled: true, personaId: 'persona-1', scenarioId: '', lustScale: 'high',
    storyNoteEnabled: true, storyNote: 'Slow', pinnedMemories: 'Tea', memoryLog: 'They met.', lastMemoryLogUpdateAtMessageCount: 9,
    canonLocks: locks([4]), sceneCast: members([[4, 0]]),
  };
  const checkpoint = { id: 'cp-1', name: 'Arrival', createdAt: 't', snapshot };
  const view = await openChat({ checkpoints: [checkpoint] }, { prompt: (proposed) => proposed });
  await view.page.restoreCheckpointAsBranch(0, 'chat-a', 'cp-1');
  assert.deepEqual(view.calls.prompts, [['Name the new branch:', 'Branch \u2014 Arrival']]);
  const collection = view.collection();
  const [source, branch] = collection.conversations;
  assert.equal(collection.activeChatId, branch.id);
  assert.match(branch.id, /^chat-[0-9a-z]+-[0-9a-z]{1,7}$/);
  assert.deepEqual({ ...branch, id: 'new' }, {
    id: 'new', title: 'Branch \u2014 Arrival', ...snapshot, lastMemoryLogUpdateAtMessageCount: 2, checkpoints: [],
    branchOf: { sourceChatId: 'chat-a', sourceCheckpointId: 'cp-1', sourceCheckpointName: 'Arrival' },
  });
  assert.deepEqual([source.id, source.messages, source.checkpoints.length], ['chat-a', MESSAGES, 1]);
  assert.deepEqual([view.page.characters[0].totalChats, view.redraws()], [2, [0]]);
  assert.equal(view.calls.saves, 2, 'the usage count and the chats are both saved');

  const orphan = await openChat({ checkpoints: [checkpoint] }, { prompt: 'Alone' });
  orphan.page.setPersonas([]);
  await orphan.page.restoreCheckpointAsBranch(0, 'chat-a', 'cp-1');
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
    const view = await openChat({ checkpoints: [{ id: 'cp-1', name: longName, createdAt: 't', snapshot: {} }] }, { prompt: answer });
    await view.page.restoreCheckpointAsBranch(0, 'chat-a', 'cp-1');
    assert.equal(view.chat().title, expected, name);
  }
  const view = await openChat({ checkpoints: checkpoints(1) }, { prompt: null });
  await view.page.restoreCheckpointAsBranch(0, 'chat-a', 'cp-0');
  assert.deepEqual([view.collection().conversations.length, view.calls.saves], [1, 0], 'cancelling makes no branch');
});

test('a generating chat refuses the story tool actions silently', async () => {
  const fill = { canonLockText: 'Fact', sceneCastName: 'Mara' };
  const editing = { conversationId: 'chat-a', memberId: 'npc-0' };
  const actions = [
    ['addCanonLock'], ['addSceneCastMember'], ['startSceneCastMemberEdit', 'npc-0'], ['saveSceneCastMemberEdit', 'npc-0'],
    ['createStoryCheckpoint'],
  ];
  for (const [action, id] of actions) {
    const view = await openChat({ sceneCast: members([[4, 0]]) }, { generating: true, editing, fill, prompt: 'Name' });
    const before = view.chat();
    await view.page[action](0, 'chat-a', id);
    await settle();
    assert.deepEqual([view.calls.alerts, view.calls.prompts, view.calls.saves, view.redraws()], [[], [], 0, []], action);
    assert.deepEqual([view.chat(), view.editing()], [before, editing], action);
  }
});

test('after a failed save the change stays in memory and the page is not rendered again', async (t) => {
  const logged = t.mock.method(console, 'error', () => {});
  const actions = [
    ['addCanonLock', [], (chat) => chat.canonLocks.length, 1],
    ['removeCanonLock', ['lock-0'], (chat) => chat.canonLocks.length, 0],
    ['createStoryCheckpoint', [], (chat) => chat.checkpoints.length, 1],
  ];
  for (const [action, args, measure, expected] of actions) {
    const view = await openChat({ canonLocks: action === 'removeCanonLock' ? locks([3]) : [] },
      { saveFails: true, fill: { canonLockText: 'Fact' }, prompt: 'Name' });
    await view.page[action](0, 'chat-a', ...args);
    assert.equal(measure(view.chat()), expected, action);
    assert.deepEqual([view.calls.saves, view.redraws(), view.calls.alerts], [1, [], []], action);
  }
  assert.equal(logged.mock.callCount(), actions.length, 'the save queue logs each failure');
});
