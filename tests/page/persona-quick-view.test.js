// The persona quick view: what it shows, the over-budget warning, the ways to close it
// (button, backdrop, Escape, its footer actions) and its relation to the character quick
// view: only one of the two is ever open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HOSTILE, IMAGE, MAE, RIN, openPersonaPages } from './support/persona-fixture.js';

const AVA = { name: 'Ava', publicDescription: 'A detective.' };

async function openQuickView(personas = [RIN, MAE], index = 0) {
  const app = await openPersonaPages({ personas, characters: [AVA] });
  app.page.showPersonas();
  app.page.showPersonaQuickView(index);
  return app;
}

const dialog = (app) => app.$('#personaQuickViewDialog');
const sections = (app) => app.$$('#personaQuickViewDialog .character-quick-view-section').map((section) => ({
  title: section.querySelector('h3').textContent,
  html: section.querySelector('.character-quick-view-description').innerHTML,
}));
const identity = (app) => app.$$('#personaQuickViewDialog dl div').map((box) =>
  [box.querySelector('dt').textContent, box.querySelector('dd').textContent]);

test('the quick view shows the image, identity, rendered sections and its actions, with the focus on Close', async () => {
  const app = await openQuickView();
  const modal = app.$('#personaQuickViewModal');
  assert.equal(app.isPersonaQuickViewOpen(), true);
  assert.equal(modal.getAttribute('aria-hidden'), 'false');
  const image = dialog(app).querySelector('img');
  assert.deepEqual([image.getAttribute('src'), image.alt], [IMAGE, 'Rin persona image']);
  assert.equal(dialog(app).querySelector('.character-quick-view-eyebrow').textContent, 'Persona Profile');
  assert.equal(app.$('#personaQuickViewTitle').textContent, 'Rin');
  const close = dialog(app).querySelector('.character-quick-view-close');
  assert.deepEqual([close.textContent, close.getAttribute('aria-label'), close.title], ['×', 'Close persona quick view', 'Close']);
  assert.equal(app.document.activeElement, close);
  assert.equal(dialog(app).querySelector('.persona-quick-view-introduction').textContent,
    'This Persona is the identity Mirrowvale uses for you when it is selected in a chat.');
  assert.deepEqual(identity(app), [['Gender', 'Nonbinary'], ['Pronouns', 'they/them']]);
  assert.deepEqual(sections(app), [
    { title: 'Physical Description', html: '<h2>Looks</h2><p>A <strong>tall</strong> courier with a scar.</p>' },
    { title: 'Personality / Background', html: '<p>Grew up on the docks.</p>' },
    { title: 'Extra Details', html: '<p>Speaks softly.</p>' },
  ]);
  assert.equal(dialog(app).querySelector('.character-quick-view-budget-warning'), null);
  assert.deepEqual(app.$$('#personaQuickViewDialog footer button').map((button) => button.textContent),
    ['Edit Persona', 'View Full Persona']);
});

test('an empty persona shows the empty messages; an over-budget one the warning', async () => {
  const app = await openQuickView([MAE, { ...MAE, name: 'Huge', extraDetails: 'x'.repeat(8000) }]);
  assert.equal(dialog(app).querySelector('.character-quick-view-no-image').textContent, 'No persona image has been added yet.');
  assert.equal(dialog(app).querySelector('img'), null);
  assert.deepEqual(identity(app), [['Gender', 'Gender not selected'], ['Pronouns', 'Not added']]);
  assert.deepEqual(sections(app).map((section) => section.html), [
    '<p class="markdown-empty">No physical description added yet.</p>',
    '<p class="markdown-empty">No personality or background details added yet.</p>',
    '<p class="markdown-empty">No extra details added yet.</p>',
  ]);
  assert.equal(dialog(app).querySelector('.character-quick-view-budget-warning'), null);

  app.page.showPersonaQuickView(1);
  assert.equal(app.$('#personaQuickViewTitle').textContent, 'Huge');
  assert.equal(dialog(app).querySelector('.character-quick-view-budget-warning').textContent,
    'This Persona is currently over its AI context budget. Edit it before selecting it in a chat.');
});

test('no persona at the index opens nothing', async () => {
  const app = await openQuickView([RIN]);
  app.page.closePersonaQuickView();
  for (const index of [1, -1, '', 'x']) {
    app.page.showPersonaQuickView(index);
    assert.equal(app.isPersonaQuickViewOpen(), false, String(index));
  }
});

for (const c of [
  { name: 'the close button', close: (app) => app.click(app.$('#personaQuickViewDialog .character-quick-view-close')) },
  { name: 'a click on the backdrop', close: (app) => app.click(app.$('#personaQuickViewModal')) },
  { name: 'Escape', close: (app) => app.press('Escape') },
]) {
  test(`${c.name} closes the quick view and empties it; a click inside does not`, async () => {
    const app = await openQuickView();
    app.click(dialog(app).querySelector('.character-quick-view-description'));
    app.click(dialog(app));
    assert.equal(app.isPersonaQuickViewOpen(), true);
    c.close(app);
    assert.equal(app.isPersonaQuickViewOpen(), false);
    assert.equal(app.$('#personaQuickViewModal').getAttribute('aria-hidden'), 'true');
    assert.equal(dialog(app).innerHTML, '');
    // Closing again changes nothing.
    app.page.closePersonaQuickView();
    assert.equal(app.$('#personaQuickViewModal').getAttribute('aria-hidden'), 'true');
  });
}

test('the footer opens the editor or the details page and closes the quick view', async () => {
  const app = await openQuickView([MAE, RIN], 1);
  app.clickText('#personaQuickViewDialog button', 'Edit Persona');
  assert.equal(app.isPersonaQuickViewOpen(), false);
  assert.equal(app.$('#page h2').textContent, 'Edit Persona');
  assert.equal(app.$('#personaName').value, 'Rin');

  app.page.showPersonaQuickView(1);
  app.clickText('#personaQuickViewDialog button', 'View Full Persona');
  assert.equal(app.isPersonaQuickViewOpen(), false);
  assert.equal(app.$('#page .persona-details-page h2').textContent, 'Rin');
});

test('each quick view closes the other when it opens', async () => {
  const app = await openQuickView();
  const characterOpen = () => app.$('#characterQuickViewModal').classList.contains('is-open');
  app.page.showCharacterQuickView(0);
  assert.deepEqual([characterOpen(), app.isPersonaQuickViewOpen()], [true, false]);
  app.page.showPersonaQuickView(0);
  assert.deepEqual([characterOpen(), app.isPersonaQuickViewOpen()], [false, true]);
});

test('hostile text in the quick view stays text', async () => {
  const app = await openQuickView([{
    ...RIN, name: HOSTILE, customGender: HOSTILE, pronouns: HOSTILE, physicalDescription: HOSTILE, extraDetails: `**${HOSTILE}**`,
  }]);
  assert.equal(app.$$('#personaQuickViewDialog img').length, 1);
  assert.equal(app.$('#personaQuickViewTitle').textContent, HOSTILE);
  assert.equal(dialog(app).querySelector('img').alt, HOSTILE + ' persona image');
  assert.deepEqual(identity(app), [['Gender', HOSTILE], ['Pronouns', HOSTILE]]);
  assert.equal(sections(app)[0].html, '<p>&lt;img src=x onerror=alert(1)&gt;</p>');
  assert.equal(sections(app)[2].html, '<p><strong>&lt;img src=x onerror=alert(1)&gt;</strong></p>');
});
