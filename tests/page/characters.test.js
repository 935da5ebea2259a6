// Character records: their images, labels and tags, the start-up repair of stored
// characters, the record made from an imported file, and the details page's image grid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { loadPage } from './support/page.js';
import {
  applyCharacterImages,
  buildCharacterDetailsImages,
  getCharacterImages,
  getCharacterTags,
  migrateSavedCharacters,
  normalizeCharacterGender,
  normalizeContentRating,
  normalizeImportedCharacter,
} from '../../ui/desktop/scripts/library/characters.js';
import { characters, chats, setCharacters, setChats } from '../../ui/desktop/scripts/library/library-state.js';
import { copy, settle } from './support/waits.js';
import { fakeBridge } from './support/fake-bridge.js';

const LABELS = { normalizeContentRating, normalizeCharacterGender };

// A data URL of an image, the only kind of image source a record keeps.
const img = (name) => 'data:image/png;base64,' + name;
const UPPER_CASE_IMAGE = 'DATA:IMAGE/PNG;BASE64,QQ==';
// Image strings that would make the page fetch or run something when a record is shown.
const FOREIGN_IMAGE_SOURCES = [
  'http://example.com/a.png', 'https://example.com/b.png', 'file:///home/ava/c.png', 'images/d.png', '../e.png',
  '/f.png', 'javascript:alert(1)', ' JavaScript:alert(2) ', 'data:text/html,<script>alert(3)</script>',
];

// The module's own library state, which every start-up case sets in full before the pass.
const moduleLibrary = {
  setCharacters, setChats, migrateSavedCharacters,
  get characters() { return characters; },
  get chats() { return chats; },
};

// Runs the start-up pass over the given library and returns what it left behind.
function migrate(target, storedCharacters, storedChats) {
  target.setCharacters(copy(storedCharacters));
  target.setChats(copy(storedChats));
  target.migrateSavedCharacters();
  return { characters: copy(target.characters), chats: copy(target.chats) };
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
      name: 'Ava', tags: ['noir'], imageDataList: [img('a'), img('b')], imageData: img('a'), publicDescription: 'Detective.',
      gender: 'Female', contentRating: 'SFW', isFavorite: true, totalChats: 3, totalInteractions: 12, usageStatsVersion: 1,
      lorebookEnabled: true, lorebookId: 'lorebook-1', creatorProfileId: 'profile-abcdefghijkl', creatorId: 'ava_writes',
      publicCharacterId: 'pub-7', publicationStatus: 'APPROVED', moderationReason: '',
    },
    expected: {
      name: 'Ava', tags: ['noir'], imageDataList: [img('a'), img('b')], imageData: img('a'), publicDescription: 'Detective.',
      gender: 'Female', contentRating: 'SFW', isFavorite: true, totalChats: 3, totalInteractions: 12, usageStatsVersion: 1,
      lorebookEnabled: true, lorebookId: 'lorebook-1', creatorProfileId: 'profile-abcdefghijkl', creatorId: 'ava_writes',
      publicCharacterId: 'pub-7', publicationStatus: 'APPROVED', moderationReason: '',
    },
  },
  {
    name: 'older field names are read and kept',
    stored: { name: 'Old', favorite: true, images: [' ' + img('a') + ' ', img('b')], contentRating: ' nsfw ', gender: 'MALE' },
    expected: {
      ...REPAIRED_DEFAULTS, name: 'Old', favorite: true, images: [' ' + img('a') + ' ', img('b')], isFavorite: true,
      imageDataList: [img('a'), img('b')], imageData: img('a'), contentRating: 'NSFW', gender: 'Male',
    },
  },
  {
    name: 'only a single image',
    stored: { imageData: '  ' + img('x') + '  ' },
    expected: { ...REPAIRED_DEFAULTS, imageDataList: [img('x')], imageData: img('x') },
  },
  {
    name: 'an empty image list wins over the single image',
    stored: { imageDataList: [], imageData: img('x'), images: [img('y')] },
    expected: { ...REPAIRED_DEFAULTS, images: [img('y')] },
  },
  {
    name: 'image list with blanks, an empty entry, a repeat and a number',
    stored: { imageDataList: [' ' + img('a') + ' ', '', img('a'), 7, img('b')], imageData: img('old') },
    expected: { ...REPAIRED_DEFAULTS, imageDataList: [img('a'), img('b')], imageData: img('a') },
  },
  {
    name: 'an image list that is not a list falls back to the older one',
    stored: { imageDataList: img('a'), images: [null, img('b')] },
    expected: { ...REPAIRED_DEFAULTS, images: [null, img('b')], imageDataList: [img('b')], imageData: img('b') },
  },
  {
    name: 'a blank single image is no image',
    stored: { imageData: '   ', images: img('y') },
    expected: { ...REPAIRED_DEFAULTS, images: img('y') },
  },
  {
    name: 'addresses, paths and scripts are dropped from the image list; data images in any letter case stay',
    stored: { imageDataList: [...FOREIGN_IMAGE_SOURCES, UPPER_CASE_IMAGE, img('a')], imageData: 'https://example.com/b.png' },
    expected: { ...REPAIRED_DEFAULTS, imageDataList: [UPPER_CASE_IMAGE, img('a')], imageData: UPPER_CASE_IMAGE },
  },
  {
    name: 'a card image that is an address is no image',
    stored: { imageData: 'https://example.com/a.png' },
    expected: REPAIRED_DEFAULTS,
  },
  {
    name: 'an older image list of addresses only leaves no image',
    stored: { images: FOREIGN_IMAGE_SOURCES },
    expected: { ...REPAIRED_DEFAULTS, images: FOREIGN_IMAGE_SOURCES },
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
    const result = migrate(moduleLibrary, [stored], [null]);
    assert.deepEqual(result.characters, [expected]);
  });
}

