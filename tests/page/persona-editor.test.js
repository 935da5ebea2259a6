// The persona editor: the form for a new and for an existing persona, the custom gender
// block, the live budget panel and counters as the user types, and the image choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HOSTILE, IMAGE, MAE, RIN, openPersonaPages } from './support/persona-fixture.js';

async function openEditor(personas = [MAE, RIN], index = null) {
  const app = await openPersonaPages({ personas });
  if (index === null) app.page.showCreatePersona();
  else app.page.showEditPersona(index);
  return app;
}

const labels = (app) => app.$$('#page label').map((label) => [label.textContent, label.htmlFor]);
const isHidden = (app, id) => app.document.getElementById(id).hidden;

test('the new persona form: fields in order, placeholders, hidden preview, sections and buttons', async () => {
  const app = await openEditor();
  assert.equal(app.$('#page h2').textContent, 'Create Persona');
  assert.deepEqual(labels(app), [
    ['Persona Image:', 'personaImage'],
    ['Persona Name:', 'personaName'],
    ['Gender:', 'personaGender'],
    ['Custom Gender:', 'personaCustomGender'],
    ['Pronouns:', 'personaPronouns'],
  ]);
  assert.equal(app.$('#personaImage').accept, 'image/*');
  assert.equal(app.$('#personaImagePreview').hidden, true);
  assert.equal(app.pageText().includes('Choose a new image only if you want to replace the current one.'), false);
  assert.equal(app.$('#personaName').placeholder, 'Example: Chloe, Fantasy Bard, Cyberpunk Mercenary');
  assert.equal(app.$('#personaCustomGender').placeholder, 'Example: nonbinary, genderfluid, trans woman');
  assert.equal(app.$('#personaPronouns').placeholder, 'Example: she/her, they/them, he/him');
  const options = [...app.$('#personaGender').options].map((option) => [option.value, option.textContent, option.disabled, option.selected]);
  assert.deepEqual(options, [
    ['', 'Select gender', true, true], ['male', 'Male', false, false], ['female', 'Female', false, false], ['custom', 'Custom', false, false],
  ]);
  assert.equal(isHidden(app, 'personaCustomGenderField'), true);
  assert.ok(app.byText('#page .persona-editor-help',
    'Gender and pronouns are separate. Mirrowvale sends both to every reply so the selected Persona remains the authoritative identity of {{user}}.'));
  const sections = app.$$('#page details.markdown-editor-section').map((section) => {
    const area = section.querySelector('textarea');
    return [section.querySelector('summary span').textContent, area.id, area.rows, section.open, area.placeholder, area.maxLength,
      section.querySelector('.field-character-counter').id];
  });
  assert.deepEqual(sections, [
    ['Physical Description', 'personaPhysicalDescription', 5, true, 'Describe how this persona looks in the story. Markdown is supported.', 8000, 'personaPhysicalDescriptionCounter'],
    ['Personality / Background', 'personaPersonalityBackground', 6, false, "Describe the persona's personality, role, background, or history. Markdown is supported.", 8000, 'personaPersonalityBackgroundCounter'],
    ['Extra Details', 'personaExtraDetails', 6, false, 'Add rules, preferences, skills, speech style, or anything else. Markdown is supported.', 8000, 'personaExtraDetailsCounter'],
  ]);
  // The panel was brought up to date once the form was built: the unset gender counts.
  assert.deepEqual(app.budgetPanel(), {
    total: '13 / 8,000 characters',
    help: "Safe for Mirrowvale's included local AI. Name, gender, and pronouns are included in this total.",
    near: false,
    over: false,
  });
  assert.equal(app.$('#personaPhysicalDescriptionCounter').textContent, '0 characters');
  assert.deepEqual(app.$$('#page .persona-editor-actions button').map((button) => button.textContent), ['Save Persona', 'Cancel']);
  assert.equal(app.page.editingPersonaIndex, null);
  assert.equal(app.page.selectedPersonaImageData, '');
  app.clickText('#page button', 'Cancel');
  assert.equal(app.$('#page h2').textContent, 'Persona Library');
});

test('editing fills the form with the persona, shows its image and goes back to its details on Cancel', async () => {
  const app = await openEditor([MAE, RIN], 1);
  assert.equal(app.$('#page h2').textContent, 'Edit Persona');
  assert.ok(app.byText('#page .persona-editor-help', 'Choose a new image only if you want to replace the current one.'));
  const preview = app.$('#personaImagePreview');
  assert.deepEqual([preview.hidden, preview.getAttribute('src'), preview.classList.contains('profile-image')], [false, IMAGE, true]);
  assert.deepEqual(
    ['personaName', 'personaGender', 'personaCustomGender', 'personaPronouns', 'personaPhysicalDescription', 'personaPersonalityBackground', 'personaExtraDetails']
      .map((id) => app.document.getElementById(id).value),
    ['Rin', 'custom', 'Nonbinary', 'they/them', RIN.physicalDescription, RIN.personalityBackground, RIN.extraDetails],
  );
  assert.equal(isHidden(app, 'personaCustomGenderField'), false);
  assert.equal(app.$('#personaPhysicalDescriptionCounter').textContent, `${RIN.physicalDescription.length} characters`);
  assert.deepEqual(app.$$('#page .persona-editor-actions button').map((button) => button.textContent), ['Save Changes', 'Cancel']);
  assert.deepEqual([app.page.editingPersonaIndex, app.page.selectedPersonaImageData], [1, IMAGE]);
  app.clickText('#page button', 'Cancel');
  assert.equal(app.$('#page .persona-details-page h2').textContent, 'Rin');
});

