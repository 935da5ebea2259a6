// The Lorebook Library, its cards and the details page as the user sees them, and deleting
// a lorebook with the links of the characters that pointed to it. Hostile text stays text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openCharacterStudio } from './support/character-editor-fixture.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const IMAGE = 'data:image/png;base64,iVBORw0KGgo=';

const HARBOUR = {
  id: 'lorebook-harbour',
  name: 'Harbour',
  imageData: IMAGE,
  entries: [
    { id: 'entry-quay', name: 'Quay', keywords: 'quay, dock', details: 'The quay **floods** at high tide.', priority: 40 },
    { id: 'entry-bell', name: 'Tide Bell', keywords: 'bell', details: '- rings at dusk', priority: 7 },
  ],
};

async function openPages(library = {}) {
  const studio = await openCharacterStudio(library);
  const ui = {
    studio,
    page: studio.page,
    heading: () => studio.$('#page h2').textContent,
    cards: () => studio.$$('#page .lorebook-card'),
    buttons: () => studio.$$('#page button').map((button) => button.textContent),
    saves: () => studio.calls.filter((call) => call.name === 'save_app_data'),
    key: (element, key) => {
      const event = new studio.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      element.dispatchEvent(event);
      return event;
    },
  };
  return ui;
}

test('an empty Lorebook Library explains lorebooks and offers Create and Import', async () => {
  const ui = await openPages();
  const { studio } = ui;
  ui.page.showLorebooks();
  assert.equal(ui.heading(), 'Lorebook Library');
  assert.ok(studio.$('.sidebar-nav-button[data-sidebar-page="lorebooks"]').classList.contains('is-active'));
  const text = studio.$('#page').textContent;
  assert.match(text, /Lorebooks are reusable internal reference libraries\. They are not quoted automatically\. When enabled on a character, Mirrowvale scans recent chat text for matching Keywords and injects no more than the three highest-priority matches\./);
  assert.match(text, /No Lorebooks have been created yet\./);
  assert.match(text, /Lorebooks hold optional world, NPC, location, faction, and event information\. A linked character can silently use up to three keyword-matched entries for each reply\./);
  assert.deepEqual(ui.buttons(), ['Create Lorebook', 'Import Lorebook']);
  assert.ok(studio.byText('#page button', 'Import Lorebook').classList.contains('secondary'));
  studio.clickText('#page button', 'Import Lorebook');
  assert.equal(ui.heading(), 'Lorebook Library', 'the import is not there yet and does nothing');
  studio.clickText('#page button', 'Create Lorebook');
  assert.equal(ui.heading(), 'Create Lorebook');
});

test('the cards show image, name and count in library order, and open the details page by click, Enter or Space', async () => {
  const ui = await openPages({
    lorebooks: [
      HARBOUR,
      { id: 'lorebook-old', name: '  ', imageData: 'https://example.com/map.png' },
      { id: 'lorebook-third', name: 'Third', imageData: '', entries: [{ name: 'x' }] },
    ],
  });
  const { studio } = ui;
  ui.page.showLorebooks();
  const cards = ui.cards();
  assert.deepEqual(cards.map((card) => card.querySelector('.lorebook-card-name').textContent), ['Harbour', 'Unnamed Lorebook', 'Third']);
  assert.deepEqual(cards.map((card) => card.querySelector('.lorebook-card-count').textContent), ['2 / 100 entries', '0 / 100 entries', '1 / 100 entries']);
  assert.deepEqual(cards.map((card) => card.getAttribute('aria-label')), ['Open Harbour Lorebook', 'Open Unnamed Lorebook Lorebook', 'Open Third Lorebook']);
  assert.deepEqual(cards.map((card) => [card.getAttribute('role'), card.tabIndex]), [['button', 0], ['button', 0], ['button', 0]]);
  assert.equal(cards[0].querySelector('img').getAttribute('src'), IMAGE);
  assert.equal(cards[1].querySelector('img'), null, 'an address that is no data URL is never fetched');
  assert.equal(cards[1].textContent.includes('No image added'), true);
  assert.equal(ui.page.buildLorebookCard(7), '');

  studio.click(cards[2]);
  assert.equal(studio.$('#page .lorebook-details-name').textContent, 'Third');

  const keys = [
    { key: 'Enter', opens: true },
    { key: ' ', opens: true },
    { key: 'a', opens: false },
  ];
  for (const { key, opens } of keys) {
    ui.page.showLorebooks();
    const event = ui.key(ui.cards()[0], key);
    assert.equal(Boolean(studio.$('#page .lorebook-details-page')), opens, `key "${key}"`);
    assert.equal(event.defaultPrevented, opens, `key "${key}"`);
  }
});

