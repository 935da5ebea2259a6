// Saving and deleting personas: the record that reaches the library file, the refusals in
// their order, the budget limit, the undo of a failed save, repeated starts, and deletion
// with every reference to the persona cleared in one save.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HOSTILE, IMAGE, MAE, RIN, openPersonaPages } from './support/persona-fixture.js';

const RECORD_MEMBERS = [
  'id', 'name', 'imageData', 'gender', 'customGender', 'pronouns', 'physicalDescription', 'personalityBackground', 'extraDetails',
];

async function openEditor({ personas = [MAE, RIN], index = null, ...options } = {}) {
  const app = await openPersonaPages({ personas, ...options });
  if (index === null) app.page.showCreatePersona();
  else app.page.showEditPersona(index);
  return app;
}

// Fills the form as a user does; `gender` is chosen before the texts so Custom shows its field.
function fill(app, values) {
  if (values.gender !== undefined) app.choose('#personaGender', values.gender);
  for (const [id, value] of Object.entries(values)) {
    if (id !== 'gender') app.type('#' + id, value);
  }
}

async function clickSave(app) {
  app.click('#personaSaveButton');
  await app.settle();
}

test('a new persona is saved with exactly the members of a record, trimmed, and its details page opens', async () => {
  const app = await openEditor();
  await app.choosePersonaImage([new app.window.File(['RIN'], 'rin.png', { type: 'image/png' })]);
  fill(app, {
    gender: 'custom',
    personaName: `  ${HOSTILE}  `,
    personaCustomGender: '  Agender ',
    personaPronouns: ' they/them ',
    personaPhysicalDescription: '  Tall.  ',
    personaPersonalityBackground: '\nCalm.\n',
    personaExtraDetails: ' ',
  });
  await clickSave(app);

  const saved = app.page.personas[2];
  assert.deepEqual(Object.keys(saved), RECORD_MEMBERS);
  assert.match(saved.id, /^persona-[0-9a-z]+-[0-9a-z]{1,7}$/);
  assert.deepEqual({ ...saved, id: '' }, {
    id: '',
    name: HOSTILE,
    imageData: IMAGE,
    gender: 'custom',
    customGender: 'Agender',
    pronouns: 'they/them',
    physicalDescription: 'Tall.',
    personalityBackground: 'Calm.',
    extraDetails: '',
  });
  assert.deepEqual(app.savedLibraries().map((library) => library.personas.length), [3]);
  assert.deepEqual(app.alerts, [`${HOSTILE} was saved!`]);
  assert.equal(app.page.editingPersonaIndex, null);
  assert.equal(app.$('#page .persona-details-page').getAttribute('data-persona-index'), '2');
  assert.equal(app.$('#page h2').textContent, HOSTILE);
});

test('an edit replaces the persona in place, keeps its id and image, and drops unknown members', async () => {
  const app = await openEditor({ personas: [MAE, { ...RIN, extra: 'dropped' }], index: 1 });
  fill(app, { gender: 'male', personaName: 'Rin Vale' });
  await clickSave(app);
  assert.deepEqual(app.page.personas[1], {
    ...RIN, name: 'Rin Vale', gender: 'male', customGender: '',
  });
  assert.deepEqual(Object.keys(app.page.personas[1]), RECORD_MEMBERS);
  assert.deepEqual(app.page.personas[0], MAE);
  assert.deepEqual(app.alerts, ['Rin Vale was updated!']);
  assert.equal(app.$('#page .persona-details-page h2').textContent, 'Rin Vale');
});

