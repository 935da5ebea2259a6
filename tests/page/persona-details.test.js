// The persona details page: its blocks in order, the static budget panel at and past the
// limit, the sections and the buttons, and a missing persona.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HOSTILE, IMAGE, MAE, RIN, openPersonaPages } from './support/persona-fixture.js';

async function openDetails(personas, index = 0) {
  const app = await openPersonaPages({ personas });
  app.page.setCharacterEditorMode(true);
  app.page.showPersonaDetails(index);
  return app;
}

const blocks = (app) => app.$$('#page .character-details-block').map((block) => ({
  title: block.querySelector('h3').textContent,
  content: block.querySelector('img') ? { src: block.querySelector('img').getAttribute('src'), alt: block.querySelector('img').alt, className: block.querySelector('img').className } : block.querySelector('p').textContent,
}));

function readBudget(app) {
  const panel = app.$('#page .ai-budget-panel');
  return {
    title: panel.querySelector('.ai-budget-title').textContent,
    total: panel.querySelector('.ai-budget-total').textContent,
    help: panel.querySelector('.ai-budget-help').textContent,
    near: panel.classList.contains('is-near-limit'),
    over: panel.classList.contains('is-over-limit'),
  };
}

test('the details page shows the persona in order, with its budget, sections and buttons', async () => {
  const app = await openDetails([MAE, RIN], 1);
  assert.equal(app.$('#page h2').textContent, 'Rin');
  assert.deepEqual(blocks(app), [
    { title: 'Persona Image', content: { src: IMAGE, alt: 'Rin', className: 'profile-image' } },
    { title: 'Gender', content: 'Nonbinary' },
    { title: 'Pronouns', content: 'they/them' },
  ]);
  const total = 'Rin'.length + 'Nonbinary'.length + 'they/them'.length + RIN.physicalDescription.length
    + RIN.personalityBackground.length + RIN.extraDetails.length;
  assert.deepEqual(readBudget(app), {
    title: 'Persona AI Budget', total: `${total} / 8,000 characters`, help: "Safe for Mirrowvale's included local AI.", near: false, over: false,
  });
  const sections = app.$$('#page details.markdown-section').map((section) => [section.querySelector('summary').textContent, section.open]);
  assert.deepEqual(sections, [['Physical Description', true], ['Personality / Background', false], ['Extra Details', false]]);
  assert.match(app.$('#page details.markdown-section').innerHTML, /<strong>tall<\/strong>/);
  assert.deepEqual(app.$$('#page .character-details-actions button').map((button) => button.textContent),
    ['Edit Persona', 'Delete Persona', 'Back to Personas']);
  assert.equal(app.$('.sidebar-nav-button.is-active').getAttribute('data-sidebar-page'), 'personas');
  assert.equal(app.document.body.classList.contains('character-editor-mode'), false);
});

test('an empty persona shows the empty texts; the counted gender is "Not specified"', async () => {
  const app = await openDetails([MAE]);
  assert.deepEqual(blocks(app), [
    { title: 'Persona Image', content: 'No persona image added yet.' },
    { title: 'Gender', content: 'Gender not selected' },
    { title: 'Pronouns', content: 'No pronouns added yet.' },
  ]);
  assert.equal(readBudget(app).total, `${3 + 13} / 8,000 characters`);
  assert.deepEqual(app.$$('#page .markdown-section .markdown-empty').map((line) => line.textContent), [
    'No physical description added yet.',
    'No personality or background details added yet.',
    'No extra details added yet.',
  ]);
});

for (const c of [
  { name: 'exactly 85 % is near the limit', size: 6800, near: true, over: false },
  { name: 'exactly 8,000 is still valid', size: 8000, near: true, over: false },
  { name: 'past 8,000 is over the limit', size: 8001, near: false, over: true },
]) {
  test(`details budget: ${c.name}`, async () => {
    // "Mae" and "Not specified" count 16; the details fill the rest.
    const app = await openDetails([{ ...MAE, extraDetails: 'x'.repeat(c.size - 16) }]);
    const budget = readBudget(app);
    assert.deepEqual([budget.near, budget.over], [c.near, c.over]);
    assert.equal(budget.total, `${c.size.toLocaleString('en-US')} / 8,000 characters`);
    assert.equal(budget.help, c.over
      ? "Too large for Mirrowvale's included local AI. Edit this persona before selecting it in a chat."
      : "Safe for Mirrowvale's included local AI.");
  });
}

test('the buttons edit, delete and go back to the library', async () => {
  const app = await openDetails([MAE, RIN], 1);
  app.clickText('#page button', 'Edit Persona');
  assert.equal(app.$('#personaName').value, 'Rin');

  app.page.showPersonaDetails(1);
  app.confirmAnswer = false;
  app.clickText('#page button', 'Delete Persona');
  assert.match(app.confirms[0], /^Delete the persona "Rin"\?/);

  app.clickText('#page button', 'Back to Personas');
  assert.equal(app.$('#page h2').textContent, 'Persona Library');
});

test('no persona at the index shows the Persona Library', async () => {
  for (const index of [2, -1, '', 'x']) {
    const app = await openDetails([MAE], index);
    assert.equal(app.$('#page h2').textContent, 'Persona Library', String(index));
  }
});

test('hostile text on the details page stays text', async () => {
  const app = await openDetails([{ ...RIN, name: HOSTILE, customGender: HOSTILE, pronouns: HOSTILE, personalityBackground: HOSTILE }]);
  assert.equal(app.$$('#page img').length, 1);
  assert.equal(app.$('#page h2').textContent, HOSTILE);
  assert.deepEqual(blocks(app).map((block) => block.content), [
    { src: IMAGE, alt: HOSTILE, className: 'profile-image' }, HOSTILE, HOSTILE,
  ]);
  assert.equal(app.$$('#page .markdown-section-content')[1].textContent, HOSTILE);
});
