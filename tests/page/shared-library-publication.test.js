// The user's own characters and the Shared Library: the publication entry of a card's
// menu for each state, the submission with what it sends and keeps, the status refresh
// that Home starts, and Add to Library, which copies a public character with its pictures
// as data URLs once, or adds nothing at all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSharedLibrary, PNG_BYTES } from './support/shared-library-fixture.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const OWN = 'profile-harbour-0001';
const IMAGE = (n) => `data:image/png;base64,${Buffer.from('picture ' + n).toString('base64')}`;
const PNG_DATA_URL = 'data:image/png;base64,' + Buffer.from(PNG_BYTES).toString('base64');

function menuOf(app, name) {
  const card = app.$$('#page .character-card').find((element) => element.querySelector('.character-card-name').textContent === name);
  return card.querySelector('.character-card-options-menu');
}

test('the card menu offers the publication entry that fits each state, to the owner only', async () => {
  const cases = [
    ['never submitted', {}, ['Make Public', true, null], ''],
    ['edited after approval', { publicCharacterId: 'p1' }, ['Submit Updated Version', true, null], ''],
    ['pending, any case', { publicationStatus: ' pending ' }, ['Pending Moderation', false, 'This character is waiting for moderation.'], 'Pending Review'],
    ['approved', { publicationStatus: 'APPROVED', publicCharacterId: 'p1' }, ['Public', false, 'This character is already visible in the Shared Library.'], 'Public'],
    ['needs changes', { publicationStatus: 'NEEDS_CHANGES' }, ['Resubmit for Publication', true, null], 'Needs Changes'],
    ['denied', { publicationStatus: 'denied' }, ['Resubmit for Publication', true, null], 'Denied'],
    ['unpublished', { publicationStatus: 'UNPUBLISHED', publicCharacterId: 'p1' }, ['Submit Updated Version', true, null], 'Unpublished'],
    ['unknown status reads as none', { publicationStatus: 'REJECTED' }, ['Make Public', true, null], ''],
  ];
  const characters = cases.map(([name, fields]) => Object.assign({ name, creatorProfileId: OWN }, fields));
  characters.push({ name: 'copy', creatorProfileId: 'profile-someone-else-01', publicationStatus: 'APPROVED' });
  characters.push({ name: 'no creator', publicationStatus: '' });
  const app = await openSharedLibrary({ characters });
  app.page.showCharacters();
  for (const [name, , [label, enabled, hint], badge] of cases) {
    const entry = menuOf(app, name).querySelector('.character-publication-option');
    assert.deepEqual([entry.textContent, !entry.disabled, entry.getAttribute('title')], [label, enabled, hint], name);
    assert.equal(enabled, entry.hasAttribute('data-page-click'), name);
    const card = menuOf(app, name).closest('.character-card');
    assert.equal(card.querySelector('.character-publication-badge')?.textContent || '', badge, name);
  }
  assert.deepEqual([...menuOf(app, 'copy').querySelectorAll('button')].map((button) => button.textContent), ['Edit', 'Delete']);
  assert.ok(menuOf(app, 'copy').closest('.character-card').querySelector('.character-publication-badge.is-approved'));
  assert.equal(menuOf(app, 'no creator').querySelector('.character-publication-option'), null);
});

const MINE = {
  name: 'Ava', creatorProfileId: OWN, creatorId: '', tags: 'detective, harbour', gender: 'Female', contentRating: 'SFW',
  publicDescription: 'A detective.', personalityProfile: 'Calm.', greeting: 'Evening.', totalChats: 7, isFavorite: true,
  imageDataList: [1, 2, 3, 4, 5, 6].map(IMAGE), lorebookId: 'lore-1', lorebookEnabled: true,
};

async function submitFirst(app) {
  app.page.showCharacters();
  app.click(app.button('Make Public', menuOf(app, 'Ava')));
  await app.settle();
}

