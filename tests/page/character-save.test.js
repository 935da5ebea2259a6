// Saving the character editor's draft: the record that reaches the library file, the
// refusals, the undo of a failed save, repeated starts, the Image Studio clean-up of
// removed images, and images that joined the character while the editor was open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio, PROFILE } from './support/character-editor-fixture.js';

const IMAGE_1 = 'data:image/png;base64,MQ==';
const IMAGE_2 = 'data:image/png;base64,Mg==';
const IMAGE_3 = 'data:image/png;base64,Mw==';
const HOSTILE = '<img src=x onerror=alert(1)>';

const RECORD_MEMBERS = [
  'name', 'tags', 'imageData', 'imageDataList', 'publicDescription', 'gender', 'contentRating', 'isFavorite',
  'totalChats', 'totalInteractions', 'usageStatsVersion', 'physicalDescription', 'personalityProfile', 'scenario',
  'greeting', 'extraDetails', 'lorebookEnabled', 'lorebookId', 'creatorProfileId', 'creatorId', 'publicCharacterId',
  'publicationStatus', 'moderationReason',
];

const LOREBOOKS = [{ id: 'lore-1', name: 'Harbour Lore', entries: [] }];

// A stored character as older data and the Shared Library leave them: legacy members, a
// copy's source id, counters as text.
const STORED = {
  name: 'Ava',
  tags: ['noir'],
  imageData: IMAGE_1,
  imageDataList: [IMAGE_1, IMAGE_2, IMAGE_3],
  images: [IMAGE_1],
  favorite: true,
  isFavorite: true,
  totalChats: '4',
  totalInteractions: 9.7,
  publicDescription: 'Detective.',
  greeting: 'Hello there.',
  lorebookEnabled: false,
  lorebookId: '',
  creatorProfileId: 'profile-original-author-01',
  creatorId: '  Original Author  ',
  publicCharacterId: 'public-7',
  publicationStatus: 'APPROVED',
  moderationReason: 'Looks good.',
  sourcePublicCharacterId: 'public-3',
  somethingElse: 'dropped',
};

async function editStored(overrides = {}, options = {}) {
  const studio = await openCharacterStudio({ characters: [{ ...STORED, ...overrides }], lorebooks: LOREBOOKS, ...options });
  studio.page.showEditCharacter(0);
  return studio;
}

async function clickSave(studio) {
  studio.click('#characterSaveButton');
  await studio.settle();
}

test('a new character is saved with exactly the members of a record, in order, and its details page opens', async () => {
  const studio = await openCharacterStudio({ lorebooks: LOREBOOKS });
  studio.page.showCreateCharacter();
  await studio.pickFiles([studio.imageFile('a.png', '1'), studio.imageFile('b.png', '2')]);
  studio.type('#characterName', `  ${HOSTILE}  `);
  studio.type('#characterTags', 'Romance,  slow   burn, romance, ');
  studio.choose('#characterGender', 'Female');
  studio.choose('#contentRating', 'NSFW');
  studio.choose('#characterLorebookEnabled', true);
  studio.choose('#characterLorebookId', 'lore-1');
  studio.click('[data-character-detail-row="greeting"]');
  studio.type('#characterDetailModalTextarea', '  Hi.  ');
  studio.clickText('#characterDetailModal button', 'Save Field');
  await clickSave(studio);

  const saved = studio.page.characters[0];
  assert.deepEqual(Object.keys(saved), RECORD_MEMBERS);
  assert.deepEqual(saved, {
    name: HOSTILE,
    tags: ['Romance', 'slow burn'],
    imageData: IMAGE_1,
    imageDataList: [IMAGE_1, IMAGE_2],
    publicDescription: '',
    gender: 'Female',
    contentRating: 'NSFW',
    isFavorite: false,
    totalChats: 0,
    totalInteractions: 0,
    usageStatsVersion: 1,
    physicalDescription: '',
    personalityProfile: '',
    scenario: '',
    greeting: 'Hi.',
    extraDetails: '',
    lorebookEnabled: true,
    lorebookId: 'lore-1',
    creatorProfileId: PROFILE.profileId,
    creatorId: PROFILE.creatorId,
    publicCharacterId: '',
    publicationStatus: '',
    moderationReason: '',
  });
  assert.deepEqual(studio.page.chats, [null]);
  assert.deepEqual(studio.savedLibraries().map((library) => library.characters.length), [1]);
  assert.deepEqual(studio.alerts, [`${HOSTILE} was saved!`]);
  assert.deepEqual(studio.navigations, [['details', 0]]);
  assert.equal(studio.page.editingCharacterIndex, null);
  assert.equal(studio.page.characterEditorDirty, false);
});

