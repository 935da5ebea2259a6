// The lorebook editor as the user works it: adding, filling and removing entry cards, the
// validation line of each card and the count as they react to typing, the image preview,
// and the save with its refusals, its undo of a failed save and its guard against a
// second start. Hostile text, also in an entry id, stays text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';
import { until } from './support/waits.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const IMAGE = 'data:image/png;base64,iVBORw0KGgo=';
const ALL_ENTRY_PROBLEMS = 'Entry Name is required. Add at least one Keyword. Details are required and must be 2,000 characters or fewer. Priority must be a whole number from 1 to 100.';

// The page, its library and the ways a user reaches the entry cards.
async function openEditor(library = {}) {
  const studio = await openCharacterStudio(library);
  const ui = {
    studio,
    page: studio.page,
    cards: () => studio.$$('#lorebookEntries .lorebook-entry-editor'),
    field: (number, name) => `#lorebookEntries .lorebook-entry-editor:nth-of-type(${number}) [data-lorebook-entry-field="${name}"]`,
    titles: () => ui.cards().map((card) => card.querySelector('.lorebook-entry-title').textContent),
    line: (number) => ui.cards()[number - 1].querySelector('.lorebook-entry-validation'),
    lineText: (number) => ui.line(number).textContent,
    count: () => studio.$('#lorebookEntryCount').textContent,
    addButton: () => studio.$('#addLorebookEntryButton'),
    add: () => studio.clickText('#page button', 'Add Entry'),
    remove: (number) => studio.click(ui.cards()[number - 1].querySelector('button')),
    fill(number, values) {
      for (const [name, value] of Object.entries(values)) studio.type(ui.field(number, name), value);
    },
    heading: () => studio.$('#page h2').textContent,
    saves: () => studio.calls.filter((call) => call.name === 'save_app_data'),
  };
  return ui;
}

const GOOD_ENTRIES = [
  { name: 'Ravenmoor City', priority: '10', keywords: 'Ravenmoor, Old District', details: 'A walled city of *fog*.' },
  { name: 'Raven Street', priority: '20', keywords: 'Raven Street', details: 'The market street.' },
];

test('a new editor starts empty, and an added entry shows every problem until it is filled', async () => {
  const ui = await openEditor();
  const { studio } = ui;
  studio.document.body.classList.add('character-editor-mode');
  studio.page.showCreateLorebook();

  assert.equal(ui.heading(), 'Create Lorebook');
  assert.ok(studio.$('.sidebar-nav-button[data-sidebar-page="lorebooks"]').classList.contains('is-active'));
  assert.equal(studio.document.body.classList.contains('character-editor-mode'), false);
  assert.match(studio.$('#page').textContent, /The Lorebook name and image help users organize their library\. Only Details from matching entries are silently sent to the AI\./);
  assert.doesNotMatch(studio.$('#page').textContent, /Choose a new image only if/);
  assert.equal(studio.$('#lorebookImage').accept, 'image/*');
  assert.equal(studio.$('#lorebookImage').multiple, false);
  assert.equal(studio.$('#lorebookImagePreview').hidden, true);
  assert.equal(studio.$('#lorebookName').maxLength, 100);
  assert.equal(studio.$('#lorebookName').placeholder, 'Example: Ravenmoor Horror Setting');
  assert.equal(ui.count(), '0 / 100 entries');
  assert.equal(studio.$('#lorebookEntries').textContent, 'No entries yet. Add one when you are ready.');
  assert.match(studio.$('.lorebook-entries-section').textContent,
    /Each entry requires a unique Priority from 1–100\. Mirrowvale selects the three highest-priority entries whose Keywords match recent chat text\./);
  assert.deepEqual(studio.$$('.lorebook-editor-actions button').map((button) => button.textContent), ['Save Lorebook', 'Cancel']);

  ui.add();
  assert.deepEqual(ui.titles(), ['Entry 1']);
  assert.equal(ui.count(), '1 / 100 entries');
  assert.equal(ui.lineText(1), '0 / 2,000 characters — ' + ALL_ENTRY_PROBLEMS);
  assert.ok(ui.line(1).classList.contains('is-error'));
  assert.equal(studio.document.activeElement, studio.$(ui.field(1, 'name')), 'the new entry is ready for typing');
  const card = ui.cards()[0];
  assert.equal(card.querySelector('[data-lorebook-entry-field="name"]').maxLength, 120);
  assert.equal(card.querySelector('[data-lorebook-entry-field="keywords"]').maxLength, 500);
  assert.equal(card.querySelector('[data-lorebook-entry-field="details"]').maxLength, 2000);
  const priority = card.querySelector('[data-lorebook-entry-field="priority"]');
  assert.deepEqual([priority.type, priority.min, priority.max, priority.step, priority.value], ['number', '1', '100', '1', '']);

  // Typing a name takes its message away at once.
  studio.type(ui.field(1, 'name'), 'Ravenmoor City');
  assert.doesNotMatch(ui.lineText(1), /Entry Name is required\./);
  assert.match(ui.lineText(1), /^0 \/ 2,000 characters — Add at least one Keyword\./);
  ui.fill(1, GOOD_ENTRIES[0]);
  assert.equal(ui.lineText(1), '23 / 2,000 characters');
  assert.equal(ui.line(1).classList.contains('is-error'), false);
  assert.equal(studio.page.updateLorebookEntryValidation(), true);
});

