'use strict';
// Character records: their images, labels and tags, the start-up repair of stored
// characters, the record made from an imported file, and the details page's image grid.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPageScripts } = require('./support/page-scripts');

const SCRIPTS = [
  'shell/page-state.js', 'shell/page-areas.js', 'shell/text-limits.js', 'shell/markdown.js',
  'library/loose-values.js', 'library/desktop-bridge.js', 'chat/chat-settings.js', 'library/record-lookups.js',
  'editors/profile-preferences.js', 'library/save-queue.js', 'library/characters.js',
];

const window = loadPageScripts(SCRIPTS);
const copy = (value) => JSON.parse(JSON.stringify(value));

// Runs the start-up pass over the given library and returns what it left behind.
function migrate(target, storedCharacters, storedChats) {
  target.eval(`characters = ${JSON.stringify(storedCharacters)}; chats = ${JSON.stringify(storedChats)};`);
  target.migrateSavedCharacters();
  return { characters: copy(target.eval('characters')), chats: copy(target.eval('chats')) };
}

// The keys the start-up pass always writes, as they come out for a record without them.
const REPAIRED_DEFAULTS = {
  isFavorite: false, publicDescription: '', imageDataList: [], imageData: '', contentRating: '', gender: '',
  lorebookEnabled: false, lorebookId: '', creatorId: '',
};

// Old and odd stored characters and what each must become; keys the pass does not own
// stay exactly as they were.
const STORED_CHARACTERS = [
  {
    name: 'current record stays as it is',
    stored: {
      name: 'Ava', tags: ['noir'], imageDataList: ['data:a', 'data:b'], imageData: 'data:a', publicDescription: 'Detective.',
      gender: 'Female', contentRating: 'SFW', isFavorite: true, totalChats: 3, totalInteractions: 12, usageStatsVersion: 1,
      lorebookEnabled: true, lorebookId: 'lorebook-1', creatorProfileId: 'profile-abcdefghijkl', creatorId: 'ava_writes',
      publicCharacterId: 'pub-7', publicationStatus: 'APPROVED', moderationReason: '',
    },
    expected: {
      name: 'Ava', tags: ['noir'], imageDataList: ['data:a', 'data:b'], imageData: 'data:a', publicDescription: 'Detective.',
      gender: 'Female', contentRating: 'SFW', isFavorite: true, totalChats: 3, totalInteractions: 12, usageStatsVersion: 1,
      lorebookEnabled: true, lorebookId: 'lorebook-1', creatorProfileId: 'profile-abcdefghijkl', creatorId: 'ava_writes',
      publicCharacterId: 'pub-7', publicationStatus: 'APPROVED', moderationReason: '',
    },
  },
  {
    name: 'older field names are read and kept',
    stored: { name: 'Old', favorite: true, images: [' data:a ', 'data:b'], contentRating: ' nsfw ', gender: 'MALE' },
    expected: {
      ...REPAIRED_DEFAULTS, name: 'Old', favorite: true, images: [' data:a ', 'data:b'], isFavorite: true,
      imageDataList: ['data:a', 'data:b'], imageData: 'data:a', contentRating: 'NSFW', gender: 'Male',
    },
  },
  {
    name: 'only a single image',
    stored: { imageData: '  data:x  ' },
    expected: { ...REPAIRED_DEFAULTS, imageDataList: ['data:x'], imageData: 'data:x' },
  },
  {
    name: 'an empty image list wins over the single image',
    stored: { imageDataList: [], imageData: 'data:x', images: ['data:y'] },
    expected: { ...REPAIRED_DEFAULTS, images: ['data:y'] },
  },
  {
    name: 'image list with blanks, an empty entry, a repeat and a number',
    stored: { imageDataList: [' data:a ', '', 'data:a', 7, 'data:b'], imageData: 'data:old' },
    expected: { ...REPAIRED_DEFAULTS, imageDataList: ['data:a', 'data:b'], imageData: 'data:a' },
  },
  {
    name: 'an image list that is not a list falls back to the older one',
    stored: { imageDataList: 'data:a', images: [null, 'data:b'] },
    expected: { ...REPAIRED_DEFAULTS, images: [null, 'data:b'], imageDataList: ['data:b'], imageData: 'data:b' },
  },
  {
    name: 'a blank single image is no image',
    stored: { imageData: '   ', images: 'data:y' },
    expected: { ...REPAIRED_DEFAULTS, images: 'data:y' },
  },
  {
    name: 'wrong-typed fields',
    stored: {
      isFavorite: 0, favorite: 'yes', publicDescription: 42, lorebookEnabled: 'false', lorebookId: 12,
      creatorId: '  ' + 'c'.repeat(70), gender: 'nonbinary', contentRating: 'PG-13', totalChats: '4',
    },
    expected: {
      ...REPAIRED_DEFAULTS, favorite: 'yes', isFavorite: true, lorebookEnabled: true, creatorId: 'c'.repeat(64),
      totalChats: '4',
    },
  },
  {
    name: 'unset labels are not guessed and unknown keys stay',
    stored: { name: 'Kit', gender: '', contentRating: null, lorebookEnabled: 0, sourcePublicCharacterId: 'pub-2', note: { a: 1 } },
    expected: { ...REPAIRED_DEFAULTS, name: 'Kit', sourcePublicCharacterId: 'pub-2', note: { a: 1 } },
  },
  {
    name: 'labels in any letter case with blanks around',
    stored: { gender: ' other ', contentRating: 'Sfw' },
    expected: { ...REPAIRED_DEFAULTS, gender: 'Other', contentRating: 'SFW' },
  },
];