test('an edit keeps what the editor does not own and drops every member the record does not name', async () => {
  const studio = await editStored();
  studio.type('#characterName', 'Ava Grey');
  // Counters and favourite mark changed elsewhere while the editor was open survive.
  studio.page.characters[0].totalInteractions = 15;
  studio.page.characters[0].isFavorite = false;
  await clickSave(studio);

  const saved = studio.page.characters[0];
  assert.deepEqual(Object.keys(saved), RECORD_MEMBERS);
  assert.equal(saved.name, 'Ava Grey');
  assert.equal(saved.totalChats, 4);
  assert.equal(saved.totalInteractions, 15);
  assert.equal(saved.isFavorite, false);
  assert.deepEqual(saved.imageDataList, [IMAGE_1, IMAGE_2, IMAGE_3]);
  assert.equal(saved.creatorProfileId, 'profile-original-author-01');
  assert.equal(saved.creatorId, 'Original Author');
  assert.ok(!('sourcePublicCharacterId' in saved), 'a Shared Library copy is no longer one after an edit');
  assert.ok(!('favorite' in saved) && !('images' in saved) && !('somethingElse' in saved));
  assert.deepEqual(studio.alerts, ['Ava Grey was updated!']);
  assert.deepEqual(studio.navigations, [['details', 0]]);
});

test('an edit clears an approved status and its note; every other status stays with its reason', async () => {
  const cases = [
    { stored: 'APPROVED', status: '', reason: '' },
    { stored: ' approved ', status: '', reason: '' },
    { stored: 'NEEDS_CHANGES', status: 'NEEDS_CHANGES', reason: 'Looks good.' },
    { stored: 'pending', status: 'PENDING', reason: 'Looks good.' },
    { stored: 'DENIED', status: 'DENIED', reason: 'Looks good.' },
    { stored: 'UNPUBLISHED', status: 'UNPUBLISHED', reason: 'Looks good.' },
    { stored: 'REJECTED', status: '', reason: 'Looks good.' },
  ];
  for (const { stored, status, reason } of cases) {
    const studio = await editStored({ publicationStatus: stored });
    await clickSave(studio);
    const saved = studio.page.characters[0];
    assert.equal(saved.publicationStatus, status, stored);
    assert.equal(saved.moderationReason, reason, stored);
    assert.equal(saved.publicCharacterId, 'public-7', stored);
  }
});

test('creator members: a stored text is kept, even empty; older data takes the current Profile', async () => {
  const cases = [
    { name: 'older data', overrides: { creatorProfileId: undefined, creatorId: undefined }, profileId: PROFILE.profileId, creatorId: PROFILE.creatorId },
    { name: 'empty texts', overrides: { creatorProfileId: '', creatorId: '' }, profileId: '', creatorId: '' },
    { name: 'not text', overrides: { creatorProfileId: 7, creatorId: null }, profileId: PROFILE.profileId, creatorId: PROFILE.creatorId },
    { name: 'long creator', overrides: { creatorId: 'c'.repeat(80) }, profileId: 'profile-original-author-01', creatorId: 'c'.repeat(64) },
  ];
  for (const { name, overrides, profileId, creatorId } of cases) {
    const studio = await editStored(overrides);
    await clickSave(studio);
    assert.equal(studio.page.characters[0].creatorProfileId, profileId, name);
    assert.equal(studio.page.characters[0].creatorId, creatorId, name);
  }
});

