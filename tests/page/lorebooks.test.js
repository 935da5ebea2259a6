// Lorebook and entry normalisers, their ids, and the start-up pass over stored lorebooks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import {
  makeLorebookId,
  migrateSavedLorebooks,
  normalizeLorebook,
  normalizeLorebookEntry,
} from '../../ui/desktop/scripts/library/lorebooks.js';
import { lorebooks, setLorebooks } from '../../ui/desktop/scripts/library/library-state.js';
import { LOREBOOK_MAX_ENTRIES } from '../../ui/desktop/scripts/library/text-limits.js';
import { copy, settle } from './support/waits.js';
import { fakeBridge } from './support/fake-bridge.js';

const NEW_LOREBOOK_ID = /^lorebook-[0-9a-z]+-[0-9a-z]{1,7}$/;
const NEW_ENTRY_ID = /^entry-[0-9a-z]+-[0-9a-z]{1,5}$/;

// Compares a record with its expected form: the same keys in the same order, equal
// values, and a regular expression wherever a new random id is expected.
function assertRecord(actual, expected, where = 'record') {
  if (expected instanceof RegExp) {
    assert.match(actual, expected, where);
  } else if (Array.isArray(expected)) {
    assert.ok(Array.isArray(actual), where + ' is a list');
    assert.equal(actual.length, expected.length, where + ' length');
    expected.forEach((item, index) => assertRecord(actual[index], item, `${where}[${index}]`));
  } else if (expected !== null && typeof expected === 'object') {
    assert.deepEqual(Object.keys(actual), Object.keys(expected), where + ' keys');
    for (const key of Object.keys(expected)) assertRecord(actual[key], expected[key], `${where}.${key}`);
  } else {
    assert.equal(actual, expected, where);
  }
}

// Picture sources a lorebook must not keep: showing one would make the page fetch or run it.
const FOREIGN_IMAGE_SOURCES = [
  'http://example.com/harbor.png', 'https://example.com/harbor.png', 'file:///home/ava/harbor.png',
  'images/harbor.png', '../harbor.png', 'javascript:alert(1)', 'data:text/html,<script>alert(1)</script>',
];

const emptyEntry = { id: NEW_ENTRY_ID, name: '', keywords: '', details: '', priority: 1 };
const longDetails = 'd'.repeat(2500);

