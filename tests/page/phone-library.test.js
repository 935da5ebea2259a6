// The phone's read-only library views: search, cards, details, lorebook entries and the
// profile, drawn from the snapshot as the desktop sends it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPhonePage, emptyLibrary } from './support/phone-page.js';
import { settle } from './support/waits.js';
import { visibleCharacters } from '../../ui/phone/scripts/library-views.js';
import { entriesByPriority, profileTiles } from '../../ui/phone/scripts/detail-views.js';
import { characterIdentity } from '../../ui/phone/scripts/record-fields.js';

function library(extra = {}) {
  return {
    ...emptyLibrary(),
    characters: [
      { index: 0, name: 'Rowan', tags: 'Human, Knight', totalChats: 1000, totalInteractions: 999, contentRating: 'SFW' },
      { index: 1, name: 'Elara', tags: ['Mage'], isFavorite: true, imageDataList: [], imageData: 'data:image/png;base64,AAA' },
      { index: 2, name: 'Bram', tags: ['Elven'], rating: 'nsfw' },
      { index: 4, name: 'Cato', tags: 'Elantrian' },
      { index: 3, name: '<b>Bold</b>', imageData: 'data:image/png;base64,"onerror="x' },
    ],
    ...extra,
  };
}

function cardNames(phone) {
  return [...phone.document.querySelectorAll('.character-card .card-title')].map((title) => title.textContent);
}

test('search by name or tag, lower-cased in the field, ordered by name', async () => {
  const phone = openPhonePage({ library: library() });
  await phone.pairNow();
  phone.type('librarySearch', 'Ela');
  assert.equal(phone.byId('librarySearch').value, 'ela');
  assert.deepEqual(cardNames(phone), ['Cato', 'Elara']);
  phone.type('librarySearch', 'EL');
  assert.deepEqual(cardNames(phone), ['Bram', 'Cato', 'Elara']);
  phone.type('librarySearch', 'nobody');
  assert.equal(phone.document.querySelector('#characterGrid').textContent.trim(), 'No matching characters.');
});

test('the favourites sort puts favourites first, then by name', () => {
  const shown = visibleCharacters(library().characters, '', 'favorites').map((character) => character.name);
  assert.deepEqual(shown, ['Elara', '<b>Bold</b>', 'Bram', 'Cato', 'Rowan']);
});

test('a card shows its figures, rating and favourite state', async () => {
  const phone = openPhonePage({ library: library() });
  await phone.pairNow();
  const rowan = phone.document.querySelector('[data-index="0"]');
  assert.deepEqual([...rowan.querySelectorAll('.card-stats strong')].map((figure) => figure.textContent), ['1.0k', '999']);
  assert.equal(rowan.querySelector('.rating').className, 'rating is-sfw');
  assert.equal(rowan.querySelector('.no-image').textContent, 'No image added');
  assert.equal(rowan.querySelector('[data-card-action="favorite"]').title, 'Add to Favorites');
  const elara = phone.document.querySelector('[data-index="1"]');
  assert.equal(elara.querySelector('img').getAttribute('src'), 'data:image/png;base64,AAA');
  const star = elara.querySelector('[data-card-action="favorite"]');
  assert.equal(star.textContent, '★');
  assert.ok(star.classList.contains('is-favorite'));
  assert.equal(star.title, 'Remove from Favorites');
  assert.equal(phone.document.querySelector('[data-index="2"] .rating').className, 'rating is-nsfw');
  assert.equal(phone.document.querySelector('[data-index="2"] .rating').textContent, 'nsfw');
});

test('hostile names and image sources stay text and inside their attribute', async () => {
  const phone = openPhonePage({ library: library() });
  await phone.pairNow();
  const card = phone.document.querySelector('[data-index="3"]');
  assert.equal(card.querySelector('.card-title').textContent, '<b>Bold</b>');
  assert.equal(card.querySelector('b'), null);
  const image = card.querySelector('img');
  assert.equal(image.getAttribute('src'), 'data:image/png;base64,"onerror="x');
  assert.equal(image.getAttribute('onerror'), null);
});

test('the favourite button asks the desktop for the opposite flag of the card\'s character and reloads', async () => {
  const phone = openPhonePage({ library: library() });
  await phone.pairNow();
  const loads = phone.requests.filter((request) => request.path === '/api/library').length;
  phone.click(phone.document.querySelector('[data-index="1"] [data-card-action="favorite"]'));
  // The card of index 3 comes after the one of index 4 in this snapshot.
  phone.click(phone.document.querySelector('[data-index="3"] [data-card-action="favorite"]'));
  await settle();
  const [elara, bold] = library().characters.filter((character) => [1, 3].includes(character.index));
  for (const body of phone.mutations()) assert.match(body.requestId, /^req-[0-9a-z]{24}$/);
  const sent = phone.mutations().map((body) => ({ ...body, requestId: 'ID' }));
  assert.deepEqual(JSON.stringify(sent), JSON.stringify([
    { characterIndex: 1, conversationId: '', action: 'toggle-character-favorite', isFavorite: false, requestId: 'ID', characterIdentity: characterIdentity(elara) },
    { characterIndex: 3, conversationId: '', action: 'toggle-character-favorite', isFavorite: true, requestId: 'ID', characterIdentity: characterIdentity(bold) },
  ]));
  assert.equal(phone.requests.filter((request) => request.path === '/api/library').length, loads + 2);
  // The tap on the control did not open the card's details.
  assert.ok(phone.byId('characterGrid'));
});

