// Character Studio as the user works with it: opening it, the save state, the pop-up
// detail editor, the lorebook link, the card preview and every way out of the page while
// the draft holds unsaved changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const LOREBOOKS = [{ id: 'lore-1', name: 'Harbour Lore', entries: [] }, null, { id: 'lore-2', name: '', entries: [] }];
const AVA = {
  name: 'Ava',
  tags: ['mystery', 'noir'],
  gender: 'Female',
  contentRating: 'SFW',
  publicDescription: 'A **quiet** detective.',
  greeting: 'Hello there.',
  lorebookEnabled: true,
  lorebookId: 'lore-1',
  totalChats: 3,
  totalInteractions: 12,
  isFavorite: true,
};

const rowPreview = (studio, key) => studio.$(`[data-character-detail-row="${key}"] .character-detail-row-preview`);

test('a new character opens on an empty, clean draft in the wide editor mode', async () => {
  const studio = await openCharacterStudio();
  studio.click('[data-sidebar-page="create"]');

  assert.equal(studio.$('.character-editor-main h2').textContent, 'Create Character');
  assert.equal(studio.saveState(), 'All changes saved');
  assert.equal(studio.$('#characterSaveButton').textContent, 'Save Character');
  assert.ok(studio.document.body.classList.contains('character-editor-mode'));
  assert.ok(studio.$('[data-sidebar-page="create"]').classList.contains('is-active'));
  assert.equal(studio.$('#characterImageManager').textContent, 'No images added yet.');
  assert.equal(studio.$('#characterImage').title, 'Add character images');
  assert.match(studio.$('.character-editor-section .character-editor-help').textContent, /Use the arrows to change their order\.$/);
  assert.deepEqual(studio.$$('[data-character-detail-row]').map((row) => row.getAttribute('data-character-detail-row')),
    ['publicDescription', 'physicalDescription', 'personalityProfile', 'scenario', 'greeting', 'extraDetails']);
  assert.equal(rowPreview(studio, 'greeting').textContent, 'No greeting added yet.');
  assert.ok(rowPreview(studio, 'greeting').classList.contains('is-empty'));
  assert.match(studio.$('[data-character-detail-row="extraDetails"]').textContent, /RAG · 150K/);
  // No lorebooks at all: only the empty choice, and the hint to create one first.
  assert.deepEqual(studio.$$('#characterLorebookId option').map((option) => option.textContent), ['Select a Lorebook']);
  assert.ok(studio.$('#characterLorebookId').disabled);
  assert.match(studio.$('.character-lorebook-link').textContent, /Create a Lorebook from the Lorebooks page before linking one to this character\./);
  for (const id of ['characterDetailModal', 'characterCardPreviewModal', 'characterUnsavedModal']) {
    assert.equal(studio.document.querySelectorAll(`#${id}`).length, 1, id);
  }
});

test('an existing character opens with its stored values, hostile text staying text', async () => {
  const studio = await openCharacterStudio({
    characters: [{ ...AVA, name: HOSTILE, tags: [HOSTILE, 'noir'], physicalDescription: HOSTILE }],
    lorebooks: LOREBOOKS,
  });
  studio.page.showEditCharacter('0');

  assert.equal(studio.$('.character-editor-main h2').textContent, 'Edit Character');
  assert.equal(studio.$('#characterSaveButton').textContent, 'Save Changes');
  assert.ok(studio.$('[data-sidebar-page="characters"]').classList.contains('is-active'));
  assert.equal(studio.$('#characterName').value, HOSTILE);
  assert.equal(studio.$('#characterTags').value, `${HOSTILE}, noir`);
  assert.equal(studio.$('#characterGender').value, 'Female');
  assert.equal(studio.$('#contentRating').value, 'SFW');
  assert.equal(studio.$('#physicalDescription').value, HOSTILE);
  assert.equal(rowPreview(studio, 'physicalDescription').textContent, HOSTILE);
  assert.equal(rowPreview(studio, 'publicDescription').textContent, 'A quiet detective.');
  assert.equal(studio.$$('#page img').length, 0, 'no markup was made of the text');
  assert.ok(studio.$('#characterLorebookEnabled').checked);
  assert.equal(studio.$('#characterLorebookId').value, 'lore-1');
  assert.deepEqual(studio.$$('#characterLorebookId option').map((option) => option.textContent),
    ['Select a Lorebook', 'Harbour Lore', 'Unnamed Lorebook']);
  assert.equal(studio.$$('.character-lorebook-empty-hint').length, 0);
  assert.equal(studio.saveState(), 'All changes saved');
  assert.equal(studio.page.editingCharacterIndex, 0);
});