const LOREBOOK_CASES = [
  {
    name: 'a current record keeps its values, loses unknown keys and gets the fixed key order',
    stored: {
      entries: [{ priority: 40, details: ' The tide bell rings at dusk. ', keywords: ' bell\ntide, dusk ', name: ' Tide Bell ', id: 'entry-a', color: 'red' }],
      imageData: 'data:image/png;base64,AAAA',
      name: '  Harbor Town  ',
      id: 'lorebook-harbor',
      author: 'someone',
    },
    expected: {
      id: 'lorebook-harbor',
      name: 'Harbor Town',
      imageData: 'data:image/png;base64,AAAA',
      entries: [{ id: 'entry-a', name: 'Tide Bell', keywords: 'bell\ntide, dusk', details: 'The tide bell rings at dusk.', priority: 40 }],
    },
  },
  {
    name: 'an old record without ids, picture or priorities gets new ids and priority 1',
    stored: { name: 'Old Book', entries: [{ name: 'Gate', keywords: 'gate', details: 'Locked at night.' }] },
    expected: {
      id: NEW_LOREBOOK_ID,
      name: 'Old Book',
      imageData: '',
      entries: [{ id: NEW_ENTRY_ID, name: 'Gate', keywords: 'gate', details: 'Locked at night.', priority: 1 }],
    },
  },
  {
    name: 'wrong-typed fields are read loosely: numbers become text, zero and false become empty',
    stored: { id: 42, name: 0, imageData: { url: 'x.png' }, entries: { 0: { name: 'not a list' } } },
    expected: { id: '42', name: '', imageData: '', entries: [] },
  },
  {
    name: 'entries that are not objects become empty entries, none is dropped',
    stored: { id: 'lorebook-odd', name: true, imageData: 7, entries: [null, 'Gate', 5, false, { name: 'Kept' }] },
    expected: {
      id: 'lorebook-odd',
      name: 'true',
      imageData: '',
      entries: [emptyEntry, emptyEntry, emptyEntry, emptyEntry, { ...emptyEntry, name: 'Kept' }],
    },
  },
  {
    name: 'empty and zero entry ids are replaced, repeated ones stay as they are',
    stored: {
      id: '',
      name: 'Twins',
      entries: [{ id: 'same', name: 'A' }, { id: 'same', name: 'B' }, { id: '', name: 'C' }, { id: 0, name: 'D' }],
    },
    expected: {
      id: NEW_LOREBOOK_ID,
      name: 'Twins',
      imageData: '',
      entries: [
        { ...emptyEntry, id: 'same', name: 'A' },
        { ...emptyEntry, id: 'same', name: 'B' },
        { ...emptyEntry, name: 'C' },
        { ...emptyEntry, name: 'D' },
      ],
    },
  },
  {
    name: 'ids and names holding markup or spaces are kept character for character',
    stored: { id: ' "><img src=x onerror=alert(1)> ', name: ' <b>Lore</b> 😀 ', entries: [{ id: "a'b\"c", name: '&amp;' }] },
    expected: {
      id: ' "><img src=x onerror=alert(1)> ',
      name: '<b>Lore</b> 😀',
      imageData: '',
      entries: [{ ...emptyEntry, id: "a'b\"c", name: '&amp;' }],
    },
  },
  {
    name: 'details over the saved-lorebook limit are not cut here',
    stored: { id: 'lorebook-long', name: 'Long', entries: [{ id: 'entry-long', details: longDetails }] },
    expected: { id: 'lorebook-long', name: 'Long', imageData: '', entries: [{ ...emptyEntry, id: 'entry-long', details: longDetails }] },
  },
  ...FOREIGN_IMAGE_SOURCES.map((source) => ({
    name: `a picture that is not a data image is dropped: ${source}`,
    stored: { id: 'lorebook-pictured', name: 'Pictured', imageData: source },
    expected: { id: 'lorebook-pictured', name: 'Pictured', imageData: '', entries: [] },
  })),
  {
    name: 'a data image in capitals is kept as stored',
    stored: { id: 'lorebook-pictured', name: 'Pictured', imageData: 'DATA:IMAGE/PNG;BASE64,AAAA' },
    expected: { id: 'lorebook-pictured', name: 'Pictured', imageData: 'DATA:IMAGE/PNG;BASE64,AAAA', entries: [] },
  },
  {
    name: 'a missing lorebook counts as an empty one',
    stored: null,
    expected: { id: NEW_LOREBOOK_ID, name: '', imageData: '', entries: [] },
  },
];

for (const c of LOREBOOK_CASES) {
  test(`normalizeLorebook: ${c.name}`, () => {
    const before = JSON.stringify(c.stored);
    assertRecord(normalizeLorebook(c.stored), c.expected);
    assert.equal(JSON.stringify(c.stored), before, 'the stored value is left unchanged');
  });
}

test('an entry keeps a stored priority only when it reads as a whole number', () => {
  const cases = [
    ['missing', undefined, 1],
    ['whole number', 12, 12],
    ['numeric text', '7', 7],
    ['numeric text with spaces', ' 30 ', 30],
    ['fraction', 2.5, 1],
    ['fraction as text', '2.5', 1],
    ['null reads as 0', null, 0],
    ['empty text reads as 0', '', 0],
    ['words', 'high', 1],
    ['flag', true, 1],
    ['negative whole number', -4, -4],
    ['above the saved range', 150, 150],
  ];
  for (const [name, priority, expected] of cases) {
    const entry = priority === undefined ? { name: 'Gate' } : { name: 'Gate', priority };
    assert.equal(normalizeLorebookEntry(entry).priority, expected, name);
  }
});