test('the priority line: out of range, fractions and repeats, with a repeated invalid priority naming only the range', async () => {
  const ui = await openEditor();
  ui.page.showCreateLorebook();
  ui.add();
  ui.add();
  ui.fill(1, GOOD_ENTRIES[0]);
  ui.fill(2, GOOD_ENTRIES[1]);
  const range = 'Priority must be a whole number from 1 to 100.';
  const cases = [
    { first: '', second: '20', lines: [range, null] },
    { first: '0', second: '20', lines: [range, null] },
    { first: '101', second: '20', lines: [range, null] },
    { first: '2.5', second: '20', lines: [range, null] },
    { first: '5', second: '5', lines: ['Priority 5 is already used. Choose a different number.', 'Priority 5 is already used. Choose a different number.'] },
    { first: '0', second: '0', lines: [range, range] },
    { first: '1', second: '100', lines: [null, null] },
  ];
  for (const row of cases) {
    ui.studio.type(ui.field(1, 'priority'), row.first);
    ui.studio.type(ui.field(2, 'priority'), row.second);
    row.lines.forEach((problem, index) => {
      const where = `${row.first} / ${row.second}, entry ${index + 1}`;
      const text = ui.lineText(index + 1);
      if (problem) assert.ok(text.endsWith(' — ' + problem), `${where}: ${text}`);
      else assert.doesNotMatch(text, / — /, where);
    });
    assert.equal(ui.page.updateLorebookEntryValidation(), row.lines.every((problem) => problem === null));
  }
});

test('removing entry 2 of 3 renumbers the rest and keeps what was typed, trimmed', async () => {
  const ui = await openEditor();
  ui.page.showCreateLorebook();
  ui.add();
  ui.add();
  ui.add();
  const ids = ui.cards().map((card) => card.getAttribute('data-lorebook-entry-id'));
  assert.equal(new Set(ids).size, 3);
  ids.forEach((id) => assert.match(id, /^entry-[0-9a-z]+-[0-9a-z]{1,5}$/));
  ui.fill(1, { name: '  Alpha  ', priority: '3', keywords: ' a ', details: ' first ' });
  ui.fill(2, { name: 'Beta' });
  ui.fill(3, { name: ' Gamma', details: 'third  ' });

  ui.remove(2);
  assert.deepEqual(ui.titles(), ['Entry 1', 'Entry 2']);
  assert.deepEqual(ui.cards().map((card) => card.getAttribute('data-lorebook-entry-id')), [ids[0], ids[2]]);
  assert.deepEqual(ui.page.collectLorebookEntriesFromEditor(), [
    { id: ids[0], name: 'Alpha', keywords: 'a', details: 'first', priority: 3 },
    { id: ids[2], name: 'Gamma', keywords: '', details: 'third', priority: 0 },
  ]);
  assert.equal(ui.studio.$(ui.field(1, 'name')).value, 'Alpha');
  assert.equal(ui.count(), '2 / 100 entries');
  assert.deepEqual(ui.studio.confirms, [], 'nothing is asked');

  ui.remove(1);
  ui.remove(1);
  assert.equal(ui.count(), '0 / 100 entries');
  assert.equal(ui.studio.$('#lorebookEntries').textContent, 'No entries yet. Add one when you are ready.');
});