test('editing an index without a character shows the Character Library instead', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showEditCharacter('4');
  assert.deepEqual(studio.navigations, ['characters']);
  assert.equal(studio.$('.character-editor-main'), null);
});

test('the save state follows the draft, not the events: an edit undone by hand is clean again', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showEditCharacter(0);

  studio.type('#characterName', 'Avas');
  assert.equal(studio.saveState(), 'Unsaved changes');
  assert.ok(studio.$('#characterEditorSaveState').classList.contains('is-dirty'));
  studio.type('#characterName', 'Ava');
  assert.equal(studio.saveState(), 'All changes saved');
  assert.ok(!studio.$('#characterEditorSaveState').classList.contains('is-dirty'));

  // Clean again, so the rail navigates without asking.
  studio.click('[data-sidebar-page="characters"]');
  assert.deepEqual(studio.navigations, ['characters']);
  assert.ok(!studio.isOpen('characterUnsavedModal'));
});

test('the pop-up detail editor edits one field of the draft and only Save Field changes it', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showEditCharacter(0);
  studio.click('[data-character-detail-row="scenario"]');

  assert.ok(studio.isOpen('characterDetailModal'));
  assert.equal(studio.$('#characterDetailModal').getAttribute('aria-hidden'), 'false');
  assert.equal(studio.$('#characterDetailModalTitle').textContent, 'Scenario');
  assert.equal(studio.$('#characterDetailModalHelp').textContent,
    'Describe the default story setup and starting situation. Markdown is supported.');
  assert.equal(studio.$('#characterDetailModalTextarea').maxLength, 8000);
  assert.equal(studio.$('#characterDetailModalCounter').textContent, '0 / 8,000 characters');

  // Typing in the pop-up counts characters but leaves the draft clean.
  studio.type('#characterDetailModalTextarea', '## Night\n\nA *rainy* harbour.');
  assert.equal(studio.$('#characterDetailModalCounter').textContent, '28 / 8,000 characters');
  assert.equal(studio.saveState(), 'All changes saved');

  studio.clickText('#characterDetailModal button', 'Save Field');
  assert.ok(!studio.isOpen('characterDetailModal'));
  assert.equal(studio.$('#scenario').value, '## Night\n\nA *rainy* harbour.');
  assert.equal(rowPreview(studio, 'scenario').textContent, 'Night A rainy harbour.');
  assert.ok(!rowPreview(studio, 'scenario').classList.contains('is-empty'));
  assert.equal(studio.saveState(), 'Unsaved changes');
  assert.equal(studio.page.openCharacterDetailFieldId, '');
  assert.equal(studio.savedLibraries().length, 0, 'nothing is written to the library');
});

test('closing the detail editor with changes asks first; declining keeps it open', async () => {
  const closers = [
    ['Cancel', (studio) => studio.clickText('#characterDetailModal button', 'Cancel')],
    ['close button', (studio) => studio.click('#characterDetailModal .character-editor-dialog-close')],
    ['backdrop', (studio) => studio.click('#characterDetailModal')],
  ];
  for (const [name, close] of closers) {
    const studio = await openCharacterStudio({ characters: [AVA] });
    studio.page.showEditCharacter(0);
    studio.click('[data-character-detail-row="greeting"]');
    studio.type('#characterDetailModalTextarea', 'Changed greeting.');

    studio.confirmAnswer = false;
    close(studio);
    assert.deepEqual(studio.confirms, ['Discard the unsaved changes in this field?'], name);
    assert.ok(studio.isOpen('characterDetailModal'), name);

    studio.confirmAnswer = true;
    close(studio);
    assert.ok(!studio.isOpen('characterDetailModal'), name);
    assert.equal(studio.$('#greeting').value, 'Hello there.', name);
    assert.equal(studio.saveState(), 'All changes saved', name);
  }

  // Unchanged text closes without a question.
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showEditCharacter(0);
  studio.click('[data-character-detail-row="greeting"]');
  studio.clickText('#characterDetailModal button', 'Cancel');
  assert.deepEqual(studio.confirms, []);
  assert.ok(!studio.isOpen('characterDetailModal'));
});