test('a lorebook with 120 entries keeps its first 100', () => {
  const entries = Array.from({ length: 120 }, (unused, index) => ({ id: 'entry-' + index, priority: index + 1 }));
  const lorebook = normalizeLorebook({ id: 'lorebook-big', name: 'Big', entries });
  assert.equal(LOREBOOK_MAX_ENTRIES, 100);
  assert.deepEqual(lorebook.entries.map((entry) => entry.id), entries.slice(0, 100).map((entry) => entry.id));
});

test('new ids carry the creation time in base 36 and the leading random base-36 digits', (t) => {
  // The modules run in node's own realm, so the clock and the random source are stubbed
  // there, for this test only.
  t.mock.method(Date, 'now', () => 1700000000000);
  const random = t.mock.method(Math, 'random', () => 0.123456789);
  assert.equal(makeLorebookId(), 'lorebook-loyw3v28-4fzzzxj');
  assert.equal(normalizeLorebookEntry({}).id, 'entry-loyw3v28-4fzzz');
  // A random number with few base-36 digits gives a shorter random part.
  random.mock.mockImplementation(() => 0.5);
  assert.equal(makeLorebookId(), 'lorebook-loyw3v28-i');
});

test('ids made in the same moment differ', () => {
  const ids = new Set(Array.from({ length: 50 }, () => makeLorebookId()));
  assert.equal(ids.size, 50);
});

const MIGRATION_CASES = [
  { name: 'a list that is not a list becomes empty', stored: { 0: { name: 'x' } }, expected: [] },
  { name: 'text instead of a list becomes empty', stored: 'lorebooks', expected: [] },
  { name: 'null instead of a list becomes empty', stored: null, expected: [] },
  {
    name: 'null and plain values are dropped, records are normalised in their order',
    stored: [null, 'Harbor', 3, true, false, 0, '', { name: ' First ', id: 'lorebook-1' }, { entries: [null] }],
    expected: [
      { id: 'lorebook-1', name: 'First', imageData: '', entries: [] },
      { id: NEW_LOREBOOK_ID, name: '', imageData: '', entries: [emptyEntry] },
    ],
  },
  {
    name: 'lorebooks sharing an id are both kept',
    stored: [{ id: 'lorebook-same', name: 'A' }, { id: 'lorebook-same', name: 'B' }],
    expected: [
      { id: 'lorebook-same', name: 'A', imageData: '', entries: [] },
      { id: 'lorebook-same', name: 'B', imageData: '', entries: [] },
    ],
  },
];

for (const c of MIGRATION_CASES) {
  test(`migrateSavedLorebooks: ${c.name}`, () => {
    setLorebooks(copy(c.stored));
    migrateSavedLorebooks();
    assertRecord(lorebooks, c.expected, 'lorebooks');
  });
}

test('the start-up pass writes nothing itself once the library is open', async () => {
  const bridge = fakeBridge({}, { otherwise: null });
  const page = await loadPage({ markup: true, setup: bridge.install });
  page.openDesktopStorageSaveQueue();
  page.setLorebooks([null, { name: 'Kept' }]);
  page.migrateSavedLorebooks();
  await settle();
  assert.deepEqual(bridge.names(), []);
  assert.equal(page.lorebooks.length, 1);
});

test('the boot load stores a hand-edited lorebook list in normalised form', async () => {
  // The start-up pass runs inside the boot load.
  const bridge = fakeBridge({
    load_app_data: {
      exists: true, characters: [], chats: [], personas: [], scenarios: [], profile: null,
      lorebooks: ['stray text', { id: 'lorebook-hand', name: ' Hand Made ', entries: [{ keywords: 'moon', priority: '3' }] }],
    },
  }, { otherwise: null });
  const page = await loadPage({ markup: true, setup: bridge.install });
  await page.initializeMirrowvaleStorage();
  const saves = bridge.saves;
  assert.equal(saves.length, 1);
  assertRecord(saves[0].lorebooks, [{
    id: 'lorebook-hand',
    name: 'Hand Made',
    imageData: '',
    entries: [{ ...emptyEntry, keywords: 'moon', priority: 3 }],
  }], 'saved lorebooks');
});