test('the lorebook switch on without an existing lorebook refuses the save; off saves no lorebook', async () => {
  const studio = await editStored();
  studio.choose('#characterLorebookEnabled', true);
  await clickSave(studio);
  assert.deepEqual(studio.alerts, ['Choose an available Lorebook before saving, or turn the Lorebook toggle off.']);
  assert.equal(studio.savedLibraries().length, 0);
  assert.equal(studio.page.characters[0].publicationStatus, 'APPROVED', 'nothing changed');
  assert.equal(studio.saveState(), 'Unsaved changes');

  studio.choose('#characterLorebookId', 'lore-1');
  studio.choose('#characterLorebookEnabled', false);
  await clickSave(studio);
  assert.equal(studio.page.characters[0].lorebookEnabled, false);
  assert.equal(studio.page.characters[0].lorebookId, '');
});

test('over-long older texts refuse the save with their limit messages and change nothing', async () => {
  const cases = [
    {
      overrides: { publicDescription: 'p'.repeat(2001) },
      alert: 'Public Description is too long for Mirrowvale.\n\nPublic Description is 2,001 / 2,000 characters.',
    },
    {
      overrides: { extraDetails: 'e'.repeat(150001) },
      alert: "Extra Details is too large for Mirrowvale's extended knowledge system.\n\nExtra Details is 150,001 / 150,000 characters. Extra Details is retrieved as extended knowledge and does not count toward the Character AI Budget.",
    },
    {
      overrides: { personalityProfile: 'x'.repeat(30000) },
      alert: "This character is too large for Mirrowvale's included local AI.\n\nPersonality Profile is 30,000 / 23,500 characters.",
    },
  ];
  for (const { overrides, alert } of cases) {
    const studio = await editStored(overrides);
    const before = studio.page.characters[0];
    studio.type('#characterName', 'Ava Grey');
    await clickSave(studio);
    assert.deepEqual(studio.alerts, [alert]);
    assert.equal(studio.page.characters[0], before);
    assert.deepEqual(studio.savedLibraries(), []);
    assert.deepEqual(studio.navigations, []);
  }
});

test('a failed save of a new character takes out exactly what it added, nothing else', async () => {
  const studio = await openCharacterStudio({ characters: [STORED] });
  studio.page.showCreateCharacter();
  studio.type('#characterName', 'Mira');
  // While the save waits, another operation adds a character of its own.
  studio.saveAnswer = () => {
    studio.page.characters.push({ name: 'Imported meanwhile' });
    studio.page.chats.push({ activeChatId: 'kept', conversations: [] });
    throw 'The disk is full.';
  };
  await clickSave(studio);

  assert.deepEqual(studio.page.characters.map((character) => character.name), ['Ava', 'Imported meanwhile']);
  assert.deepEqual(studio.page.chats, [null, { activeChatId: 'kept', conversations: [] }]);
  assert.deepEqual(studio.alerts, ['Mirrowvale could not save this character to its library file. No changes were kept.\n\nThe disk is full.']);
  assert.deepEqual(studio.navigations, []);
  assert.equal(studio.saveState(), 'Unsaved changes');
  assert.equal(studio.$('#characterSaveButton').disabled, false);
});

test('a failed save of an edit puts the same stored record back and deletes no image', async () => {
  const studio = await editStored();
  const stored = studio.page.characters[0];
  studio.click('.character-image-item:nth-child(2) .character-image-remove');
  studio.saveAnswer = () => Promise.reject('Mirrowvale could not write its temporary library file: Access denied.');
  await clickSave(studio);

  assert.equal(studio.page.characters[0], stored);
  assert.match(studio.alerts[0], /No changes were kept\.\n\nMirrowvale could not write its temporary library file: Access denied\.$/);
  assert.deepEqual(studio.bridgeNames(), ['save_app_data']);
  assert.equal(studio.saveState(), 'Unsaved changes');
});