test('a submission sends the public sheet and four pictures, keeps the receipt and says so', async () => {
  const app = await openSharedLibrary({
    characters: [MINE],
    routes: { 'POST /api/submissions': () => ({ body: { publicCharacterId: 'pub-7' } }) },
  });
  await submitFirst(app);
  assert.equal(app.dialogs[0], "Submit Ava for Shared Library moderation?\n\nMirrowvale will send the character's public character data and first four Character Card images. Chats, Personas, Story Memory, Pinned Memories, and local settings are not included.");
  const sent = app.service.requests.find((request) => request.method === 'POST').body;
  assert.deepEqual(Object.keys(sent), ['creatorProfileId', 'creatorId', 'publicCharacterId', 'character']);
  assert.deepEqual([sent.creatorProfileId, sent.creatorId, sent.publicCharacterId], [OWN, 'Quill', ''], 'the Profile names the creator');
  assert.deepEqual(Object.keys(sent.character), ['name', 'creatorProfileId', 'creatorId', 'tags', 'imageDataList', 'contentRating', 'gender',
    'publicDescription', 'physicalDescription', 'personalityProfile', 'scenario', 'greeting', 'extraDetails']);
  assert.deepEqual(sent.character.tags, ['detective', 'harbour']);
  assert.deepEqual(sent.character.imageDataList, [1, 2, 3, 4].map(IMAGE));
  assert.equal(sent.character.physicalDescription, '');
  const saved = app.saves.at(-1).characters[0];
  assert.deepEqual([saved.publicCharacterId, saved.publicationStatus, saved.moderationReason], ['pub-7', 'PENDING', '']);
  assert.equal(app.dialogs.at(-1), 'Ava was submitted for moderation.');
  assert.equal(menuOf(app, 'Ava').querySelector('.character-publication-option').textContent, 'Pending Moderation');
});

test('a resubmission sends the stored id and takes whatever id the receipt holds', async () => {
  const app = await openSharedLibrary({
    characters: [Object.assign({}, MINE, { creatorId: 'Ava Author', publicationStatus: 'DENIED', publicCharacterId: 'pub-1', moderationReason: 'Too short.' })],
    routes: { 'POST /api/submissions': () => ({ body: { status: 'pending', resubmitted: true } }) },
  });
  app.page.showCharacters();
  app.click(app.button('Resubmit for Publication', menuOf(app, 'Ava')));
  await app.settle();
  const sent = app.service.requests.find((request) => request.method === 'POST').body;
  assert.deepEqual([sent.publicCharacterId, sent.creatorId, sent.character.creatorId], ['pub-1', 'Ava Author', 'Ava Author']);
  assert.deepEqual(app.page.characters[0].publicCharacterId, '');
  assert.deepEqual([app.page.characters[0].publicationStatus, app.page.characters[0].moderationReason], ['pending', '']);
  assert.equal(app.dialogs.at(-1), 'Ava was resubmitted for moderation.');
});

test('a submission stops before sending when it is not the user\'s, has no creator or is cancelled, and reports failures', async () => {
  const notMine = await openSharedLibrary({ characters: [Object.assign({}, MINE, { creatorProfileId: 'profile-someone-else-01' })] });
  await notMine.page.makeCharacterPublic(0);
  assert.deepEqual(notMine.dialogs, ['Only a character created by this Mirrowvale Profile can be submitted to the Shared Library.']);

  const noCreator = await openSharedLibrary({ characters: [MINE], profile: { profileId: OWN, creatorId: '  ' } });
  await submitFirst(noCreator);
  assert.deepEqual(noCreator.dialogs, ['Add a Creator ID on the Profile page before publishing a character.']);
  assert.ok(noCreator.$('.sidebar-nav-button[data-sidebar-page="profile"]').classList.contains('is-active'), 'the Profile page opened');

  const cancelled = await openSharedLibrary({ characters: [MINE], answers: [false] });
  await submitFirst(cancelled);
  for (const app of [notMine, noCreator, cancelled]) {
    assert.deepEqual(app.service.requests.filter((request) => request.method === 'POST'), []);
    assert.equal(app.saves.length, 0);
  }

  const failures = [
    ['ok false with its message', () => ({ status: 200, body: { ok: false, error: 'Name is taken.' } }), 'Name is taken.'],
    ['500 with HTML', () => ({ status: 500, text: '<h1>oops</h1>' }), 'Library request failed (500).'],
  ];
  for (const [name, handler, message] of failures) {
    const app = await openSharedLibrary({ characters: [MINE], routes: { 'POST /api/submissions': handler } });
    await submitFirst(app);
    assert.equal(app.dialogs.at(-1), 'Mirrowvale could not submit this character.\n\n' + message, name);
    assert.equal(app.page.characters[0].publicationStatus, undefined, name);
    assert.equal(app.saves.length, 0, name);
  }
});