test('with 100 entries Add Entry is disabled and refuses with the limit message; removing one enables it', async () => {
  const entries = Array.from({ length: 100 }, (_, index) => ({ id: `entry-${index}`, name: `E${index}`, keywords: 'k', details: 'd', priority: index + 1 }));
  const ui = await openEditor({ lorebooks: [{ id: 'lorebook-full', name: 'Full', imageData: '', entries }] });
  ui.page.showEditLorebook(0);
  assert.equal(ui.count(), '100 / 100 entries');
  assert.equal(ui.addButton().disabled, true);
  ui.page.addLorebookEntry();
  assert.deepEqual(ui.studio.alerts, ['A Lorebook can contain no more than 100 entries.']);
  assert.equal(ui.cards().length, 100);

  ui.remove(100);
  assert.equal(ui.count(), '99 / 100 entries');
  assert.equal(ui.addButton().disabled, false);
  ui.add();
  assert.equal(ui.addButton().disabled, true);
  assert.equal(ui.titles()[99], 'Entry 100');
});

test('a save is refused with every problem listed and nothing stored; once fixed, the record has exactly its four members', async () => {
  const ui = await openEditor();
  const { studio } = ui;
  ui.page.showCreateLorebook();
  ui.add();
  ui.add();
  ui.fill(1, { ...GOOD_ENTRIES[0], priority: '5' });
  ui.fill(2, { ...GOOD_ENTRIES[1], priority: '5' });
  studio.clickText('#page button', 'Save Lorebook');
  await studio.settle();
  assert.deepEqual(studio.alerts, [
    'Mirrowvale could not save this Lorebook:\n\nLorebook name is required.\n'
      + 'Entry 1 repeats Priority 5. Each entry must use a different Priority.\n'
      + 'Entry 2 repeats Priority 5. Each entry must use a different Priority.',
  ]);
  assert.deepEqual(ui.page.lorebooks, []);
  assert.deepEqual(ui.saves(), []);
  assert.equal(ui.heading(), 'Create Lorebook', 'the editor stays open');

  studio.type('#lorebookName', '  Ravenmoor  ');
  studio.type(ui.field(2, 'priority'), '20');
  studio.clickText('#page button', 'Save Lorebook');
  await studio.settle();
  assert.equal(studio.alerts[1], 'Ravenmoor was saved!');
  const saved = ui.page.lorebooks[0];
  assert.deepEqual(Object.keys(saved), ['id', 'name', 'imageData', 'entries']);
  assert.match(saved.id, /^lorebook-[0-9a-z]+-[0-9a-z]{1,7}$/);
  assert.equal(saved.name, 'Ravenmoor');
  assert.equal(saved.imageData, '');
  assert.deepEqual(saved.entries.map((entry) => Object.keys(entry)), [
    ['id', 'name', 'keywords', 'details', 'priority'], ['id', 'name', 'keywords', 'details', 'priority'],
  ]);
  assert.deepEqual(saved.entries.map((entry) => [entry.name, entry.priority]), [['Ravenmoor City', 5], ['Raven Street', 20]]);
  assert.equal(ui.saves().length, 1);
  assert.deepEqual(ui.saves()[0].args.data.lorebooks, [saved]);
  assert.equal(ui.page.editingLorebookIndex, null);
  assert.equal(studio.$('#page .lorebook-details-name').textContent, 'Ravenmoor', 'its details page opens');

  // The character editor's lorebook choice offers the new lorebook at once.
  ui.page.showCreateCharacter();
  const options = studio.$$('#characterLorebookId option').map((option) => [option.value, option.textContent]);
  assert.deepEqual(options, [['', 'Select a Lorebook'], [saved.id, 'Ravenmoor']]);
  assert.equal(studio.$('.character-lorebook-empty-hint'), null);
});

test('a lorebook with a name and no entries saves', async () => {
  const ui = await openEditor();
  ui.page.showCreateLorebook();
  ui.studio.type('#lorebookName', 'Empty Shelf');
  ui.studio.clickText('#page button', 'Save Lorebook');
  await ui.studio.settle();
  assert.deepEqual(ui.studio.alerts, ['Empty Shelf was saved!']);
  assert.deepEqual(ui.page.lorebooks.map((lorebook) => [lorebook.name, lorebook.entries]), [['Empty Shelf', []]]);
});

