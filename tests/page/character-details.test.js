// The character details page: its nine blocks in order, the budget panel, the linked
// lorebook note, the Markdown sections and every button on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { copy, settle } from './support/waits.js';

const image = (n) => `data:image/png;base64,SU1BR0U${n}`;
const HOSTILE = '<img src=x onerror=alert(1)>';

const AVA = {
  name: 'Ava',
  tags: ['Knight', 'Sea'],
  gender: 'female',
  contentRating: 'sfw',
  isFavorite: false,
  publicDescription: 'A **brave** knight.',
  physicalDescription: 'Tall.',
  personalityProfile: 'Bold.',
  scenario: 'A harbour.',
  greeting: 'Hello there.',
  extraDetails: 'Born at sea.',
  totalChats: 2,
  lorebookEnabled: true,
  lorebookId: 'lorebook-moon',
  imageDataList: [1, 2, 3, 4, 5, 6].map(image),
};
const BARE = { name: 'Bare' };
const OVERSIZED = { name: 'Tome', personalityProfile: 'x'.repeat(30000) };
const MOON_LORE = { id: 'lorebook-moon', name: 'Moon Lore', entries: [] };

// A library page with a bridge that records saves, dialogs that answer from `answers`, and
// the editor and the export standing in as recorders of their calls.
async function openLibrary({ characters = [AVA, BARE, OVERSIZED], lorebooks = [MOON_LORE], answers = [] } = {}) {
  const bridge = fakeBridge({ save_app_data: null });
  const dialogs = [];
  const page = await loadPage({
    markup: true,
    setup(window) {
      bridge.install(window);
      window.alert = (text) => dialogs.push({ alert: String(text) });
      window.confirm = (text) => {
        dialogs.push({ confirm: String(text) });
        return answers.shift();
      };
      window.prompt = (text) => {
        dialogs.push({ prompt: String(text) });
        return answers.shift();
      };
    },
  });
  page.setCharacters(copy(characters));
  page.setChats([]);
  page.setLorebooks(copy(lorebooks));
  page.openDesktopStorageSaveQueue();
  const standIns = { showEditCharacter: [], exportCharacter: [] };
  page.providePageFunctions({
    showEditCharacter: (index) => standIns.showEditCharacter.push(Number(index)),
    exportCharacter: (index) => standIns.exportCharacter.push(Number(index)),
  });
  return { page, bridge, dialogs, standIns };
}

const details = (page) => page.document.querySelector('#page > .character-details-page');
const buttonNamed = (page, text) => [...details(page).querySelectorAll('button')].find((button) => button.textContent === text);
const buttonTexts = (page) => [...details(page).querySelector('.character-details-actions').querySelectorAll('button')].map((button) => button.textContent);
const blockText = (page, heading) =>
  [...details(page).querySelectorAll('.character-details-block')]
    .find((block) => block.querySelector('h3').textContent === heading)?.querySelector(':scope > :not(h3)').textContent;

function click(page, element) {
  element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
}

const BUTTONS = ['☆ Add to Favorites', 'Start Chat', 'New Chat', 'Export Character', 'Edit Character', 'Delete Character', 'Back to Characters'];
const SECTIONS = [
  { title: 'Public Description', open: true, empty: 'No public description added yet. This field is for user reference only and is never sent to the AI.' },
  { title: 'Physical Description', open: true, empty: 'No physical description added yet.' },
  { title: 'Personality Profile', open: false, empty: 'No personality profile added yet.' },
  { title: 'Scenario', open: false, empty: 'No scenario added yet.' },
  { title: 'Greeting', open: false, empty: 'No greeting added yet.' },
  { title: 'Extra Details', open: false, empty: 'No extra details added yet.' },
];

test('the page shows the nine blocks in order and marks the Characters entry of the rail', async () => {
  const { page } = await openLibrary();
  page.document.body.classList.add('character-editor-mode');
  page.showCharacterDetails(0);
  const root = details(page);
  const headings = [...root.querySelectorAll('h2, h3, summary')].map((heading) => heading.textContent);
  assert.deepEqual(headings, [
    'Ava', 'Character Image', 'Tags', 'Gender', 'Content Rating', 'Character AI Budget', 'Linked Lorebook',
    ...SECTIONS.map((section) => section.title),
  ]);
  assert.deepEqual(buttonTexts(page), BUTTONS);
  assert.equal(root.lastElementChild.classList.contains('character-details-actions'), true);
  assert.equal(page.document.querySelector('[data-sidebar-page="characters"]').classList.contains('is-active'), true);
  assert.equal(page.document.body.classList.contains('character-editor-mode'), false);
});