for (const { name, stored, expected } of STORED_CHARACTERS) {
  test(`start-up repair: ${name}`, () => {
    const result = migrate(window, [stored], [null]);
    assert.deepEqual(result.characters, [expected]);
  });
}

test('entries that are not records are dropped with their chat slots, so later characters keep their chats', () => {
  const collection = (id) => ({ activeChatId: id, conversations: [{ id, messages: [{ role: 'user', text: id }] }] });
  const result = migrate(
    window,
    [{ name: 'A' }, null, { name: 'B' }, 'text', 5, true, [], { name: 'C' }],
    [collection('chat-a'), collection('chat-null'), collection('chat-b'), null, null, null, collection('chat-list')],
  );
  assert.deepEqual(result.characters.map((character) => character.name), ['A', 'B', 'C']);
  // C's slot was missing before and stays missing.
  assert.deepEqual(result.chats, [collection('chat-a'), collection('chat-b')]);
});

test('a character list that is not a list becomes empty and the chats are left to their own pass', () => {
  assert.deepEqual(migrate(window, { name: 'A' }, [null]), { characters: [], chats: [null] });
});

test('the start-up pass requests a save, which writes only once the library is open', async () => {
  const saved = [];
  const page = loadPageScripts(SCRIPTS, {
    setup(target) {
      target.__MIRROWVALE__ = { core: { invoke: async (name, args) => { saved.push(copy(args.data.characters)); return null; } } };
    },
  });
  migrate(page, [{ name: 'A', favorite: 1 }], []);
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(saved.length, 0);

  page.eval('desktopStorageReady = true;');
  migrate(page, [{ name: 'A', favorite: 1 }], []);
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(saved, [[{ ...REPAIRED_DEFAULTS, name: 'A', favorite: 1, isFavorite: true }]]);
});

test('the image list read from a record is clean and its own copy', () => {
  const cases = [
    ['no record', null, []],
    ['text', 'data:a', []],
    ['list instead of a record', ['data:a'], []],
    ['nothing stored', {}, []],
    ['single image that is not text', { imageData: 5 }, []],
    ['the current list before the older one', { imageDataList: ['data:a'], images: ['data:b'] }, ['data:a']],
    ['exact repeats only', { images: ['data:a', 'DATA:A', ' data:a', {}, 'data:a'] }, ['data:a', 'DATA:A']],
  ];
  for (const [name, record, expected] of cases) {
    assert.deepEqual(copy(window.getCharacterImages(record)), expected, name);
  }
  const record = { imageDataList: ['data:a'] };
  window.getCharacterImages(record).push('data:b');
  assert.deepEqual(record.imageDataList, ['data:a']);
});

test('setting images cleans them and keeps the card image in step', () => {
  const record = { imageDataList: ['data:old'], imageData: 'data:old' };
  window.applyCharacterImages(record, [' data:new ', 'data:new', '', 'data:two']);
  assert.deepEqual(copy(record), { imageDataList: ['data:new', 'data:two'], imageData: 'data:new' });
  window.applyCharacterImages(record, 'data:x');
  assert.deepEqual(copy(record), { imageDataList: [], imageData: '' });
  assert.doesNotThrow(() => window.applyCharacterImages(null, ['data:a']));
});

test('labels: content rating and gender', () => {
  const cases = [
    ['normalizeContentRating', ' nsfw ', 'NSFW'],
    ['normalizeContentRating', 'sfw', 'SFW'],
    ['normalizeContentRating', 'mature', ''],
    ['normalizeContentRating', true, ''],
    // A long s upper-cases to S in Unicode, but it is no rating.
    ['normalizeContentRating', '\u017Ffw', ''],
    ['normalizeCharacterGender', 'MALE', 'Male'],
    ['normalizeCharacterGender', '\tfEmAlE ', 'Female'],
    ['normalizeCharacterGender', 'Other', 'Other'],
    ['normalizeCharacterGender', 'man', ''],
    ['normalizeCharacterGender', 0, ''],
  ];
  for (const [name, value, expected] of cases) {
    assert.equal(window[name](value), expected, `${name}(${JSON.stringify(value)})`);
  }
});