test('the details page shows the image, the count and each entry closed, with its priority, keywords and Markdown details', async () => {
  const ui = await openPages({ lorebooks: [HARBOUR] });
  const { studio } = ui;
  ui.page.showLorebookDetails('0');
  assert.equal(studio.$('#page .lorebook-details-name').textContent, 'Harbour');
  assert.match(studio.$('.lorebook-details-block').textContent, /^Reference Image/);
  assert.equal(studio.$('.lorebook-details-image').getAttribute('src'), IMAGE);
  assert.equal(studio.$('.lorebook-entry-count').textContent, '2 / 100');
  assert.equal(studio.$('.lorebook-details-count').textContent, '2 / 100 entries. Each enabled character uses at most 3 matching entries for a reply.');
  assert.equal(studio.$('.context-limit-warning'), null);
  assert.match(studio.$('.lorebook-details-entries').textContent, /^Entries/);
  const sections = studio.$$('.lorebook-details-entries details');
  assert.deepEqual(sections.map((section) => section.open), [false, false]);
  assert.deepEqual(sections.map((section) => [
    section.querySelector('.lorebook-details-entry-name').textContent,
    section.querySelector('.lorebook-details-entry-priority').textContent,
  ]), [['Quay', 'Priority 40'], ['Tide Bell', 'Priority 7']]);
  assert.equal(sections[0].querySelector('.lorebook-details-keywords').textContent, 'Keywords: quay, dock');
  assert.equal(sections[0].querySelector('.lorebook-details-keywords strong').textContent, 'Keywords:');
  assert.equal(sections[0].querySelector('.markdown-section-content > p:last-child strong').textContent, 'floods');
  assert.equal(sections[1].querySelector('li').textContent, 'rings at dusk');
  assert.deepEqual(ui.buttons(), ['Edit Lorebook', 'Export Lorebook', 'Delete Lorebook', 'Back to Lorebooks']);
  assert.ok(studio.byText('#page button', 'Export Lorebook').classList.contains('secondary'));

  studio.clickText('#page button', 'Export Lorebook');
  assert.equal(studio.$('#page .lorebook-details-name').textContent, 'Harbour', 'the export is not there yet and does nothing');
  studio.clickText('#page button', 'Edit Lorebook');
  assert.equal(studio.$('#page h2').textContent, 'Edit Lorebook');
  ui.page.showLorebookDetails(0);
  studio.clickText('#page button', 'Back to Lorebooks');
  assert.equal(ui.heading(), 'Lorebook Library');
});

test('a stored lorebook that breaks the rules is shown, with all its problems in one warning line', async () => {
  const ui = await openPages({
    lorebooks: [
      { id: 'lorebook-bad', name: '', entries: [{ id: 'a', name: 'A', keywords: 'a', details: 'A.', priority: 3 }, { id: 'b', name: '', keywords: 'b', details: 'B.', priority: 3 }] },
      { id: 'lorebook-bare', name: 'Bare' },
    ],
  });
  const { studio } = ui;
  ui.page.showLorebookDetails(0);
  assert.equal(studio.$('.context-limit-warning').textContent,
    'Lorebook name is required. Entry 1 repeats Priority 3. Each entry must use a different Priority. Entry 2 needs an Entry Name. Entry 2 repeats Priority 3. Each entry must use a different Priority.');
  assert.equal(studio.$$('.lorebook-details-entries details').length, 2);

  ui.page.showLorebookDetails(1);
  assert.equal(studio.$('.context-limit-warning'), null, 'a named lorebook without entries is valid');
  assert.match(studio.$('#page').textContent, /No Lorebook image added yet\./);
  assert.match(studio.$('.lorebook-details-entries').textContent, /No entries have been added yet\./);
  assert.equal(studio.$('.lorebook-entry-count').textContent, '0 / 100');
});

test('every lorebook page marks its rail entry, leaves the editor layout and drops the Test Chat; a missing index shows the library', async () => {
  const ui = await openPages({ lorebooks: [HARBOUR] });
  const { studio, page } = ui;
  const pages = [
    { open: () => page.showLorebooks(), heading: 'Lorebook Library' },
    { open: () => page.showLorebookDetails(0), heading: 'Harbour' },
    { open: () => page.showCreateLorebook(), heading: 'Create Lorebook' },
    { open: () => page.showEditLorebook(0), heading: 'Edit Lorebook' },
    { open: () => page.showLorebookDetails(4), heading: 'Lorebook Library' },
    { open: () => page.showLorebookDetails('abc'), heading: 'Lorebook Library' },
    { open: () => page.showEditLorebook(-1), heading: 'Lorebook Library' },
    { open: () => page.showEditLorebook(''), heading: 'Lorebook Library' },
  ];
  for (const { open, heading } of pages) {
    page.showHome();
    studio.document.body.classList.add('character-editor-mode');
    page.setCharacterEditorTestChat({ messages: [] });
    open();
    assert.equal(ui.heading(), heading);
    assert.equal(studio.document.body.classList.contains('character-editor-mode'), false, heading);
    assert.equal(page.characterEditorTestChat, null, heading);
    assert.ok(studio.$('.sidebar-nav-button[data-sidebar-page="lorebooks"]').classList.contains('is-active'), heading);
  }
});