test('an older greeting over its limit opens whole, counted against the limit', async () => {
  const studio = await openCharacterStudio({ characters: [{ ...AVA, greeting: 'g'.repeat(7500) }] });
  studio.page.showEditCharacter(0);
  studio.click('[data-character-detail-row="greeting"]');
  const textArea = studio.$('#characterDetailModalTextarea');
  assert.equal(textArea.value.length, 7500);
  assert.equal(textArea.maxLength, 7000);
  assert.equal(studio.$('#characterDetailModalCounter').textContent, '7,500 / 7,000 characters');
});

test('the rail guard stops only the rail buttons that leave the page', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showEditCharacter(0);
  studio.type('#characterName', 'Ava Grey');

  // Collapsing the rail, Terms and Bug Report leave the editor where it is.
  studio.click('#sidebarToggle');
  assert.ok(studio.$('#appSidebar').classList.contains('is-collapsed'));
  studio.click('.sidebar-logo-button');
  const opened = [];
  studio.window.open = (address) => opened.push(address);
  studio.click('.sidebar-nav-button[data-page-click="openBugReport"]');
  await studio.settle();
  assert.equal(opened.length, 1, 'the bug-report link opened');
  studio.click('.sidebar-nav-button[data-page-click="openTermsModal"]');
  assert.ok(studio.$('#termsModal').classList.contains('is-open'));
  studio.page.closeTermsModal();
  assert.ok(!studio.isOpen('characterUnsavedModal'));

  // Clicking the icon inside a rail button counts as clicking the button.
  studio.click('[data-sidebar-page="characters"] svg');
  assert.ok(studio.isOpen('characterUnsavedModal'));
  assert.deepEqual(studio.navigations, []);
  assert.equal(studio.$('#characterUnsavedModalTitle').textContent, 'Unsaved Changes');
  assert.deepEqual(studio.$$('#characterUnsavedModal button').map((button) => button.textContent),
    ['Keep Editing', 'Discard Changes', 'Save Changes']);

  studio.clickText('#characterUnsavedModal button', 'Discard Changes');
  assert.ok(!studio.isOpen('characterUnsavedModal'));
  assert.deepEqual(studio.navigations, ['characters']);
  assert.ok(studio.$('.library-stand-in'));
  assert.equal(studio.savedLibraries().length, 0);
});

test('every navigating rail button waits behind the dialog', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  const navigating = studio.$$('.sidebar-nav-button').filter((button) => /^(show|triggerImport)/.test(button.dataset.pageClick));
  assert.deepEqual(navigating.map((button) => button.dataset.sidebarPage),
    ['home', 'profile', 'characters', 'personas', 'lorebooks', 'scenarios', 'create', 'image-studio', 'import', 'remote-access']);
  for (const button of navigating) {
    studio.page.showEditCharacter(0);
    studio.type('#characterTags', 'changed');
    studio.click(button);
    assert.ok(studio.isOpen('characterUnsavedModal'), button.dataset.sidebarPage);
    studio.clickText('#characterUnsavedModal button', 'Keep Editing');
    assert.ok(!studio.isOpen('characterUnsavedModal'));
    assert.equal(studio.page.pendingCharacterEditorNavigation, null);
    assert.ok(studio.$('.character-editor-main'), 'still editing');
  }
});

test('Create Character in the rail with unsaved changes opens a new, empty editor once discarded', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showEditCharacter(0);
  studio.type('#characterName', 'Ava Grey');
  studio.click('[data-sidebar-page="create"]');
  assert.ok(studio.isOpen('characterUnsavedModal'));
  studio.clickText('#characterUnsavedModal button', 'Discard Changes');

  assert.equal(studio.$('.character-editor-main h2').textContent, 'Create Character');
  assert.equal(studio.$('#characterName').value, '');
  assert.equal(studio.page.editingCharacterIndex, null);
  assert.equal(studio.saveState(), 'All changes saved');
  assert.equal(studio.page.characters[0].name, 'Ava');
});

