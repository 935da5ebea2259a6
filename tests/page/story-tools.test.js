// Canon Locks, Scene Cast and checkpoints as every conversation access rebuilds them, and
// the two reference blocks the prompt carries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
// The story-tool functions, read by name from the tables below.
import * as storyTools from '../../ui/desktop/scripts/library/story-tools.js';
import { setPersonas, setScenarios } from '../../ui/desktop/scripts/library/library-state.js';

// The only library state these functions read: which persona and scenario ids exist.
// It is set once here and never changed.
setPersonas([{ id: 'persona-1' }]);
setScenarios([{ id: 'scenario-1' }]);

const ISO_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;
const TEST_START = Date.now();

// Replaces what is made fresh on each call (new ids, a time stamp of this run) by fixed
// marks after checking its form, so a whole record can be compared at once.
function settled(value) {
  if (Array.isArray(value)) return value.map(settled);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, settled(inner)]));
  }
  if (typeof value !== 'string') return value;
  const madeId = /^(canon|npc|checkpoint)-[0-9a-z]+-[0-9a-z]{1,8}$/.exec(value);
  if (madeId) return `<new ${madeId[1]} id>`;
  return ISO_TIME.test(value) && Date.parse(value) >= TEST_START ? '<now>' : value;
}

const normalized = (name, ...args) => settled(storyTools[name](...args));
const locksOfLengths = (lengths) => lengths.map((length, n) => ({ id: `lock-${n}`, category: 'Object', text: 'x'.repeat(length), createdAt: 't' }));

const EMPTY_SNAPSHOT = {
  messages: [], modelId: 'casual', reasoningEnabled: false, personaId: '', scenarioId: '', lustScale: 'default',
  storyNoteEnabled: false, storyNote: '', pinnedMemories: '', memoryLog: '', lastMemoryLogUpdateAtMessageCount: 0,
  canonLocks: [], sceneCast: [],
};

test('story-tool ids carry their prefix, the creation time and up to eight random characters', () => {
  const cases = [['canon', 'canon'], ['npc', 'npc'], ['checkpoint', 'checkpoint'], ['', 'story'], [null, 'story']];
  for (const [prefix, expectedPrefix] of cases) {
    const before = Date.now();
    const id = storyTools.makeStoryToolId(prefix);
    const parts = /^([a-z]+)-([0-9a-z]+)-([0-9a-z]{1,8})$/.exec(id);
    assert.ok(parts, id);
    assert.equal(parts[1], expectedPrefix);
    const madeAt = parseInt(parts[2], 36);
    assert.ok(madeAt >= before && madeAt <= Date.now(), id);
  }
});

test('a stored Canon Lock is rebuilt from its four keys', () => {
  const cases = [
    ['a complete lock stays as it was',
      { id: 'canon-1', category: 'World Rule', text: 'Magic needs a spoken name.', createdAt: '2025-03-01T10:00:00.000Z', extra: 1 },
      { id: 'canon-1', category: 'World Rule', text: 'Magic needs a spoken name.', createdAt: '2025-03-01T10:00:00.000Z' }],
    ['a category in other letters becomes Other', { id: 'a', category: 'secret', text: 'x', createdAt: 't' },
      { id: 'a', category: 'Other', text: 'x', createdAt: 't' }],
    ['a known category with blanks around it is kept', { id: 'a', category: ' Secret ', text: 'x', createdAt: 't' },
      { id: 'a', category: 'Secret', text: 'x', createdAt: 't' }],
    ['text is trimmed; a phone id of another form stays', { id: 'phone:7', text: '  Mary is left-handed.\n', createdAt: 't' },
      { id: 'phone:7', category: 'Other', text: 'Mary is left-handed.', createdAt: 't' }],
    ['text over 500 is cut to its first 500 after trimming', { id: 'a', text: '  ' + 'a'.repeat(450) + 'b'.repeat(150), createdAt: 't' },
      { id: 'a', category: 'Other', text: 'a'.repeat(450) + 'b'.repeat(50), createdAt: 't' }],
    ['the cut never splits an emoji', { id: 'a', text: 'a'.repeat(499) + '😀', createdAt: 't' },
      { id: 'a', category: 'Other', text: 'a'.repeat(499), createdAt: 't' }],
    ['numbers are read as text, a zero id is replaced', { id: 0, category: 7, text: 42, createdAt: 0 },
      { id: '<new canon id>', category: 'Other', text: '42', createdAt: '<now>' }],
    ['null counts as an empty lock', null, { id: '<new canon id>', category: 'Other', text: '', createdAt: '<now>' }],
    ['a list counts as an empty lock', ['Identity', 'x'], { id: '<new canon id>', category: 'Other', text: '', createdAt: '<now>' }],
  ];
  for (const [name, stored, expected] of cases) {
    assert.deepEqual(normalized('normalizeCanonLock', stored), expected, name);
  }
});