const CHARACTERS = [
  { name: 'Ava', lorebookEnabled: true, lorebookId: 'lorebook-harbour' },
  { name: 'Bram', lorebookEnabled: false, lorebookId: 'lorebook-harbour' },
  { name: 'Cy', lorebookEnabled: true, lorebookId: 'lorebook-other' },
  { name: 'Dee', lorebookEnabled: false, lorebookId: '' },
];
const OTHER = { id: 'lorebook-other', name: 'Other', imageData: '', entries: [] };

test('deleting asks first, and declining changes nothing', async () => {
  const ui = await openPages({ characters: CHARACTERS, lorebooks: [HARBOUR, OTHER] });
  const { studio } = ui;
  studio.confirmAnswer = false;
  ui.page.showLorebookDetails(0);
  studio.clickText('#page button', 'Delete Lorebook');
  assert.deepEqual(studio.confirms, [
    'Delete the Lorebook "Harbour"? Characters linked to it will have their Lorebook toggle turned off. This cannot be undone.',
  ]);
  assert.equal(ui.page.lorebooks.length, 2);
  assert.equal(ui.page.characters[0].lorebookId, 'lorebook-harbour');
  assert.deepEqual(ui.saves(), []);
  assert.deepEqual(studio.alerts, []);
});

test('deleting clears every character linked to the lorebook, switch on or off, in one save, and shows the library', async () => {
  const ui = await openPages({ characters: CHARACTERS, lorebooks: [HARBOUR, OTHER] });
  const { studio } = ui;
  ui.page.showLorebookDetails(0);
  studio.clickText('#page button', 'Delete Lorebook');
  await studio.settle();
  const links = (characters) => characters.map((character) => [character.name, character.lorebookEnabled, character.lorebookId]);
  const expected = [['Ava', false, ''], ['Bram', false, ''], ['Cy', true, 'lorebook-other'], ['Dee', false, '']];
  assert.deepEqual(links(ui.page.characters), expected);
  assert.deepEqual(ui.page.lorebooks.map((lorebook) => lorebook.id), ['lorebook-other']);
  assert.equal(ui.saves().length, 1);
  assert.deepEqual(links(ui.saves()[0].args.data.characters), expected);
  assert.deepEqual(ui.saves()[0].args.data.lorebooks.map((lorebook) => lorebook.id), ['lorebook-other']);
  assert.deepEqual(studio.alerts, ['Harbour was deleted.']);
  assert.equal(ui.heading(), 'Lorebook Library');
  assert.deepEqual(ui.cards().map((card) => card.querySelector('.lorebook-card-name').textContent), ['Other']);

  // The character editor of a character that lost its link shows no lorebook chosen.
  ui.page.showEditCharacter(0);
  assert.equal(studio.$('#characterLorebookEnabled').checked, false);
  assert.equal(studio.$('#characterLorebookId').value, '');
  assert.deepEqual(studio.$$('#characterLorebookId option').map((option) => option.textContent), ['Select a Lorebook', 'Other']);
});

test('a failed deletion save is left to the save queue: the deletion stands and the page goes on', async () => {
  const ui = await openPages({ characters: CHARACTERS, lorebooks: [HARBOUR] });
  const { studio } = ui;
  studio.saveAnswer = () => Promise.reject('disk full');
  ui.page.deleteLorebook('0');
  await studio.settle();
  assert.deepEqual(ui.page.lorebooks, []);
  assert.deepEqual(studio.alerts, ['Harbour was deleted.']);
  assert.equal(ui.heading(), 'Lorebook Library');
  assert.match(studio.$('.lorebook-library-empty').textContent, /No Lorebooks have been created yet\./);
});

test('hostile names, keywords, details and image sources stay text on the library and details pages', async () => {
  const ui = await openPages({
    lorebooks: [{
      id: 'lorebook-h',
      name: HOSTILE,
      imageData: 'data:image/png;base64,AA" onerror="alert(3)',
      entries: [{ id: 'entry-"x\'', name: HOSTILE, keywords: HOSTILE, details: HOSTILE + ' **bold**', priority: '"><b>1' }],
    }],
  });
  const { studio } = ui;
  ui.page.showLorebooks();
  assert.equal(ui.cards()[0].querySelector('.lorebook-card-name').textContent, HOSTILE);
  assert.equal(ui.cards()[0].getAttribute('aria-label'), `Open ${HOSTILE} Lorebook`);
  assert.equal(studio.$$('#page img[src="x"], #page [onerror]').length, 0);
  studio.click(ui.cards()[0]);
  assert.equal(studio.$('.lorebook-details-name').textContent, HOSTILE);
  assert.equal(studio.$('.lorebook-details-entry-name').textContent, HOSTILE);
  assert.equal(studio.$('.lorebook-details-entry-priority').textContent, 'Priority "><b>1');
  assert.equal(studio.$('.lorebook-details-keywords').textContent, 'Keywords: ' + HOSTILE);
  assert.match(studio.$('.lorebook-details-entry .markdown-section-content').textContent, /<img src=x onerror=alert\(1\)> bold/);
  assert.equal(studio.$$('#page img[src="x"], #page [onerror], #page b').length, 0);
});