test('tags of a record as a clean list', () => {
  const manyTags = Array.from({ length: 25 }, (_, index) => 'tag' + index).join(',');
  const cases = [
    ['no record', undefined, []],
    ['no tags', {}, []],
    ['a number', { tags: 7 }, []],
    ['a stored list keeps its entries, trimmed, blanks dropped', { tags: [' noir ', '', null, 'Noir', 3] }, ['noir', 'Noir', '3']],
    ['typed text is split, tidied and repeats dropped', { tags: ' slow   burn , Noir,, noir ,\u00e9t\u00e9 ' }, ['slow burn', 'Noir', '\u00e9t\u00e9']],
    ['long tags are cut', { tags: 'x'.repeat(45) + ',y' }, ['x'.repeat(40), 'y']],
    ['a cut never splits an emoji', { tags: 'x'.repeat(39) + '\u{1F600}' }, ['x'.repeat(39)]],
    ['at most twenty', { tags: manyTags }, Array.from({ length: 20 }, (_, index) => 'tag' + index)],
  ];
  for (const [name, record, expected] of cases) {
    assert.deepEqual(copy(window.getCharacterTags(record)), expected, name);
  }
});

const IMPORTED_DEFAULTS = {
  name: '', tags: [], imageData: '', imageDataList: [], publicDescription: '', totalChats: 0, totalInteractions: 0,
  usageStatsVersion: 1, contentRating: '', gender: '', physicalDescription: '', personalityProfile: '', scenario: '',
  greeting: '', extraDetails: '', lorebookEnabled: false, lorebookId: '', creatorProfileId: '', creatorId: '',
  isFavorite: false,
};

const IMPORTED_CHARACTERS = [
  {
    name: 'a shared character arrives without this library\'s marks, counters or publication',
    file: {
      name: '  Ava  ', tags: 'noir, Noir, detective', imageDataList: [' data:a ', 'data:b'], imageData: 'data:a',
      publicDescription: 'A detective.', isFavorite: true, favorite: true, totalChats: 9, totalInteractions: 40,
      usageStatsVersion: 1, publicCharacterId: 'pub-7', publicationStatus: 'APPROVED', moderationReason: 'ok',
      sourcePublicCharacterId: 'pub-1', gender: ' female', contentRating: 'nsfw', physicalDescription: '  Tall.  ',
      personalityProfile: 'Calm.', scenario: 'Rain.', greeting: ' Hello. ', extraDetails: 'Notes.', lorebookEnabled: 1,
      lorebookId: 'lorebook-missing', creatorProfileId: ' profile-abcdefghijkl ', creatorId: ' ava ', customKey: 'x',
    },
    expected: {
      ...IMPORTED_DEFAULTS, name: 'Ava', tags: ['noir', 'detective'], imageData: 'data:a', imageDataList: ['data:a', 'data:b'],
      publicDescription: 'A detective.', gender: 'Female', contentRating: 'NSFW', physicalDescription: '  Tall.  ',
      personalityProfile: 'Calm.', scenario: 'Rain.', greeting: ' Hello. ', extraDetails: 'Notes.', lorebookEnabled: true,
      lorebookId: 'lorebook-missing', creatorProfileId: 'profile-abcdefghijkl', creatorId: 'ava',
    },
  },
  {
    name: 'an older file with a single image and odd values',
    file: {
      name: 0, imageData: 'data:only', publicDescription: false, physicalDescription: 12, greeting: null,
      lorebookEnabled: '', lorebookId: 5, creatorProfileId: 7, creatorId: 99,
    },
    expected: { ...IMPORTED_DEFAULTS, imageData: 'data:only', imageDataList: ['data:only'], physicalDescription: '12', creatorId: '99' },
  },
  { name: 'not a record', file: 'Ava', expected: IMPORTED_DEFAULTS },
];

for (const { name, file, expected } of IMPORTED_CHARACTERS) {
  test(`import: ${name}`, () => {
    assert.deepEqual(copy(window.normalizeImportedCharacter(file)), expected);
  });
}

test('a character without images shows the empty note on its details page', () => {
  for (const record of [{ name: 'Ava' }, { imageDataList: [''] }, null]) {
    assert.equal(window.buildCharacterDetailsImages(record), '<p>No character images added yet.</p>');
  }
});

test('details images show the name as text and carry each image unchanged', () => {
  const name = '<b onmouseover="x">Tom & "Jerry"</b>';
  const images = ['data:image/png;base64,AAA', 'data:image/svg+xml,<svg a="1">&amp;\'</svg>', 'data:c'];
  const holder = window.document.createElement('div');
  holder.innerHTML = window.buildCharacterDetailsImages({ name, imageDataList: images });

  assert.equal(holder.children.length, 1);
  const grid = holder.firstElementChild;
  assert.equal(grid.className, 'character-details-image-grid');
  assert.equal(grid.querySelectorAll('b').length, 0);
  const shown = Array.from(grid.children, (image) => ({
    tag: image.tagName, src: image.getAttribute('src'), alt: image.getAttribute('alt'), title: image.getAttribute('title'),
    handler: image.getAttribute('onmouseover'),
  }));
  assert.deepEqual(shown, [
    { tag: 'IMG', src: images[0], alt: name + ' image 1 (card image)', title: 'Card image', handler: null },
    { tag: 'IMG', src: images[1], alt: name + ' image 2', title: 'Character image 2', handler: null },
    { tag: 'IMG', src: images[2], alt: name + ' image 3', title: 'Character image 3', handler: null },
  ]);
});
