// The Persona Library page and its cards: the heading with its count, the empty library,
// what a card shows, its keyboard and options menu, and hostile text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HOSTILE, IMAGE, MAE, RIN, openPersonaPages } from './support/persona-fixture.js';

async function openLibrary(personas) {
  const app = await openPersonaPages({ personas });
  app.page.showPersonas();
  return app;
}

const cards = (app) => app.$$('#page .persona-card');

function readCard(card) {
  const image = card.querySelector('img.character-card-image');
  const identity = [...card.querySelectorAll('.persona-card-identity-item')].map((item) => ({
    label: item.querySelector('.persona-card-identity-label').textContent,
    value: item.querySelector('.persona-card-identity-value').textContent,
    title: item.getAttribute('title'),
  }));
  return {
    label: card.getAttribute('aria-label'),
    image: image ? { src: image.getAttribute('src'), alt: image.alt } : card.querySelector('.character-card-no-image').textContent,
    badge: card.querySelector('.persona-type-badge').textContent,
    name: card.querySelector('.character-card-name').textContent,
    description: card.querySelector('.character-card-description').textContent,
    identity,
  };
}

test('the page shows its heading, the count and one card per persona in library order', async () => {
  const app = await openLibrary([RIN, MAE]);
  assert.equal(app.$('#page h2').textContent, 'Persona Library');
  assert.equal(app.$('.persona-library-introduction').textContent,
    'Personas define your identity, appearance, pronouns, and background inside a story.');
  assert.equal(app.$('.persona-library-count').textContent, '2 personas');
  assert.ok(app.byText('#page button', 'Create Persona'));
  assert.equal(app.$('.persona-card-grid').className, 'character-grid character-card-grid persona-card-grid');
  assert.deepEqual(cards(app).map(readCard), [
    {
      label: 'Open quick view for persona Rin',
      image: { src: IMAGE, alt: 'Rin persona image' },
      badge: 'Persona',
      name: 'Rin',
      description: 'Looks A tall courier with a scar.',
      identity: [
        { label: 'Gender', value: 'Nonbinary', title: 'Gender: Nonbinary' },
        { label: 'Pronouns', value: 'they/them', title: 'Pronouns: they/them' },
      ],
    },
    {
      label: 'Open quick view for persona Mae',
      image: 'No image added',
      badge: 'Persona',
      name: 'Mae',
      description: 'No persona details added yet.',
      identity: [
        { label: 'Gender', value: 'Gender not selected', title: 'Gender: Gender not selected' },
        { label: 'Pronouns', value: 'Not added', title: 'Pronouns: Not added' },
      ],
    },
  ]);
  const rail = app.$('.sidebar-nav-button.is-active');
  assert.equal(rail.getAttribute('data-sidebar-page'), 'personas');
});

test('one persona is counted in the singular; an empty library shows its note and no grid', async () => {
  const one = await openLibrary([MAE]);
  assert.equal(one.$('.persona-library-count').textContent, '1 persona');

  const none = await openLibrary([]);
  assert.equal(none.$('.persona-library-count').textContent, '0 personas');
  assert.equal(none.$('.persona-card-grid'), null);
  assert.equal(none.$('.persona-library-empty strong').textContent, 'No personas have been created yet.');
  assert.match(none.$('.persona-library-empty').textContent,
    /A Persona defines who you are inside a Mirrowvale story\. Create one, then select it from any chat\.$/);
  assert.equal(none.page.buildPersonaCardGrid(), '');
});

for (const c of [
  { name: 'the physical description comes first', persona: { physicalDescription: 'Tall.', extraDetails: 'Quiet.' }, expected: 'Tall.' },
  { name: 'then personality and background', persona: { personalityBackground: '- Brave', extraDetails: 'Quiet.' }, expected: 'Brave' },
  { name: 'then extra details', persona: { extraDetails: '> Quiet.' }, expected: 'Quiet.' },
  { name: 'a text of Markdown marks alone reads as missing', persona: { physicalDescription: '**' }, expected: 'No persona details added yet.' },
  { name: 'a long text is shortened to 130 characters', persona: { physicalDescription: 'a'.repeat(200) }, expected: 'a'.repeat(130) + '...' },
]) {
  test(`card description: ${c.name}`, async () => {
    const app = await openLibrary([{ ...MAE, ...c.persona }]);
    assert.equal(readCard(cards(app)[0]).description, c.expected);
  });
}

test('a card with no persona at its index is empty markup', async () => {
  const app = await openLibrary([RIN]);
  for (const index of [1, -1, 0.5, '', null, 'x']) assert.equal(app.page.buildPersonaCard(index), '', String(index));
  assert.match(app.page.buildPersonaCard('0'), /Rin/);
});

test('a click or Enter or Space on a card opens the quick view; other keys do nothing', async () => {
  const app = await openLibrary([RIN, MAE]);
  app.click(cards(app)[1].querySelector('.character-card-name'));
  assert.equal(app.isPersonaQuickViewOpen(), true);
  assert.equal(app.$('#personaQuickViewTitle').textContent, 'Mae');
  app.page.closePersonaQuickView();

  for (const key of ['Enter', ' ']) {
    const event = app.press(key, cards(app)[0]);
    assert.equal(event.defaultPrevented, true, key);
    assert.equal(app.$('#personaQuickViewTitle').textContent, 'Rin');
    app.page.closePersonaQuickView();
  }
  const other = app.press('a', cards(app)[0]);
  assert.equal(other.defaultPrevented, false);
  assert.equal(app.isPersonaQuickViewOpen(), false);
});

test('the options menu edits or deletes without opening the quick view', async () => {
  const app = await openLibrary([RIN, MAE]);
  const menu = cards(app)[1].querySelector('.character-card-options');
  const toggle = menu.querySelector('summary');
  assert.equal(toggle.textContent, '⋮');
  assert.deepEqual([toggle.title, toggle.getAttribute('aria-label')], ['Persona options', 'Persona options']);
  app.click(toggle);
  app.press('Enter', toggle);
  assert.equal(app.isPersonaQuickViewOpen(), false);

  app.confirmAnswer = false;
  app.click(app.byText('.character-card-options-menu button', 'Delete'));
  assert.equal(app.isPersonaQuickViewOpen(), false);
  assert.deepEqual(app.confirms, ['Delete the persona "Rin"? Chats using it will switch to No Persona. This cannot be undone.']);

  app.click([...cards(app)[1].querySelectorAll('.character-card-options-menu button')].find((b) => b.textContent === 'Edit'));
  assert.equal(app.isPersonaQuickViewOpen(), false);
  assert.equal(app.$('#page h2').textContent, 'Edit Persona');
  assert.equal(app.$('#personaName').value, 'Mae');
});

test('hostile names, texts and pronouns stay text on the cards', async () => {
  const app = await openLibrary([{
    ...RIN, name: HOSTILE, customGender: HOSTILE, pronouns: HOSTILE, physicalDescription: HOSTILE, imageData: `${IMAGE}" onerror="x`,
  }]);
  const card = readCard(cards(app)[0]);
  assert.equal(app.$$('#page img').length, 1, 'only the card picture is an image');
  assert.equal(card.name, HOSTILE);
  assert.equal(card.label, 'Open quick view for persona ' + HOSTILE);
  assert.equal(card.image.alt, HOSTILE + ' persona image');
  assert.equal(card.image.src, `${IMAGE}" onerror="x`);
  assert.equal(app.$('#page img').getAttribute('onerror'), null);
  assert.deepEqual(card.identity.map((item) => item.value), [HOSTILE, HOSTILE]);
  assert.equal(card.description, HOSTILE);
});