test('the dialog backdrop keeps editing and forgets the navigation', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showEditCharacter(0);
  studio.type('#characterName', 'Ava Grey');
  studio.click('[data-sidebar-page="home"]');
  studio.click('#characterUnsavedModal');
  assert.ok(!studio.isOpen('characterUnsavedModal'));
  assert.equal(studio.page.pendingCharacterEditorNavigation, null);
  assert.equal(studio.$('#characterName').value, 'Ava Grey');
});

test('Save Changes in the dialog refuses an empty name and keeps the dialog and its navigation', async () => {
  const studio = await openCharacterStudio();
  studio.page.showCreateCharacter();
  studio.type('#characterTags', 'fantasy');
  studio.clickText('.character-editor-actions button', 'Cancel');
  assert.ok(studio.isOpen('characterUnsavedModal'));

  studio.clickText('#characterUnsavedModal button', 'Save Changes');
  await studio.settle();
  assert.deepEqual(studio.alerts, ['Please enter a character name first.']);
  assert.ok(studio.isOpen('characterUnsavedModal'));
  assert.equal(typeof studio.page.pendingCharacterEditorNavigation, 'function');

  studio.clickText('#characterUnsavedModal button', 'Keep Editing');
  studio.type('#characterName', 'Mira');
  studio.clickText('.character-editor-actions button', 'Cancel');
  assert.ok(studio.isOpen('characterUnsavedModal'), 'Cancel asks again');

  studio.clickText('#characterUnsavedModal button', 'Save Changes');
  await studio.settle();
  assert.equal(studio.alerts.at(-1), 'Mira was saved!');
  assert.ok(!studio.isOpen('characterUnsavedModal'));
  assert.deepEqual(studio.page.characters.map((character) => character.name), ['Mira']);
  // The pending navigation of a new character goes to the library.
  assert.deepEqual(studio.navigations, ['characters']);
  assert.equal(studio.page.pendingCharacterEditorNavigation, null);
});

test('Cancel of a clean draft leaves at once: to the library when new, to the details page when edited', async () => {
  const studio = await openCharacterStudio({ characters: [AVA, { name: 'Bo' }] });
  studio.page.showCreateCharacter();
  studio.clickText('.character-editor-actions button', 'Cancel');
  studio.page.showEditCharacter(1);
  studio.clickText('.character-editor-actions button', 'Cancel');
  assert.deepEqual(studio.navigations, ['characters', ['details', 1]]);
  assert.ok(!studio.isOpen('characterUnsavedModal'));
});

test('closing the window asks to confirm only while the draft holds unsaved changes', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  const unload = () => {
    const event = new studio.window.Event('beforeunload', { cancelable: true });
    studio.window.dispatchEvent(event);
    return event.defaultPrevented;
  };
  studio.page.showEditCharacter(0);
  assert.equal(unload(), false);
  studio.type('#characterName', 'Ava Grey');
  assert.equal(unload(), true);
  studio.type('#characterName', 'Ava');
  assert.equal(unload(), false);
});