for (const c of [
  { name: 'an empty name', values: { gender: 'male', personaName: '   ' }, alert: 'Please enter a persona name first.' },
  {
    name: 'no gender, even with every other field filled',
    values: { personaName: 'Rin', personaPronouns: 'they/them', personaPhysicalDescription: 'Tall.', personaPersonalityBackground: 'Calm.', personaExtraDetails: 'Quiet.' },
    alert: "Please select this persona's gender.",
  },
  { name: 'a custom gender left empty', values: { gender: 'custom', personaName: 'Rin', personaCustomGender: '  ' }, alert: 'Please enter a custom gender for this persona.' },
  { name: 'an empty name comes before a missing gender', values: { personaName: '' }, alert: 'Please enter a persona name first.' },
]) {
  test(`the save is refused for ${c.name}`, async () => {
    const app = await openEditor();
    fill(app, c.values);
    await clickSave(app);
    assert.deepEqual(app.alerts, [c.alert]);
    assert.equal(app.page.personas.length, 2);
    assert.deepEqual(app.savedLibraries(), []);
    assert.equal(app.$('#page h2').textContent, 'Create Persona');
  });
}

test('a total of exactly 8,000 saves; 8,001 is refused with the total and the limit', async () => {
  // "Ada" and "Female" count 9.
  const app = await openEditor();
  fill(app, { gender: 'female', personaName: 'Ada', personaExtraDetails: 'x'.repeat(8001 - 9) });
  await clickSave(app);
  assert.deepEqual(app.alerts, ["This persona is too large for Mirrowvale's included local AI.\n\nPersona Total is 8,001 / 8,000 characters."]);
  assert.equal(app.page.personas.length, 2);
  assert.deepEqual(app.savedLibraries(), []);

  app.type('#personaExtraDetails', 'x'.repeat(8000 - 9));
  await clickSave(app);
  assert.equal(app.alerts[1], 'Ada was saved!');
  assert.equal(app.page.personas.length, 3);
});

test('switching from Custom to Male saves an empty custom gender', async () => {
  const app = await openEditor({ index: 1 });
  app.choose('#personaGender', 'male');
  await clickSave(app);
  assert.deepEqual([app.page.personas[1].gender, app.page.personas[1].customGender], ['male', '']);
});

test('a failed new save takes out only its own record, keeps the editor and says nothing was kept', async () => {
  const app = await openEditor();
  fill(app, { gender: 'female', personaName: 'Ada', personaPronouns: 'she/her' });
  const other = { ...MAE, id: 'persona-other', name: 'Added meanwhile' };
  app.saveAnswer = () => {
    // Another persona arrives while this save waits for the file.
    app.page.personas.unshift(other);
    return Promise.reject('The library file is read-only.');
  };
  await clickSave(app);
  assert.deepEqual(app.page.personas.map((persona) => persona.name), ['Added meanwhile', 'Mae', 'Rin']);
  assert.deepEqual(app.alerts, ['Mirrowvale could not save this persona to its library file. No changes were kept.\n\nThe library file is read-only.']);
  assert.equal(app.$('#page h2').textContent, 'Create Persona');
  assert.equal(app.$('#personaName').value, 'Ada');
  assert.equal(app.$('#personaSaveButton').disabled, false);
});

test('a failed edit puts the old record back and leaves the editor open', async () => {
  const app = await openEditor({ index: 1 });
  fill(app, { personaName: 'Changed' });
  app.saveAnswer = () => Promise.reject(new Error('disk full'));
  await clickSave(app);
  assert.deepEqual(app.page.personas, [MAE, RIN]);
  assert.deepEqual(app.alerts, ['Mirrowvale could not save this persona to its library file. No changes were kept.\n\nError: disk full']);
  assert.equal(app.$('#page h2').textContent, 'Edit Persona');
  assert.equal(app.$('#personaName').value, 'Changed');
  assert.equal(app.page.editingPersonaIndex, 1);
});

test('a second click while the save runs is refused, so the persona is added once', async () => {
  const app = await openEditor();
  fill(app, { gender: 'male', personaName: 'Bo' });
  let finish;
  app.saveAnswer = () => new Promise((resolve) => { finish = resolve; });
  app.click('#personaSaveButton');
  assert.equal(app.$('#personaSaveButton').disabled, true);
  // The button is disabled; a second start by any other way is refused too.
  app.page.savePersona();
  await app.settle();
  finish(null);
  await app.settle();
  assert.deepEqual(app.page.personas.map((persona) => persona.name), ['Mae', 'Rin', 'Bo']);
  assert.equal(app.savedLibraries().length, 1);
  assert.deepEqual(app.alerts, ['Bo was saved!']);
});