test('entries that are not records are dropped with their chat slots, so later characters keep their chats', () => {
  const collection = (id) => ({ activeChatId: id, conversations: [{ id, messages: [{ role: 'user', text: id }] }] });
  const result = migrate(
    moduleLibrary,
    [{ name: 'A' }, null, { name: 'B' }, 'text', 5, true, [], { name: 'C' }],
    [collection('chat-a'), collection('chat-null'), collection('chat-b'), null, null, null, collection('chat-list')],
  );
  assert.deepEqual(result.characters.map((character) => character.name), ['A', 'B', 'C']);
  // C's slot was missing before and stays missing.
  assert.deepEqual(result.chats, [collection('chat-a'), collection('chat-b')]);
});

test('a character list that is not a list becomes empty and the chats are left to their own pass', () => {
  assert.deepEqual(migrate(moduleLibrary, { name: 'A' }, [null]), { characters: [], chats: [null] });
});

test('the start-up pass requests a save, which writes only once the library is open', async () => {
  const bridge = fakeBridge({ save_app_data: null });
  const page = await loadPage({ setup: bridge.install });
  migrate(page, [{ name: 'A', favorite: 1 }], []);
  await settle();
  assert.deepEqual(bridge.names(), []);

  page.openDesktopStorageSaveQueue();
  migrate(page, [{ name: 'A', favorite: 1 }], []);
  await settle();
  assert.deepEqual(bridge.saves.map((data) => data.characters), [[{ ...REPAIRED_DEFAULTS, name: 'A', favorite: 1, isFavorite: true }]]);
});

test('the image list read from a record is clean and its own copy', () => {
  const cases = [
    ['no record', null, []],
    ['text', img('a'), []],
    ['list instead of a record', [img('a')], []],
    ['nothing stored', {}, []],
    ['single image that is not text', { imageData: 5 }, []],
    ['the current list before the older one', { imageDataList: [img('a')], images: [img('b')] }, [img('a')]],
    ['exact repeats only', { images: [img('a'), img('a').toUpperCase(), ' ' + img('a'), {}, img('a')] },
      [img('a'), img('a').toUpperCase()]],
    ['web addresses', { imageDataList: ['http://example.com/a.png', 'https://example.com/b.png'] }, []],
    ['a file address and relative paths', { imageDataList: ['file:///home/ava/c.png', 'images/d.png', '../e.png', '/f.png'] }, []],
    ['script addresses', { images: ['javascript:alert(1)', ' JavaScript:alert(2)'] }, []],
    ['data that is not an image', { images: ['data:text/html,<script>alert(3)</script>', 'data:a'] }, []],
    ['a single image that is an address', { imageData: 'https://example.com/a.png' }, []],
    ['a single image that is a script', { imageData: 'javascript:alert(1)' }, []],
    ['data images in any letter case among addresses', { imageDataList: [...FOREIGN_IMAGE_SOURCES, UPPER_CASE_IMAGE, img('b')] },
      [UPPER_CASE_IMAGE, img('b')]],
    ['a single data image in capitals', { imageData: ' ' + UPPER_CASE_IMAGE }, [UPPER_CASE_IMAGE]],
  ];
  for (const [name, record, expected] of cases) {
    assert.deepEqual(getCharacterImages(record), expected, name);
  }
  const record = { imageDataList: [img('a')] };
  getCharacterImages(record).push(img('b'));
  assert.deepEqual(record.imageDataList, [img('a')]);
});