test('all six images are shown, the card image first, with the tags and the two labels', async () => {
  const { page } = await openLibrary();
  page.showCharacterDetails(0);
  const shown = [...details(page).querySelectorAll('.character-details-image-grid img')];
  assert.deepEqual(shown.map((img) => img.getAttribute('src')), [1, 2, 3, 4, 5, 6].map(image));
  assert.deepEqual([shown[0].title, shown[0].alt, shown[5].title], ['Card image', 'Ava image 1 (card image)', 'Character image 6']);
  assert.deepEqual(
    [...details(page).querySelectorAll('.profile-tags .character-tag')].map((tag) => tag.textContent),
    ['Knight', 'Sea']
  );
  assert.equal(blockText(page, 'Gender'), 'Female. This is a user-reference label and is never sent to the AI.');
  assert.equal(blockText(page, 'Content Rating'), 'SFW. This is a user-reference label and is never sent to the AI.');
  assert.equal(details(page).querySelector('.markdown-section strong').textContent, 'brave');
});

test('a character with nothing filled in shows every empty text', async () => {
  const { page } = await openLibrary();
  page.showCharacterDetails(1);
  assert.equal(blockText(page, 'Character Image'), 'No character images added yet.');
  assert.equal(blockText(page, 'Tags'), 'No tags added yet.');
  assert.equal(blockText(page, 'Gender'), 'Not set. This is a user-reference label and is never sent to the AI.');
  assert.equal(blockText(page, 'Content Rating'), 'Not set. This is a user-reference label and is never sent to the AI.');
  const sections = [...details(page).querySelectorAll('details.markdown-section')].map((section) => ({
    title: section.querySelector('summary').textContent,
    open: section.open,
    empty: section.querySelector('.markdown-section-content').textContent,
  }));
  assert.deepEqual(sections, SECTIONS);
});

test('a valid character shows its budget as safe, near the limit from 34,000 characters', async () => {
  for (const c of [
    { character: { name: 'Short', greeting: 'x'.repeat(1200) }, total: '1,200 / 40,000 characters', near: false },
    {
      character: { name: 'Long', personalityProfile: 'x'.repeat(23500), scenario: 'y'.repeat(7500), greeting: 'z'.repeat(3000) },
      total: '34,000 / 40,000 characters',
      near: true,
    },
  ]) {
    const { page } = await openLibrary({ characters: [c.character] });
    page.showCharacterDetails(0);
    const panel = details(page).querySelector('.ai-budget-panel');
    assert.equal(panel.querySelector('.ai-budget-total').textContent, c.total);
    assert.equal(
      panel.querySelector('.ai-budget-help').textContent,
      "Safe for Mirrowvale's 32K extended local AI. The full character reference, including the Greeting, is used in every reply. Public Description is user-only and is never sent to the AI."
    );
    assert.deepEqual([panel.classList.contains('is-near-limit'), panel.classList.contains('is-over-limit')], [c.near, false]);
    assert.deepEqual([buttonNamed(page, 'Start Chat').disabled, buttonNamed(page, 'New Chat').disabled], [false, false]);
  }
});

test('an over-budget character shows the problem text and cannot start a chat, but can be exported, edited and deleted', async () => {
  const { page, bridge, dialogs } = await openLibrary();
  page.showCharacterDetails(2);
  const panel = details(page).querySelector('.ai-budget-panel');
  assert.equal(panel.querySelector('.ai-budget-total').textContent, '30,000 / 40,000 characters');
  assert.equal(
    panel.querySelector('.ai-budget-help').textContent,
    "Too large for Mirrowvale's included local AI. Personality Profile is 30,000 / 23,500 characters."
  );
  assert.deepEqual([panel.classList.contains('is-over-limit'), panel.classList.contains('is-near-limit')], [true, false]);
  const disabled = Object.fromEntries(BUTTONS.map((text) => [text, buttonNamed(page, text).disabled]));
  assert.deepEqual(disabled, {
    '☆ Add to Favorites': false, 'Start Chat': true, 'New Chat': true, 'Export Character': false,
    'Edit Character': false, 'Delete Character': false, 'Back to Characters': false,
  });
  click(page, buttonNamed(page, 'Start Chat'));
  click(page, buttonNamed(page, 'New Chat'));
  await settle();
  assert.deepEqual([dialogs, bridge.names()], [[], []]);
  assert.ok(details(page));
});

test('the Linked Lorebook note shows only for a switched-on link to an existing lorebook', async () => {
  for (const c of [
    { name: 'enabled and present', enabled: true, lorebooks: [MOON_LORE], note: 'Moon Lore is enabled. Up to three matching entries are silently provided to the AI per reply.' },
    { name: 'switched off', enabled: false, lorebooks: [MOON_LORE], note: undefined },
    { name: 'lorebook deleted', enabled: true, lorebooks: [], note: undefined },
    { name: 'hostile lorebook name', enabled: true, lorebooks: [{ ...MOON_LORE, name: HOSTILE }], note: HOSTILE + ' is enabled. Up to three matching entries are silently provided to the AI per reply.' },
  ]) {
    const { page } = await openLibrary({ characters: [{ ...AVA, lorebookEnabled: c.enabled }], lorebooks: c.lorebooks });
    page.showCharacterDetails(0);
    assert.equal(blockText(page, 'Linked Lorebook'), c.note, c.name);
    assert.equal(details(page).querySelector('img[src="x"]'), null);
  }
});