test('a double click on the save button adds the new character once', async () => {
  const studio = await openCharacterStudio();
  studio.page.showCreateCharacter();
  studio.type('#characterName', 'Mira');
  let finishSave;
  studio.saveAnswer = () => new Promise((resolve) => { finishSave = resolve; });

  studio.click('#characterSaveButton');
  await studio.settle();
  assert.equal(studio.$('#characterSaveButton').disabled, true);
  assert.equal(studio.$('#characterUnsavedSaveButton').disabled, true);
  studio.click('#characterSaveButton');
  assert.equal(await studio.page.saveCharacter(), false, 'a direct second start is refused at once');
  assert.equal(await studio.page.saveCharacterChangesAndContinue(), false);

  finishSave(null);
  await studio.settle();
  assert.deepEqual(studio.page.characters.map((character) => character.name), ['Mira']);
  assert.deepEqual(studio.page.chats, [null]);
  assert.deepEqual(studio.alerts, ['Mira was saved!']);
  assert.equal(studio.$('#characterUnsavedSaveButton').disabled, false);
});

test('removed images are cleaned up after the library save, one after the other, without holding up the save', { timeout: 5000 }, async () => {
  const studio = await editStored();
  studio.click('.character-image-item:nth-child(3) .character-image-remove');
  studio.click('.character-image-item:nth-child(1) .character-image-remove');
  // The first clean-up never answers: the save still ends, and the second waits its turn.
  studio.deleteAnswer = () => new Promise(() => {});
  assert.equal(await studio.page.saveCharacter(), true);
  await studio.settle();

  assert.deepEqual(studio.bridgeNames(), ['save_app_data', 'delete_image_studio_output']);
  // In the order the character held them, whatever order they were removed in.
  assert.deepEqual(studio.calls[1].args, { imageData: IMAGE_1 });
  assert.deepEqual(studio.alerts, ['Ava was updated!']);
  assert.deepEqual(studio.navigations, [['details', 0]]);
  assert.equal(studio.page.characters[0].imageData, IMAGE_2);

  // Once it answers, the next removed image follows.
  const next = await openCharacterStudio({ characters: [STORED] });
  next.page.showEditCharacter(0);
  next.click('.character-image-item:nth-child(3) .character-image-remove');
  next.click('.character-image-item:nth-child(1) .character-image-remove');
  await clickSave(next);
  assert.deepEqual(next.calls.map((call) => [call.name, call.args.imageData]),
    [['save_app_data', undefined], ['delete_image_studio_output', IMAGE_1], ['delete_image_studio_output', IMAGE_3]]);
});

test('removing an image and leaving with Cancel and Discard Changes deletes nothing', async () => {
  const studio = await editStored();
  studio.click('.character-image-item:nth-child(2) .character-image-remove');
  studio.clickText('.character-editor-actions button', 'Cancel');
  studio.clickText('#characterUnsavedModal button', 'Discard Changes');
  await studio.settle();
  assert.deepEqual(studio.bridgeNames(), []);
  assert.deepEqual(studio.page.characters[0].imageDataList, [IMAGE_1, IMAGE_2, IMAGE_3]);
  assert.deepEqual(studio.navigations, [['details', 0]]);
});

test('image 2 moved to the left becomes the saved card image', async () => {
  const studio = await editStored();
  studio.click('.character-image-item:nth-child(2) button[title="Move image left"]');
  await clickSave(studio);
  assert.equal(studio.page.characters[0].imageData, IMAGE_2);
  assert.deepEqual(studio.page.characters[0].imageDataList, [IMAGE_2, IMAGE_1, IMAGE_3]);
  assert.deepEqual(studio.bridgeNames(), ['save_app_data'], 'a reordered image is not a removed one');
});

test('Save Changes in the Unsaved Changes dialog saves, stays on the editor, then runs the navigation', async () => {
  const studio = await editStored();
  studio.type('#characterName', 'Ava Grey');
  studio.click('[data-sidebar-page="characters"]');
  studio.clickText('#characterUnsavedModal button', 'Save Changes');
  await studio.settle();

  assert.equal(studio.page.characters[0].name, 'Ava Grey');
  assert.deepEqual(studio.alerts, ['Ava Grey was updated!']);
  assert.equal(studio.page.editingCharacterIndex, 0);
  assert.ok(!studio.isOpen('characterUnsavedModal'));
  // The rail click is repeated once the draft is clean, and passes.
  assert.deepEqual(studio.navigations, ['characters']);
});