test('setting images cleans them and keeps the card image in step', () => {
  const record = { imageDataList: [img('old')], imageData: img('old') };
  applyCharacterImages(record, [' ' + img('new') + ' ', img('new'), '', img('two')]);
  assert.deepEqual(record, { imageDataList: [img('new'), img('two')], imageData: img('new') });
  applyCharacterImages(record, img('x'));
  assert.deepEqual(record, { imageDataList: [], imageData: '' });
  assert.doesNotThrow(() => applyCharacterImages(null, [img('a')]));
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
    assert.equal(LABELS[name](value), expected, `${name}(${JSON.stringify(value)})`);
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
    assert.deepEqual(getCharacterTags(record), expected, name);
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
      name: '  Ava  ', tags: 'noir, Noir, detective', imageDataList: [' ' + img('a') + ' ', img('b')], imageData: img('a'),
      publicDescription: 'A detective.', isFavorite: true, favorite: true, totalChats: 9, totalInteractions: 40,
      usageStatsVersion: 1, publicCharacterId: 'pub-7', publicationStatus: 'APPROVED', moderationReason: 'ok',
      sourcePublicCharacterId: 'pub-1', gender: ' female', contentRating: 'nsfw', physicalDescription: '  Tall.  ',
      personalityProfile: 'Calm.', scenario: 'Rain.', greeting: ' Hello. ', extraDetails: 'Notes.', lorebookEnabled: 1,
      lorebookId: 'lorebook-missing', creatorProfileId: ' profile-abcdefghijkl ', creatorId: ' ava ', customKey: 'x',
    },
    expected: {
      ...IMPORTED_DEFAULTS, name: 'Ava', tags: ['noir', 'detective'], imageData: img('a'), imageDataList: [img('a'), img('b')],
      publicDescription: 'A detective.', gender: 'Female', contentRating: 'NSFW', physicalDescription: '  Tall.  ',
      personalityProfile: 'Calm.', scenario: 'Rain.', greeting: ' Hello. ', extraDetails: 'Notes.', lorebookEnabled: true,
      lorebookId: 'lorebook-missing', creatorProfileId: 'profile-abcdefghijkl', creatorId: 'ava',
    },
  },
  {
    name: 'an older file with a single image and odd values',
    file: {
      name: 0, imageData: img('only'), publicDescription: false, physicalDescription: 12, greeting: null,
      lorebookEnabled: '', lorebookId: 5, creatorProfileId: 7, creatorId: 99,
    },
    expected: { ...IMPORTED_DEFAULTS, imageData: img('only'), imageDataList: [img('only')], physicalDescription: '12', creatorId: '99' },
  },
  { name: 'not a record', file: 'Ava', expected: IMPORTED_DEFAULTS },
];

for (const { name, file, expected } of IMPORTED_CHARACTERS) {
  test(`import: ${name}`, () => {
    assert.deepEqual(normalizeImportedCharacter(file), expected);
  });
}

test('a character without images shows the empty note on its details page', () => {
  for (const record of [{ name: 'Ava' }, { imageDataList: [''] }, null, { imageDataList: FOREIGN_IMAGE_SOURCES }]) {
    assert.equal(buildCharacterDetailsImages(record), '<p>No character images added yet.</p>');
  }
});

test('details images show the name as text and carry each image unchanged', () => {
  const name = '<b onmouseover="x">Tom & "Jerry"</b>';
  const images = [img('AAA'), 'data:image/svg+xml,<svg a="1">&amp;\'</svg>', 'data:image/gif;base64,c'];
  const holder = new JSDOM('').window.document.createElement('div');
  holder.innerHTML = buildCharacterDetailsImages({ name, imageDataList: images });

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