test('the favourite button flips the mark, saves and shows the details page again', async () => {
  const { page, bridge } = await openLibrary();
  page.showCharacterDetails(0);
  click(page, buttonNamed(page, '☆ Add to Favorites'));
  await settle();
  assert.equal(page.characters[0].isFavorite, true);
  const favorite = buttonNamed(page, '★ Favorited');
  assert.deepEqual([favorite.getAttribute('aria-pressed'), favorite.classList.contains('is-favorite')], ['true', true]);
  assert.deepEqual(bridge.names(), ['save_app_data']);

  click(page, favorite);
  await settle();
  assert.equal(page.characters[0].isFavorite, false);
  assert.ok(buttonNamed(page, '☆ Add to Favorites'));
});

test('Start Chat opens the character\'s chat; New Chat asks for a title and opens the new chat', async () => {
  const { page, dialogs } = await openLibrary({ answers: ['Evening'] });
  page.showCharacterDetails(0);
  click(page, buttonNamed(page, 'Start Chat'));
  await settle();
  assert.equal(page.document.querySelector('#page > .chat-page').getAttribute('data-character-index'), '0');

  page.showCharacterDetails(0);
  click(page, buttonNamed(page, 'New Chat'));
  await settle();
  assert.deepEqual(dialogs, [{ prompt: 'Give this new chat a name:' }]);
  const collection = page.chats[0];
  assert.deepEqual(collection.conversations.map((chat) => chat.title), ['Chat 1', 'Evening']);
  assert.equal(collection.activeChatId, collection.conversations[1].id);
  assert.equal(page.characters[0].totalChats, 3);
  assert.equal(page.document.querySelector('#page > .chat-page').getAttribute('data-character-index'), '0');
});

test('Export and Edit reach their pages with the character\'s index', async () => {
  const { page, standIns } = await openLibrary();
  page.showCharacterDetails(1);
  click(page, buttonNamed(page, 'Export Character'));
  click(page, buttonNamed(page, 'Edit Character'));
  assert.deepEqual(standIns, { showEditCharacter: [1], exportCharacter: [1] });
});

test('Delete Character asks, removes the character and returns to the library; Back returns as well', async () => {
  const { page, dialogs } = await openLibrary({ answers: [false, true] });
  page.showCharacterDetails(1);
  click(page, buttonNamed(page, 'Delete Character'));
  assert.equal(page.characters.length, 3);
  assert.ok(details(page), 'declining stays on the page');

  click(page, buttonNamed(page, 'Delete Character'));
  assert.deepEqual(page.characters.map((character) => character.name), ['Ava', 'Tome']);
  assert.deepEqual(dialogs, [
    { confirm: 'Are you sure you want to delete Bare?' },
    { confirm: 'Are you sure you want to delete Bare?' },
    { alert: 'Bare was deleted.' },
  ]);
  assert.ok(page.document.querySelector('#page > .character-library-page'));

  page.showCharacterDetails(0);
  click(page, buttonNamed(page, 'Back to Characters'));
  assert.equal(details(page), null);
  assert.ok(page.document.querySelector('#page > .character-library-page'));
});

test('an index without a character shows the library page; an index as text works', async () => {
  const { page } = await openLibrary();
  for (const index of [3, -1, 'x', null]) {
    page.showCharacterDetails(0);
    page.showCharacterDetails(index);
    assert.equal(details(page), null, `index ${String(index)}`);
    assert.ok(page.document.querySelector('#page > .character-library-page'));
  }
  page.showCharacterDetails('2');
  assert.equal(details(page).querySelector('h2').textContent, 'Tome');
});

test('hostile text in the name, tags, labels and Markdown fields stays text', async () => {
  const { page } = await openLibrary({
    characters: [{
      name: HOSTILE, tags: [HOSTILE], gender: HOSTILE, contentRating: HOSTILE,
      publicDescription: HOSTILE, physicalDescription: HOSTILE, greeting: HOSTILE,
    }],
  });
  page.showCharacterDetails(0);
  assert.equal(details(page).querySelector('img'), null);
  assert.equal(details(page).querySelector('h2').textContent, HOSTILE);
  assert.equal(details(page).querySelector('.character-tag').textContent, HOSTILE);
  const sectionTexts = [...details(page).querySelectorAll('.markdown-section-content')].map((section) => section.textContent);
  assert.deepEqual([sectionTexts[0], sectionTexts[1], sectionTexts[4]], [HOSTILE, HOSTILE, HOSTILE]);
});