test('an edit keeps the id and the image, replaces the record in place and drops unknown members', async () => {
  const stored = [
    { id: 'lorebook-a', name: 'First', imageData: '', entries: [] },
    { id: 'lorebook-b', name: 'Harbour', imageData: IMAGE, author: 'someone', entries: [{ name: 'Quay', keywords: 'quay', details: 'Floods.', priority: 4 }] },
  ];
  const ui = await openEditor({ lorebooks: stored });
  const { studio } = ui;
  ui.page.showEditLorebook('1');
  assert.equal(ui.heading(), 'Edit Lorebook');
  assert.match(studio.$('#page').textContent, /Choose a new image only if you want to replace the current one\./);
  assert.equal(studio.$('#lorebookImagePreview').hidden, false);
  assert.equal(studio.$('#lorebookImagePreview').getAttribute('src'), IMAGE);
  assert.equal(studio.$('#lorebookName').value, 'Harbour');
  assert.equal(studio.$(ui.field(1, 'priority')).value, '4');
  assert.match(ui.cards()[0].getAttribute('data-lorebook-entry-id'), /^entry-/, 'an entry without an id gets one');
  assert.deepEqual(studio.$$('.lorebook-editor-actions button').map((button) => button.textContent), ['Save Changes', 'Cancel']);

  studio.type('#lorebookName', 'Harbour Town');
  studio.clickText('#page button', 'Save Changes');
  await studio.settle();
  assert.deepEqual(studio.alerts, ['Harbour Town was updated!']);
  assert.equal(ui.page.lorebooks.length, 2);
  assert.equal(ui.page.lorebooks[0].name, 'First');
  assert.deepEqual(Object.keys(ui.page.lorebooks[1]), ['id', 'name', 'imageData', 'entries']);
  assert.equal(ui.page.lorebooks[1].id, 'lorebook-b');
  assert.equal(ui.page.lorebooks[1].imageData, IMAGE);
  assert.equal(studio.$('.lorebook-details-page').getAttribute('data-lorebook-index'), '1');
});

test('Cancel leads back without asking: to the library when creating, to the details page when editing', async () => {
  const ui = await openEditor({ lorebooks: [{ id: 'lorebook-a', name: 'Atlas', imageData: '', entries: [] }] });
  const { studio } = ui;
  ui.page.showCreateLorebook();
  studio.type('#lorebookName', 'Draft');
  studio.clickText('#page button', 'Cancel');
  assert.equal(ui.heading(), 'Lorebook Library');
  ui.page.showEditLorebook(0);
  studio.type('#lorebookName', 'Changed');
  studio.clickText('#page button', 'Cancel');
  assert.equal(studio.$('#page .lorebook-details-name').textContent, 'Atlas');
  assert.deepEqual(studio.confirms, []);
  assert.equal(ui.page.lorebooks[0].name, 'Atlas');
});

// The next save waits until the test ends it: `finish(error)` fails it, `finish()` lets
// it succeed. Later saves succeed at once.
function holdSave(studio) {
  const held = {};
  studio.saveAnswer = () => {
    studio.saveAnswer = () => null;
    return new Promise((resolve, reject) => {
      held.finish = (error) => (error ? reject(error) : resolve(null));
    });
  };
  return held;
}

test('a failed save of a new lorebook takes out only its own record and keeps the editor open', async () => {
  const ui = await openEditor({ lorebooks: [{ id: 'lorebook-a', name: 'Atlas', imageData: '', entries: [] }] });
  const { studio } = ui;
  ui.page.showCreateLorebook();
  studio.type('#lorebookName', 'Doomed');
  const held = holdSave(studio);
  studio.clickText('#page button', 'Save Lorebook');
  await studio.settle();
  // Another lorebook arrives while the save waits, and must survive the undo.
  const arrived = { id: 'lorebook-late', name: 'Late', imageData: '', entries: [] };
  ui.page.lorebooks.unshift(arrived);
  held.finish('The disk is full.');
  await studio.settle();
  assert.deepEqual(studio.alerts, ['Mirrowvale could not save this Lorebook. No changes were kept.\n\nThe disk is full.']);
  assert.deepEqual(ui.page.lorebooks.map((lorebook) => lorebook.name), ['Late', 'Atlas']);
  assert.equal(ui.page.lorebooks[0], arrived);
  assert.equal(ui.heading(), 'Create Lorebook');
  assert.equal(studio.$('#lorebookName').value, 'Doomed');
  assert.equal(studio.$('#lorebookSaveButton').disabled, false);
});

test('a failed save of an edit puts the stored record back, wherever it has moved', async () => {
  const original = { id: 'lorebook-a', name: 'Atlas', imageData: '', entries: [], extra: 'kept' };
  const ui = await openEditor({ lorebooks: [original] });
  const { studio } = ui;
  ui.page.showEditLorebook(0);
  const storedObject = ui.page.lorebooks[0];
  studio.type('#lorebookName', 'Renamed');
  const held = holdSave(studio);
  studio.clickText('#page button', 'Save Changes');
  await studio.settle();
  ui.page.lorebooks.unshift({ id: 'lorebook-new', name: 'New', imageData: '', entries: [] });
  held.finish(new Error('write failed'));
  await studio.settle();
  assert.deepEqual(studio.alerts, ['Mirrowvale could not save this Lorebook. No changes were kept.\n\nError: write failed']);
  assert.equal(ui.page.lorebooks[1], storedObject);
  assert.equal(ui.page.lorebooks[1].extra, 'kept');
  assert.equal(ui.page.lorebooks.length, 2);
  assert.equal(ui.heading(), 'Edit Lorebook');
});