test('the lorebook link: switch, choice and help line', async () => {
  const studio = await openCharacterStudio({ lorebooks: LOREBOOKS });
  studio.page.showCreateCharacter();
  const help = () => studio.$('#characterLorebookSelectionHelp').textContent;
  assert.match(help(), /^When enabled, Mirrowvale silently checks this character's selected Lorebook/);

  studio.choose('#characterLorebookEnabled', true);
  assert.equal(studio.$('#characterLorebookId').disabled, false);
  assert.equal(help(), 'Choose a Lorebook to use for this character.');
  assert.equal(studio.saveState(), 'Unsaved changes');

  studio.choose('#characterLorebookId', 'lore-2');
  assert.equal(help(), '"Unnamed Lorebook" will silently provide up to three relevant entries per reply.');
  studio.choose('#characterLorebookId', 'lore-1');
  assert.equal(help(), '"Harbour Lore" will silently provide up to three relevant entries per reply.');

  studio.choose('#characterLorebookEnabled', false);
  assert.ok(studio.$('#characterLorebookId').disabled);
  assert.equal(help(), 'Turn this on to attach one saved Lorebook to the character.');
});

test('a link to a lorebook that no longer exists shows "Select a Lorebook" with the switch as stored', async () => {
  const studio = await openCharacterStudio({ characters: [{ ...AVA, lorebookId: 'lore-gone' }], lorebooks: LOREBOOKS });
  studio.page.showEditCharacter(0);
  assert.ok(studio.$('#characterLorebookEnabled').checked);
  assert.equal(studio.$('#characterLorebookId').value, '');
  assert.equal(studio.$('#characterLorebookId').selectedOptions[0].textContent, 'Select a Lorebook');
});

test('the card preview shows the draft as a library card and leaves the library as it was', async () => {
  const studio = await openCharacterStudio({ characters: [AVA] });
  studio.page.showCreateCharacter();
  studio.type('#characterTags', 'noir');
  studio.clickText('.character-editor-actions button', 'Preview Character Card');

  assert.ok(studio.isOpen('characterCardPreviewModal'));
  assert.equal(studio.$('#characterCardPreviewContent .character-card-name').textContent, 'Unnamed Character');
  assert.ok(studio.$('#characterCardPreviewContent').hasAttribute('inert'));
  assert.equal(studio.page.characters.length, 1);
  assert.equal(studio.savedLibraries().length, 0);

  studio.click('#characterCardPreviewModal .character-editor-dialog-close');
  assert.ok(!studio.isOpen('characterCardPreviewModal'));

  // An edited character shows its own counters and favourite mark.
  studio.page.showEditCharacter(0);
  assert.deepEqual(
    (({ name, tags, totalChats, totalInteractions, isFavorite, contentRating, gender }) =>
      ({ name, tags, totalChats, totalInteractions, isFavorite, contentRating, gender }))(studio.page.getCurrentCharacterPreviewData()),
    { name: 'Ava', tags: ['mystery', 'noir'], totalChats: 3, totalInteractions: 12, isFavorite: true, contentRating: 'SFW', gender: 'Female' }
  );
  studio.clickText('.character-editor-actions button', 'Preview Character Card');
  studio.click('#characterCardPreviewModal');
  assert.ok(!studio.isOpen('characterCardPreviewModal'), 'the backdrop closes it');
});

test('the preview record never stays in the library, also when building the card fails', async () => {
  const studio = await openCharacterStudio({
    characters: [AVA],
    standIns: { 'editors/characters/character-cards.js': { buildCharacterCard: () => { throw new Error('card failed'); } } },
  });
  studio.page.showCreateCharacter();
  assert.throws(() => studio.page.openCharacterCardPreview(), /card failed/);
  assert.deepEqual(studio.page.characters.map((character) => character.name), ['Ava']);
});

test('a character over its budget, sent here by the chat, opens whole and saves only once shortened', async () => {
  const studio = await openCharacterStudio({ characters: [{ name: 'Tome', personalityProfile: 'x'.repeat(30000) }] });
  studio.page.startChat(0);
  assert.match(studio.alerts[0], /^This character must be shortened before it can chat\.\n\n/);
  assert.equal(studio.$('.character-editor-main h2').textContent, 'Edit Character');
  assert.equal(studio.$('#personalityProfile').value.length, 30000);

  studio.type('#characterTags', 'long');
  studio.click('#characterSaveButton');
  await studio.settle();
  assert.equal(studio.alerts[1],
    "This character is too large for Mirrowvale's included local AI.\n\nPersonality Profile is 30,000 / 23,500 characters.");
  assert.equal(studio.savedLibraries().length, 0);

  studio.click('[data-character-detail-row="personalityProfile"]');
  studio.type('#characterDetailModalTextarea', 'x'.repeat(20000));
  studio.clickText('#characterDetailModal button', 'Save Field');
  studio.click('#characterSaveButton');
  await studio.settle();
  assert.equal(studio.alerts[2], 'Tome was updated!');
  assert.equal(studio.page.characters[0].personalityProfile.length, 20000);
});