test('an edit finds its persona by id when a persona before it went away meanwhile', async () => {
  const app = await openEditor({ index: 1 });
  fill(app, { personaName: 'Rin Vale' });
  app.page.personas.splice(0, 1);
  await clickSave(app);
  assert.deepEqual(app.page.personas.map((persona) => [persona.id, persona.name]), [['persona-rin', 'Rin Vale']]);
});

// The library of the deletion tests: two characters whose conversations use Rin, and one
// whose chats are still an older plain message list.
const CHARACTERS = [{ name: 'Ava' }, { name: 'Bram' }, { name: 'Old' }];
const CHATS = [
  { activeChatId: 'a1', conversations: [{ id: 'a1', personaId: 'persona-rin' }, { id: 'a2', personaId: 'persona-mae' }] },
  { activeChatId: 'b1', conversations: [{ id: 'b1', personaId: 'persona-rin' }] },
  [{ role: 'user', text: 'hi', personaId: 'persona-rin' }],
];
const PROFILE = { profileId: 'profile-current-user-0001', creatorId: 'Quill', defaultPersonaId: 'persona-rin' };

async function openForDeletion() {
  const app = await openPersonaPages({ personas: [MAE, RIN], characters: CHARACTERS, chats: CHATS, profile: PROFILE });
  app.page.showPersonaDetails(1);
  return app;
}

test('deleting clears every chat and the Profile default in one save, then shows the library', async () => {
  const app = await openForDeletion();
  app.clickText('#page button', 'Delete Persona');
  assert.deepEqual(app.confirms, ['Delete the persona "Rin"? Chats using it will switch to No Persona. This cannot be undone.']);
  assert.deepEqual(app.page.personas, [MAE]);
  assert.deepEqual(app.alerts, ['Rin was deleted.']);
  assert.equal(app.$('#page h2').textContent, 'Persona Library');
  await app.settle();

  const saves = app.savedLibraries();
  assert.equal(saves.length, 1);
  const [saved] = saves;
  assert.deepEqual(saved.personas, [MAE]);
  assert.deepEqual(saved.chats[0].conversations.map((conversation) => conversation.personaId), ['', 'persona-mae']);
  assert.deepEqual(saved.chats[1].conversations.map((conversation) => conversation.personaId), ['']);
  assert.deepEqual(saved.chats[2], CHATS[2], 'the older form is left untouched');
  assert.equal(saved.profile.defaultPersonaId, '');
  assert.equal(saved.profile.profileId, PROFILE.profileId);
  assert.equal(saved.profile.creatorId, PROFILE.creatorId);
});

test('a declined confirmation changes nothing; no persona at the index shows the library', async () => {
  const app = await openForDeletion();
  app.confirmAnswer = false;
  app.clickText('#page button', 'Delete Persona');
  await app.settle();
  assert.deepEqual(app.page.personas, [MAE, RIN]);
  assert.deepEqual(app.savedLibraries(), []);
  assert.equal(app.$('#page .persona-details-page h2').textContent, 'Rin');

  app.page.deletePersona(5);
  assert.equal(app.$('#page h2').textContent, 'Persona Library');
  assert.equal(app.confirms.length, 1);
});

test('deleting from a card closes the quick view and keeps another default persona', async () => {
  const app = await openPersonaPages({ personas: [MAE, RIN], profile: { ...PROFILE, defaultPersonaId: 'persona-mae' } });
  app.page.showPersonas();
  app.page.showPersonaQuickView(1);
  app.page.deletePersona('1');
  await app.settle();
  assert.equal(app.isPersonaQuickViewOpen(), false);
  assert.equal(app.savedLibraries()[0].profile.defaultPersonaId, 'persona-mae');
  assert.equal(app.$('.persona-library-count').textContent, '1 persona');
});