test('the Canon Lock list keeps usable locks within 40 locks and 6000 characters', () => {
  const texts = (locks) => locks.map((lock) => lock.text.length);
  const cases = [
    ['not a list', { 0: { text: 'x' } }, []],
    ['a lock that would pass the total is left out whole; shorter ones after it still fit',
      locksOfLengths([...Array(11).fill(500), 499, 2, 1]), [...Array(11).fill(500), 499, 1]],
    ['the first 40 of 45 stay', locksOfLengths(Array(45).fill(1)), Array(40).fill(1)],
    ['empty and unreadable entries are dropped and do not count towards 40',
      [{ text: '   ' }, null, 'text', ...locksOfLengths(Array(41).fill(2))], Array(40).fill(2)],
    ['the limit applies after each text is cut to 500', locksOfLengths(Array(13).fill(600)), Array(12).fill(500)],
  ];
  for (const [name, stored, expectedLengths] of cases) {
    assert.deepEqual(texts(storyTools.normalizeCanonLocks(stored)), expectedLengths, name);
  }
});

test('a stored Scene Cast member is rebuilt from its four keys', () => {
  const cases = [
    ['a complete member stays', { id: 'npc-1', name: 'Mara', status: 'Offscreen', notes: 'At the docks.', mood: 'tense' },
      { id: 'npc-1', name: 'Mara', status: 'Offscreen', notes: 'At the docks.' }],
    ['a status in other letters becomes Present', { id: 'n', name: 'Mara', status: 'offscreen' },
      { id: 'n', name: 'Mara', status: 'Present', notes: '' }],
    ['name and notes are trimmed and cut', { name: ' ' + 'n'.repeat(120), status: 'Expected', notes: 'o'.repeat(520) + ' ' },
      { id: '<new npc id>', name: 'n'.repeat(100), status: 'Expected', notes: 'o'.repeat(500) }],
    ['a missing member', undefined, { id: '<new npc id>', name: '', status: 'Present', notes: '' }],
  ];
  for (const [name, stored, expected] of cases) {
    assert.deepEqual(normalized('normalizeSceneCastMember', stored), expected, name);
  }
});

test('the Scene Cast keeps named members within 24 members and 5000 characters of names and notes', () => {
  const member = (nameLength, notesLength) => ({ name: 'n'.repeat(nameLength), notes: 'o'.repeat(notesLength) });
  const sizes = (cast) => cast.map((entry) => [entry.name.length, entry.notes.length]);
  const cases = [
    ['a member without a name is dropped', [member(0, 10), member(4, 0)], [[4, 0]]],
    ['names and notes count together; a later, smaller member still fits up to exactly 5000',
      [...Array(9).fill(member(100, 450)), member(100, 0), member(40, 10), member(1, 0)],
      [...Array(9).fill([100, 450]), [40, 10]]],
    ['the first 24 of 30 stay', Array(30).fill(member(1, 1)), Array(24).fill([1, 1])],
    ['not a list', 'Mara', []],
  ];
  for (const [name, stored, expected] of cases) {
    assert.deepEqual(sizes(storyTools.normalizeSceneCast(stored)), expected, name);
  }
});

test('a checkpoint snapshot is a repaired deep copy of a conversation or a stored snapshot', () => {
  const full = {
    id: 'chat-1', title: 'Harbour', messages: [{ role: 'user', text: 'Hi' }, { role: 'character', text: 'Hello', personaConsistencyWarnings: [] }],
    modelId: 'WILD', reasoningEnabled: 'on', personaId: 'persona-1', scenarioId: 'scenario-1', lustScale: 'High',
    storyNoteEnabled: 1, storyNote: ' Keep it slow. ', pinnedMemories: 'Likes tea', memoryLog: 'They met.',
    lastMemoryLogUpdateAtMessageCount: 50, checkpoints: [{ name: 'x' }], branchOf: { sourceChatId: 'c' },
    canonLocks: [{ id: 'l', category: 'Injury', text: 'Broken arm', createdAt: 't' }, { text: '' }],
    sceneCast: [{ id: 'm', name: 'Mara', status: 'Background', notes: '' }],
  };
  const cases = [
    ['title, checkpoints and branch origin are left out; the memory mark has no upper bound', full, {
      messages: full.messages, modelId: 'wild', reasoningEnabled: true, personaId: 'persona-1', scenarioId: 'scenario-1',
      lustScale: 'high', storyNoteEnabled: true, storyNote: ' Keep it slow. ', pinnedMemories: 'Likes tea', memoryLog: 'They met.',
      lastMemoryLogUpdateAtMessageCount: 50, canonLocks: [full.canonLocks[0]], sceneCast: full.sceneCast,
    }],
    ['a deleted persona or scenario reads as none; the old enhanced style turns reasoning on',
      { personaId: 'persona-gone', scenarioId: 'scenario-gone', modelId: 'enhanced', lastMemoryLogUpdateAtMessageCount: 12.7 },
      { ...EMPTY_SNAPSHOT, modelId: 'casual', reasoningEnabled: true, lastMemoryLogUpdateAtMessageCount: 12 }],
    ['messages that are not a list give none', { messages: { 0: 'Hi' }, lastMemoryLogUpdateAtMessageCount: -3 }, EMPTY_SNAPSHOT],
    ['numeric text is read as a number', { lastMemoryLogUpdateAtMessageCount: '5' }, { ...EMPTY_SNAPSHOT, lastMemoryLogUpdateAtMessageCount: 5 }],
    ['a missing source', undefined, EMPTY_SNAPSHOT],
  ];
  for (const [name, source, expected] of cases) {
    assert.deepEqual(normalized('makeCheckpointSnapshot', source), expected, name);
  }
});