test('the status refresh writes reported changes, saves once and redraws the library on screen', async () => {
  const rows = [
    { character_id: 'p1', status: 'NEEDS_CHANGES', moderation_reason: 'Add a ' + HOSTILE },
    { character_id: 'p2', status: 'APPROVED' },
    { character_id: 'p2', status: 'UNPUBLISHED', moderation_reason: 'Removed.' },
    { status: 'DENIED' },
    { character_id: 'deleted', status: 'DENIED' },
  ];
  const app = await openSharedLibrary({
    characters: [
      { name: 'One', creatorProfileId: OWN, publicCharacterId: 'p1', publicationStatus: 'PENDING' },
      { name: 'Two', creatorProfileId: OWN, publicCharacterId: 'p2', publicationStatus: 'APPROVED' },
      { name: 'Three', creatorProfileId: OWN, publicationStatus: 'PENDING' },
    ],
    routes: { [`GET /api/profiles/${OWN}/submissions`]: () => ({ body: { submissions: rows } }) },
  });
  app.page.showCharacters();
  await app.page.syncCharacterPublicationStatuses();
  assert.equal(app.saves.length, 1);
  assert.deepEqual(app.saves[0].characters.map((c) => [c.publicationStatus, c.moderationReason, c.publicCharacterId]), [
    ['NEEDS_CHANGES', 'Add a ' + HOSTILE, 'p1'], ['UNPUBLISHED', 'Removed.', 'p2'], ['PENDING', undefined, undefined],
  ]);
  assert.deepEqual(app.$$('#page .character-publication-badge').map((badge) => badge.textContent), ['Needs Changes', 'Unpublished', 'Pending Review']);
  assert.equal(menuOf(app, 'One').querySelector('.character-publication-option').textContent, 'Resubmit for Publication');

  // Nothing new: no save. A failure only warns.
  await app.page.syncCharacterPublicationStatuses();
  assert.equal(app.saves.length, 1);
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => warnings.push(args[0]);
  try {
    app.service.route(`GET /api/profiles/${OWN}/submissions`, () => ({ status: 502, body: {} }));
    await app.page.syncCharacterPublicationStatuses();
  } finally {
    console.warn = warn;
  }
  assert.deepEqual(warnings, ['Mirrowvale could not refresh publication statuses.']);
  assert.deepEqual(app.dialogs, []);
});

const PUBLIC = {
  publicCharacterId: 'pub-9', name: '  Wren  ', creatorProfileId: ' profile-author-000001 ', creatorId: ' ' + 'W'.repeat(70), tags: 'scout, forest',
  gender: 'female', contentRating: 'nsfw', publicDescription: 'A scout.', personalityProfile: 'Watchful.', greeting: 'Hush.',
  imageUrls: [1, 2, 3, 4, 5, 6].map((n) => `https://img.example/${n}.png`), addCount: 3,
};

async function openPublic(record = PUBLIC, more = {}) {
  const app = await openSharedLibrary(Object.assign({
    characters: [{ name: 'Mine', creatorProfileId: OWN }],
    routes: {
      'GET /api/public': () => ({ body: { characters: [{ id: 'pub-9', name: 'Wren' }] } }),
      'GET /api/public/pub-9': () => ({ body: { character: record } }),
      'POST /api/public/pub-9/add': () => ({ body: { ok: true } }),
    },
  }, more));
  for (const n of [1, 2, 3, 4, 5, 6]) app.service.image(`https://img.example/${n}.png`, { bytes: Uint8Array.from([n]) });
  app.page.showHome();
  await app.settle();
  app.click(app.$('.public-library-card'));
  await app.settle();
  return app;
}

async function pressAdd(app) {
  app.click(app.button('Add to Library'));
  await app.settle();
}

test('Add to Library copies the character with its first four pictures as data URLs and counts it', async () => {
  const app = await openPublic();
  await pressAdd(app);
  const copy = app.page.characters[1];
  assert.deepEqual(copy, {
    name: 'Wren', tags: ['scout', 'forest'], imageData: 'data:image/png;base64,AQ==',
    imageDataList: [1, 2, 3, 4].map((n) => 'data:image/png;base64,' + Buffer.from([n]).toString('base64')),
    publicDescription: 'A scout.', totalChats: 0, totalInteractions: 0, usageStatsVersion: 1, contentRating: 'NSFW', gender: 'Female',
    physicalDescription: '', personalityProfile: 'Watchful.', scenario: '', greeting: 'Hush.', extraDetails: '',
    lorebookEnabled: false, lorebookId: '', creatorProfileId: 'profile-author-000001', creatorId: 'W'.repeat(64),
    sourcePublicCharacterId: 'pub-9', isFavorite: false,
  });
  assert.equal(app.saves.at(-1).characters.length, 2);
  assert.deepEqual(app.service.requests.filter((request) => request.url.startsWith('https://img.example/')).map((request) => request.url),
    [1, 2, 3, 4].map((n) => `https://img.example/${n}.png`));
  assert.deepEqual(app.service.requests.find((request) => request.url.endsWith('/add')).body, { profileId: OWN });
  assert.equal(app.dialogs.at(-1), 'Wren was added to your local Character Library.');
  assert.equal(app.$('#characterQuickViewModal').classList.contains('is-open'), false);
  assert.ok(app.$('#page .character-library-page'), 'the Character Library opened');
  // The copy belongs to its author: no publication entry for the user.
  assert.equal(menuOf(app, 'Wren').querySelector('.character-publication-option'), null);
  assert.equal(app.page.chats.length, 0, 'no chat slot is added');

  // A second copy is refused by name.
  app.page.showHome();
  await app.settle();
  app.click(app.$('.public-library-card'));
  await app.settle();
  await pressAdd(app);
  assert.equal(app.dialogs.at(-1), 'Wren is already in your local Character Library.');
  assert.equal(app.page.characters.length, 2);
});