test('a failed favourite change shows the desktop\'s message in an alert', async () => {
  const phone = openPhonePage({
    library: library(),
    answer: (request) => (request.path === '/api/mutate' ? { status: 400, body: { error: 'Mirrowvale needs a valid chat for this change.' } } : undefined),
  });
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-index="0"] [data-card-action="favorite"]'));
  await settle();
  assert.deepEqual(phone.dialogs, ['Mirrowvale needs a valid chat for this change.']);
});

test('a card opens the character\'s details with its sections; Open Chats goes to its chats', async () => {
  const characters = [{ index: 0, name: 'Rowan', tags: ['Knight'], description: 'Line one\nLine two', greeting: 'Hail!', personality: '  ' }];
  const phone = openPhonePage({ library: { ...emptyLibrary(), characters } });
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-index="0"] .card-title'));
  const summaries = [...phone.document.querySelectorAll('details > summary')].map((summary) => summary.textContent);
  assert.deepEqual(summaries, ['Public Description', 'Greeting']);
  assert.ok(phone.document.querySelector('details').open);
  assert.equal(phone.document.querySelector('.section-text').textContent, 'Line one\nLine two');
  assert.equal(phone.document.querySelector('.detail-media').textContent, 'No Image');
  phone.click('openCharacterChats');
  assert.equal(phone.document.querySelector('.nav-button.active').textContent, 'Chat');
});

test('lorebook entries go by priority, highest first, one without priority last', () => {
  const entries = [{ name: 'five', priority: 5 }, { name: 'none' }, { name: 'ten', priority: '10' }];
  assert.deepEqual(entriesByPriority(entries).map((entry) => entry.name), ['ten', 'five', 'none']);
});

test('a lorebook\'s details list its entries with keywords and their text', async () => {
  const lorebooks = [{ name: 'World', entries: [
    { name: 'five', priority: 5, keywords: ['a', 'b'], content: 'Five text' },
    { entryName: 'none', keywords: 'c' },
    { priority: 10, details: 'Ten text' },
  ] }];
  const phone = openPhonePage({ library: { ...emptyLibrary(), lorebooks } });
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-page="lorebooks"]'));
  assert.equal(phone.document.querySelector('.card-count').textContent, '3 / 100 entries');
  phone.click(phone.document.querySelector('[data-position="0"]'));
  const titles = [...phone.document.querySelectorAll('details > summary')].map((summary) => summary.textContent);
  assert.deepEqual(titles, ['Entry · Priority 10', 'five · Priority 5', 'none · Priority ']);
  assert.equal(phone.document.querySelectorAll('.section-text')[1].textContent, 'Keywords: a, b\n\nFive text');
});

test('the profile shows plain values with readable labels and never the profile id', async () => {
  const profile = { checkForUpdatesOnLaunch: true, defaultModelId: 'casual', nested: { a: 1 }, profileId: 'secret-id', volume: 3 };
  assert.deepEqual(profileTiles(profile), [
    { label: 'Check For Updates On Launch', value: 'true' },
    { label: 'Default Model Id', value: 'casual' },
    { label: 'Volume', value: '3' },
  ]);
  const phone = openPhonePage({ library: { ...emptyLibrary(), profile } });
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-page="profile"]'));
  const text = phone.byId('content').textContent;
  assert.ok(text.includes('Default Model Id'));
  assert.ok(!text.includes('secret-id'));
  assert.ok(!text.includes('Profile Id'));
});

test('empty lists show their own notes', async () => {
  const phone = openPhonePage({ library: { ...emptyLibrary(), profile: null } });
  await phone.pairNow();
  const notes = {};
  for (const page of ['personas', 'scenarios', 'lorebooks', 'profile']) {
    phone.click(phone.document.querySelector(`[data-page="${page}"]`));
    notes[page] = phone.document.querySelector('.empty-panel').textContent;
  }
  assert.deepEqual(notes, {
    personas: 'No Personas found.',
    scenarios: 'No Scenarios found.',
    lorebooks: 'No Lorebooks found.',
    profile: 'No profile defaults saved yet.',
  });
});

test('persona and scenario cards open their details and lead back', async () => {
  const phone = openPhonePage({ library: {
    ...emptyLibrary(),
    personas: [{ name: 'Wren', customGender: 'Fluid', details: 'Details' }],
    scenarios: [{ name: 'Storm', scenario: 'A storm rolls in.' }],
  } });
  await phone.pairNow();
  phone.click(phone.document.querySelector('[data-page="personas"]'));
  assert.deepEqual([...phone.document.querySelectorAll('.fields dd')].map((value) => value.textContent), ['Fluid', 'Not added']);
  phone.click(phone.document.querySelector('[data-position="0"]'));
  assert.equal(phone.document.querySelector('.detail h1').textContent, 'Wren');
  phone.click('detailBack');
  assert.equal(phone.document.querySelector('#content h1').textContent, 'Personas');
  phone.click(phone.document.querySelector('[data-page="scenarios"]'));
  phone.click(phone.document.querySelector('[data-position="0"]'));
  assert.equal(phone.document.querySelector('.section-text').textContent, 'A storm rolls in.');
  assert.equal(phone.document.querySelector('.detail img'), null);
});