test('a snapshot shares nothing with the conversation it was taken from', () => {
  const conversation = { messages: [{ role: 'user', text: 'Before' }] };
  const snapshot = storyTools.makeCheckpointSnapshot(conversation);
  conversation.messages[0].text = 'After';
  conversation.messages.push({ role: 'user', text: 'Later' });
  assert.deepEqual(snapshot.messages, [{ role: 'user', text: 'Before' }]);
});

test('stored checkpoints are rebuilt, at most 30, newest first as stored', () => {
  const cases = [
    ['an empty name becomes Checkpoint', [{ id: 'cp-1', name: '', createdAt: 't', snapshot: {} }],
      [{ id: 'cp-1', name: 'Checkpoint', createdAt: 't', snapshot: EMPTY_SNAPSHOT }]],
    ['a name of blanks becomes Checkpoint; a long name is cut to 120',
      [{ id: 'a', name: '   ', createdAt: 't' }, { id: 'b', name: ' ' + 'c'.repeat(130), createdAt: 't', snapshot: 'broken' }],
      [{ id: 'a', name: 'Checkpoint', createdAt: 't', snapshot: EMPTY_SNAPSHOT },
        { id: 'b', name: 'c'.repeat(120), createdAt: 't', snapshot: EMPTY_SNAPSHOT }]],
    ['a null entry becomes an empty checkpoint made now', [null],
      [{ id: '<new checkpoint id>', name: 'Checkpoint', createdAt: '<now>', snapshot: EMPTY_SNAPSHOT }]],
    ['a snapshot whose persona was deleted loses it',
      [{ id: 'a', name: 'Before the storm', createdAt: 't', snapshot: { personaId: 'persona-gone', scenarioId: 'scenario-1' } }],
      [{ id: 'a', name: 'Before the storm', createdAt: 't', snapshot: { ...EMPTY_SNAPSHOT, scenarioId: 'scenario-1' } }]],
    ['not a list', { id: 'a' }, []],
  ];
  for (const [name, stored, expected] of cases) {
    assert.deepEqual(normalized('normalizeCheckpoints', stored), expected, name);
  }
  const many = Array.from({ length: 32 }, (_, n) => ({ id: `cp-${n}`, name: `Checkpoint ${n}`, createdAt: 't' }));
  assert.deepEqual(storyTools.normalizeCheckpoints(many).map((checkpoint) => checkpoint.id), many.slice(0, 30).map((checkpoint) => checkpoint.id));
});

test('the prompt reference blocks list the normalised locks and cast, or say that there are none', () => {
  const cases = [
    ['no conversation', null, 'No Canon Locks are active.', 'No additional scene cast is active.'],
    ['empty and unusable lists', { canonLocks: [{ text: ' ' }], sceneCast: [{ notes: 'no name' }] },
      'No Canon Locks are active.', 'No additional scene cast is active.'],
    ['one line per entry; notes follow a colon only when present', {
      canonLocks: [{ category: 'Identity', text: 'Mary knows {{user}} is a woman.' }, { category: 'promise', text: ' Meet at dawn. ' }],
      sceneCast: [{ name: 'Mara', status: 'Offscreen', notes: 'Waiting at the docks.' }, { name: 'Tobin', status: 'Expected' }],
    }, '- [Identity] Mary knows {{user}} is a woman.\n- [Other] Meet at dawn.',
      '- Mara \u2014 Offscreen: Waiting at the docks.\n- Tobin \u2014 Expected'],
  ];
  for (const [name, conversation, canon, cast] of cases) {
    assert.equal(storyTools.buildCanonLockReference(conversation), canon, name);
    assert.equal(storyTools.buildSceneCastReference(conversation), cast, name);
  }
});