test('pressing Add to Library twice quickly adds one copy', async () => {
  const app = await openPublic();
  const button = app.button('Add to Library');
  app.click(button);
  assert.equal(button.textContent, 'Adding…');
  assert.equal(button.disabled, true);
  app.page.addPublicCharacterToLibrary('pub-9', button);
  await app.settle();
  assert.equal(app.page.characters.filter((character) => character.sourcePublicCharacterId === 'pub-9').length, 1);
  assert.equal(app.service.requests.filter((request) => request.url.endsWith('/pub-9') && request.method === 'GET').length, 2, 'the quick view and one addition');
});

test('Add to Library adds nothing when a picture, the limits or the save fail', async () => {
  const cases = [
    ['the third picture fails', (app) => app.service.image('https://img.example/3.png', { status: 404 }), 'Could not download one of the character images.', 3],
    ['a picture over plain http', (app) => app.service.image('http://img.example/2.png', {}), 'Could not download one of the character images.', 1, { imageUrls: ['https://img.example/1.png', 'http://img.example/2.png'] }],
    ['a picture that is not an image', (app) => app.service.image('https://img.example/1.png', { type: 'text/html' }), 'Could not prepare a character image for the local library.', 1],
    ['the network', (app) => app.service.image('https://img.example/1.png', { fail: true }), 'Failed to fetch', 1],
    ['a personality over its limit', () => {}, "This public character could not be copied because its character data exceeds Mirrowvale's supported character limits.", 4, { personalityProfile: 'x'.repeat(40001) }],
    ['the save', (app) => { app.failSave = true; }, 'The disk is full.', 4],
  ];
  for (const [name, arrange, message, downloads, fields] of cases) {
    const app = await openPublic(Object.assign({}, PUBLIC, fields || {}));
    arrange(app);
    const errors = [];
    const error = console.error;
    console.error = (...args) => errors.push(args[0]);
    try {
      await pressAdd(app);
    } finally {
      console.error = error;
    }
    assert.equal(app.dialogs.at(-1), 'Mirrowvale could not add this character to your library.\n\n' + message, name);
    assert.ok(errors.includes('Mirrowvale could not add this public character.'), name);
    assert.deepEqual(app.page.characters.map((character) => character.name), ['Mine'], name);
    assert.equal(app.service.requests.filter((request) => request.url.includes('img.example')).length, downloads, name);
    assert.ok(!app.service.calls().includes('POST /api/public/pub-9/add'), name);
    assert.equal(app.button('Add to Library').disabled, false, name);
    assert.equal(app.page.publicLibraryAddInProgress.size, 0, name);
  }
});

test('a failing add count keeps the copy and still says it was added', async () => {
  const app = await openPublic(PUBLIC, {
    routes: {
      'GET /api/public': () => ({ body: { characters: [{ id: 'pub-9', name: 'Wren' }] } }),
      'GET /api/public/pub-9': () => ({ body: { character: Object.assign({}, PUBLIC, { imageUrls: [] }) } }),
      'POST /api/public/pub-9/add': () => ({ status: 500, body: {} }),
    },
  });
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => warnings.push(args[0]);
  try {
    await pressAdd(app);
  } finally {
    console.warn = warn;
  }
  assert.deepEqual(warnings, ['Mirrowvale added the character locally but could not update its Shared Library popularity count.']);
  assert.equal(app.page.characters[1].name, 'Wren');
  assert.deepEqual([app.page.characters[1].imageData, app.page.characters[1].imageDataList], ['', []]);
  assert.equal(app.dialogs.at(-1), 'Wren was added to your local Character Library.');
});

test('a downloaded picture becomes a data URL of its own media type', async () => {
  const app = await openSharedLibrary();
  app.service.image('https://img.example/p.png', {});
  assert.equal(await app.page.remoteImageToDataUrl('https://img.example/p.png'), PNG_DATA_URL);
  assert.equal(await app.page.remoteImageToDataUrl('  '), '');
});