test('editing closes the quick view; a missing index shows the library instead', async () => {
  const app = await openEditor([MAE, RIN]);
  app.page.showPersonaQuickView(0);
  app.page.showEditPersona(0);
  assert.equal(app.isPersonaQuickViewOpen(), false);
  for (const index of [2, -1, '', 'x']) {
    app.page.showEditPersona(index);
    assert.equal(app.$('#page h2').textContent, 'Persona Library', String(index));
  }
});

test('choosing Custom shows its field; another choice hides and empties it; the budget follows', async () => {
  const app = await openEditor();
  app.type('#personaName', 'Rin');
  assert.equal(app.budgetPanel().total, '16 / 8,000 characters');
  app.choose('#personaGender', 'custom');
  assert.equal(isHidden(app, 'personaCustomGenderField'), false);
  assert.equal(app.budgetPanel().total, `${3 + 'Custom gender not specified'.length} / 8,000 characters`);
  app.type('#personaCustomGender', 'Agender');
  assert.equal(app.budgetPanel().total, '10 / 8,000 characters');
  app.choose('#personaGender', 'male');
  assert.equal(isHidden(app, 'personaCustomGenderField'), true);
  assert.equal(app.$('#personaCustomGender').value, '');
  assert.equal(app.budgetPanel().total, '7 / 8,000 characters');
});

test('the live panel counts the values as typed, turns near at 85 % and over past 8,000', async () => {
  const app = await openEditor();
  app.choose('#personaGender', 'female');
  app.type('#personaName', '  Rin  ');
  app.type('#personaPronouns', 'she/her');
  // 7 + 6 + 7 = 20 so far.
  app.type('#personaPhysicalDescription', 'x'.repeat(6800 - 20));
  assert.deepEqual(app.budgetPanel(), {
    total: '6,800 / 8,000 characters',
    help: "Safe for Mirrowvale's included local AI. Name, gender, and pronouns are included in this total.",
    near: true,
    over: false,
  });
  assert.equal(app.$('#personaPhysicalDescriptionCounter').textContent, '6,780 characters');
  app.type('#personaExtraDetails', 'y'.repeat(1201));
  assert.deepEqual(app.budgetPanel(), {
    total: '8,001 / 8,000 characters',
    help: "Too large for Mirrowvale's included local AI. Persona Total is 8,001 / 8,000 characters.",
    near: false,
    over: true,
  });
  assert.equal(app.$('#personaExtraDetailsCounter').textContent, '1,201 characters');
});

test('a chosen image shows in the preview and becomes the image to save; other files change nothing', async () => {
  const app = await openEditor();
  await app.choosePersonaImage([new app.window.File(['RIN'], 'rin.png', { type: 'image/png' })]);
  const preview = app.$('#personaImagePreview');
  assert.equal(preview.hidden, false);
  assert.equal(preview.getAttribute('src'), 'data:image/png;base64,UklO');
  assert.equal(app.page.selectedPersonaImageData, 'data:image/png;base64,UklO');

  await app.choosePersonaImage([new app.window.File(['text'], 'notes.txt', { type: 'text/plain' })]);
  await app.choosePersonaImage([]);
  await app.choosePersonaImage([{ name: 'unreadable.png' }]);
  assert.equal(app.page.selectedPersonaImageData, 'data:image/png;base64,UklO');
  assert.equal(preview.getAttribute('src'), 'data:image/png;base64,UklO');
});

test('an image still being read when the editor opens again is dropped', async () => {
  const app = await openEditor([MAE, RIN]);
  const reading = app.startPersonaImageChoice([new app.window.File(['late'], 'late.png', { type: 'image/png' })]);
  app.page.showEditPersona(1);
  await reading;
  assert.equal(app.page.selectedPersonaImageData, IMAGE);
  assert.equal(app.$('#personaImagePreview').getAttribute('src'), IMAGE);
});

test('hostile values stay inside their fields', async () => {
  const app = await openEditor([{ ...RIN, name: HOSTILE, customGender: HOSTILE, pronouns: HOSTILE, extraDetails: `</textarea>${HOSTILE}` }], 0);
  assert.equal(app.$$('#page img').length, 1, 'only the preview is an image');
  assert.deepEqual(['personaName', 'personaCustomGender', 'personaPronouns', 'personaExtraDetails'].map((id) => app.document.getElementById(id).value),
    [HOSTILE, HOSTILE, HOSTILE, `</textarea>${HOSTILE}`]);
});