test('a double click adds the new lorebook once: the button is disabled while its save runs', async () => {
  const ui = await openEditor();
  const { studio } = ui;
  ui.page.showCreateLorebook();
  studio.type('#lorebookName', 'Once');
  const held = holdSave(studio);
  const button = studio.$('#lorebookSaveButton');
  studio.click(button);
  assert.equal(button.disabled, true);
  studio.click(button);
  const repeated = ui.page.saveLorebook();
  await studio.settle();
  held.finish();
  await repeated;
  await studio.settle();
  assert.deepEqual(ui.page.lorebooks.map((lorebook) => lorebook.name), ['Once']);
  assert.equal(ui.saves().length, 1);
  assert.deepEqual(studio.alerts, ['Once was saved!']);
});

test('a picked image is shown and saved; a file that is no image is refused and the image stays', async () => {
  const ui = await openEditor();
  const { studio, page } = ui;
  page.showCreateLorebook();
  const picker = studio.$('#lorebookImage');
  // Resolves once the pick has ended in a new image or an alert; a busy machine reads
  // files slowly.
  const pick = async (files) => {
    const before = [page.selectedLorebookImageData, studio.alerts.length];
    Object.defineProperty(picker, 'files', { value: files, configurable: true });
    picker.dispatchEvent(new studio.window.Event('change', { bubbles: true }));
    await until(() => page.selectedLorebookImageData !== before[0] || studio.alerts.length !== before[1],
      'the pick to end in an image or an alert', 3000);
  };
  await pick([studio.imageFile('map.png', 'map'), studio.imageFile('other.png', 'other')]);
  const preview = studio.$('#lorebookImagePreview');
  assert.equal(preview.hidden, false);
  assert.equal(preview.getAttribute('src'), 'data:image/png;base64,' + Buffer.from('map').toString('base64'));
  assert.equal(preview.alt, 'Lorebook image preview');
  assert.equal(preview.getAttribute('width'), '250');

  await pick([studio.imageFile('notes.txt', 'text', 'text/plain')]);
  assert.deepEqual(studio.alerts, ['Mirrowvale could not read notes.txt.']);
  assert.equal(page.selectedLorebookImageData, preview.getAttribute('src'));

  studio.type('#lorebookName', 'Map Room');
  studio.clickText('#page button', 'Save Lorebook');
  await studio.settle();
  assert.equal(page.lorebooks[0].imageData, preview.getAttribute('src'));
  assert.equal(studio.$('.lorebook-details-image').getAttribute('src'), page.lorebooks[0].imageData);
});

test('hostile text stays text in the editor, and an entry id with quotes still finds its entry', async () => {
  const quotedId = 'entry-"><img src=x onerror=alert(2)>\'';
  const ui = await openEditor({
    lorebooks: [{
      id: 'lorebook-h',
      name: HOSTILE,
      imageData: 'data:image/png;base64,AA" onerror="alert(3)',
      entries: [
        { id: quotedId, name: HOSTILE, keywords: HOSTILE, details: HOSTILE, priority: 1 },
        { id: 'entry-plain', name: 'Plain', keywords: 'plain', details: 'Plain.', priority: 2 },
      ],
    }],
  });
  const { studio } = ui;
  ui.page.showEditLorebook(0);
  assert.equal(studio.$('#lorebookName').value, HOSTILE);
  assert.equal(studio.$(ui.field(1, 'details')).value, HOSTILE);
  assert.equal(ui.cards()[0].getAttribute('data-lorebook-entry-id'), quotedId);
  assert.equal(studio.$('#lorebookImagePreview').getAttribute('src'), 'data:image/png;base64,AA" onerror="alert(3)');
  assert.equal(studio.$$('#page img[src="x"], #page [onerror]').length, 0);

  studio.click(ui.cards()[0].querySelector('button'));
  assert.deepEqual(ui.page.collectLorebookEntriesFromEditor().map((entry) => entry.id), ['entry-plain']);
  studio.clickText('#page button', 'Save Changes');
  await studio.settle();
  assert.deepEqual(ui.page.lorebooks[0].entries.map((entry) => entry.id), ['entry-plain']);
  assert.equal(studio.$$('#page img[src="x"], #page [onerror]').length, 0);
});