test('a failed save from the dialog keeps the dialog and its navigation', async () => {
  const studio = await editStored();
  studio.type('#characterName', 'Ava Grey');
  studio.click('[data-sidebar-page="home"]');
  studio.saveAnswer = () => { throw 'Locked.'; };
  studio.clickText('#characterUnsavedModal button', 'Save Changes');
  await studio.settle();
  assert.ok(studio.isOpen('characterUnsavedModal'));
  assert.equal(typeof studio.page.pendingCharacterEditorNavigation, 'function');
  assert.equal(studio.page.characters[0].name, 'Ava');
  assert.ok(studio.$('.character-editor-main'), 'still editing');
});

// An image that joins the character while its editor is open, as Image Studio adds a
// finished generation: appended to the stored record's list, with `imageData` following.
const JOINED = 'data:image/png;base64,Sm9pbmVk';

function joinImage(studio, image = JOINED) {
  const character = studio.page.characters[0];
  studio.page.applyCharacterImages(character, studio.page.getCharacterImages(character).concat(image));
}

const deletedImages = (studio) => studio.calls.filter((call) => call.name === 'delete_image_studio_output').map((call) => call.args.imageData);

test('an image that joined the character while its editor was open is kept by the save, after the user\'s list', async () => {
  const cases = [
    { name: 'no image change', edit: () => {}, images: [IMAGE_1, IMAGE_2, IMAGE_3, JOINED], deleted: [] },
    {
      name: 'another image removed',
      edit: (studio) => studio.click('.character-image-item:nth-child(2) .character-image-remove'),
      images: [IMAGE_1, IMAGE_3, JOINED],
      deleted: [IMAGE_2],
    },
    {
      name: 'images reordered',
      edit: (studio) => studio.click('.character-image-item:nth-child(3) button[title="Move image left"]'),
      images: [IMAGE_1, IMAGE_3, IMAGE_2, JOINED],
      deleted: [],
    },
    {
      name: 'every shown image removed',
      edit: (studio) => {
        for (let i = 0; i < 3; i += 1) studio.click('.character-image-item:nth-child(1) .character-image-remove');
      },
      images: [JOINED],
      deleted: [IMAGE_1, IMAGE_2, IMAGE_3],
    },
    {
      name: 'a file picked after the join',
      edit: (studio) => studio.pickFiles([studio.imageFile('four.png', '4')]),
      images: [IMAGE_1, IMAGE_2, IMAGE_3, 'data:image/png;base64,NA==', JOINED],
      deleted: [],
    },
  ];
  for (const { name, edit, images, deleted } of cases) {
    const studio = await editStored();
    joinImage(studio);
    await edit(studio);
    studio.type('#characterName', 'Ava Grey');
    await clickSave(studio);

    const saved = studio.page.characters[0];
    assert.deepEqual(saved.imageDataList, images, name);
    assert.equal(saved.imageData, images[0], name);
    assert.deepEqual(studio.savedLibraries().at(-1).characters[0].imageDataList, images, name);
    assert.deepEqual(deletedImages(studio), deleted, name);
    assert.deepEqual(studio.alerts, ['Ava Grey was updated!'], name);
  }
});

test('a second save from the same editor keeps the joined image and removes what the user removed since', async () => {
  const studio = await editStored();
  await studio.pickFiles([studio.imageFile('four.png', '4')]);
  joinImage(studio);
  assert.equal(await studio.page.saveCharacter(true), true);
  assert.deepEqual(studio.page.characters[0].imageDataList, [IMAGE_1, IMAGE_2, IMAGE_3, 'data:image/png;base64,NA==', JOINED]);

  // The picked image was saved with the character and is now removed like any other.
  studio.click('.character-image-item:nth-child(4) .character-image-remove');
  studio.click('.character-image-item:nth-child(1) .character-image-remove');
  assert.equal(await studio.page.saveCharacter(true), true);
  await studio.settle();
  assert.deepEqual(studio.page.characters[0].imageDataList, [IMAGE_2, IMAGE_3, JOINED]);
  assert.equal(studio.page.characters[0].imageData, IMAGE_2);
  assert.deepEqual(deletedImages(studio), [IMAGE_1, 'data:image/png;base64,NA==']);
});
