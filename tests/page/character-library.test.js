// The Character Library page as the user works it: the count line and empty notes, typing
// into the search box, the three filter selects, the cards with their controls, the
// favourite star and deletion with the saves they start, the Performance and publication
// badges, and hostile text that must stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { copy, settle, until } from './support/waits.js';

const HOSTILE = '<img src=x onerror=alert(1)>';

const LIBRARY = [
  { name: 'Ava', gender: 'Female', contentRating: 'SFW', tags: ['detective', 'harbour'], creatorId: 'Quill', publicDescription: 'A quiet detective.' },
  { name: 'Bram', gender: 'Male', contentRating: 'NSFW', tags: 'sailor, storm', creatorId: 'Oar', isFavorite: true },
  { name: 'Cy', gender: 'Other', contentRating: '', tags: [], publicDescription: 'Keeps the lighthouse.' },
  { name: 'Dee', gender: 'robot', contentRating: 'mature', isFavorite: true },
];

// A page holding `characters` and `chats`, a bridge that records every saved library, the
// dialogs replaced by recorders (`answers` are what confirm returns, in order), and the
// quick view, details page and editor standing in as recorders of what they were asked to
// open.
async function openLibrary({ characters = LIBRARY, chats = [], lorebooks = [], answers = [] } = {}) {
  const bridge = fakeBridge({}, { otherwise: null });
  const { saves } = bridge;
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
    },
  });
  page.setCharacters(copy(characters));
  page.setChats(copy(chats));
  page.setLorebooks(copy(lorebooks));
  page.openDesktopStorageSaveQueue();
  const opened = [];
  const record = (kind) => (...args) => opened.push([kind, ...args.filter((arg) => typeof arg !== 'object')]);
  const standIns = {
    showCharacterQuickView: record('quick view'),
    showCharacterDetails: record('details'),
    showEditCharacter: record('editor'),
  };
  page.providePageFunctions(standIns);
  const document = page.document;
  const ui = {
    // The cards the user sees: the search hides the cards it does not match.
    cards: () => [...document.querySelectorAll('#page .character-card')].filter((card) => !card.hidden && !card.parentElement.hidden),
    names: () => ui.cards().map((card) => card.querySelector('.character-card-name').textContent),
    count: () => document.getElementById('characterLibraryCount').textContent,
    note: () => {
      const note = document.getElementById('characterLibraryEmpty');
      return note.hidden ? null : note.textContent;
    },
    search: () => document.getElementById('characterLibrarySearch'),
    card: (name) => ui.cards().find((card) => card.querySelector('.character-card-name').textContent === name),
    button: (card, label) => [...card.querySelectorAll('button')].find((button) =>
      button.textContent === label || button.getAttribute('aria-label') === label),
    type(text) {
      const box = ui.search();
      box.focus();
      box.value = text;
      box.setSelectionRange(text.length, text.length);
      box.dispatchEvent(new page.window.Event('input', { bubbles: true }));
    },
    choose(id, value) {
      const select = document.getElementById(id);
      select.value = value;
      select.dispatchEvent(new page.window.Event('change', { bubbles: true }));
    },
    press(element, key) {
      const event = new page.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      element.dispatchEvent(event);
      return event;
    },
  };
  page.showCharacters();
  return { page, document, saves, dialogs, opened, ui };
}

test('the page shows its heading, search box, count line, filters and cards in library order', async () => {
  const { page, document, ui } = await openLibrary();
  document.body.classList.add('character-editor-mode');
  page.showCharacters();
  assert.equal(document.querySelector('#page h2').textContent, 'Character Library');
  assert.equal(ui.search().type, 'search');
  assert.equal(ui.search().placeholder, 'Search characters, Creator ID, tags, rating…');
  assert.equal(ui.count(), 'Showing 4 of 4 characters.');
  assert.deepEqual(ui.names(), ['Ava', 'Bram', 'Cy', 'Dee']);
  assert.deepEqual([...document.querySelectorAll('#page select')].map((select) => [select.id, select.value]), [
    ['characterLibraryFavoritesFilter', 'all'],
    ['characterLibraryGenderFilter', 'all'],
    ['characterLibraryContentRatingFilter', 'all'],
  ]);
  assert.deepEqual([...document.querySelectorAll('.character-library-filter-label')].map((label) => label.textContent),
    ['Favorites', 'Gender', 'Content Rating']);
  assert.deepEqual([...document.querySelectorAll('#characterLibraryGenderFilter option')].map((option) => [option.value, option.textContent]),
    [['all', 'All genders'], ['female', 'Female'], ['male', 'Male'], ['other', 'Other'], ['not-set', 'Not set']]);
  assert.ok(document.querySelector('#page .character-grid.character-card-grid'));
  assert.ok(document.querySelector('[data-sidebar-page="characters"]').classList.contains('is-active'));
  assert.equal(document.body.classList.contains('character-editor-mode'), false);
});

test('the count line and the empty notes follow the library size', async () => {
  const cases = [
    ['an empty library', [], 'Showing 0 of 0 characters.', 'No characters have been created yet.'],
    ['one character', [{ name: 'Ava' }], 'Showing 1 of 1 character.', null],
    ['two characters', [{ name: 'Ava' }, { name: 'Bo' }], 'Showing 2 of 2 characters.', null],
  ];
  for (const [name, characters, countLine, note] of cases) {
    const { document, ui } = await openLibrary({ characters });
    assert.equal(ui.count(), countLine, name);
    assert.equal(ui.note(), note, name);
    assert.equal(ui.cards().length, characters.length, name);
    assert.equal(document.querySelector('#page .character-card-grid') !== null, characters.length > 0, name);
  }
});

test('a card shows its picture, badges, name, description, statistics and rating', async () => {
  const image = 'data:image/png;base64,AAAA';
  const { ui } = await openLibrary({
    characters: [
      { name: 'Ava', imageDataList: [image, 'data:image/png;base64,BBBB'], publicDescription: '## About\n**Calm** and _patient_.', totalChats: 1234, totalInteractions: -3, contentRating: 'nsfw' },
      { name: '', totalChats: 'many' },
    ],
  });
  const [ava, unnamed] = ui.cards();
  assert.equal(ava.getAttribute('role'), 'button');
  assert.equal(ava.tabIndex, 0);
  assert.equal(ava.getAttribute('aria-label'), 'Open quick view for Ava');
  const picture = ava.querySelector('.character-card-image-area img.character-card-image');
  assert.equal(picture.getAttribute('src'), image);
  assert.equal(picture.alt, 'Ava card image');
  assert.equal(ava.querySelector('.character-card-description').textContent, 'About Calm and patient.');
  const stats = [...ava.querySelectorAll('.character-card-stat')].map((stat) => [stat.textContent, stat.title]);
  assert.deepEqual(stats, [
    [(1234).toLocaleString() + 'Chats', 'Total chats created since usage tracking began'],
    ['0Interactions', 'Total user and AI messages since usage tracking began'],
  ]);
  assert.equal(ava.querySelector('.character-card-rating').className, 'character-card-rating is-nsfw');
  assert.equal(ava.querySelector('.character-card-rating').textContent, 'NSFW');
  assert.equal(ava.querySelector('.character-performance-badge.is-ok').textContent, 'P✓');

  assert.equal(unnamed.querySelector('.character-card-no-image').textContent, 'No image added');
  assert.equal(unnamed.querySelector('.character-card-description').textContent, 'No public description added yet.');
  assert.equal(unnamed.querySelector('.character-card-rating').textContent, 'Unrated');
  assert.equal(unnamed.querySelector('.character-card-stat').textContent, '0Chats');
});

test('the card description: Markdown marks removed, shortened to 130, a fallback when nothing is left', async () => {
  const { page } = await openLibrary({ characters: [] });
  const long = 'word '.repeat(40);
  const cases = [
    ['empty', '', 'No public description added yet.'],
    ['missing', undefined, 'No public description added yet.'],
    ['only Markdown marks', '** __ `', 'No public description added yet.'],
    ['marks removed', '# Title\n- *one*\n- two', 'Title one two'],
    ['long text cut', long, long.slice(0, 130).trim() + '...'],
  ];
  for (const [name, publicDescription, expected] of cases) {
    assert.equal(page.getCharacterCardDescription({ publicDescription }), expected, name);
  }
});

test('a card for a missing index gives nothing', async () => {
  const { page } = await openLibrary();
  assert.equal(page.buildCharacterCard(9, 'characters'), '');
  assert.equal(page.buildCharacterCard(-1, 'characters'), '');
  assert.equal(page.buildCharacterCard('', 'characters'), '');
  assert.equal(page.buildCharacterCard(null, 'characters'), '');
});

test('typing into the search box narrows the cards and keeps the box, its focus, caret and text', async () => {
  const { ui } = await openLibrary();
  const box = ui.search();
  const cases = [
    ['only spaces match everyone', '   ', ['Ava', 'Bram', 'Cy', 'Dee']],
    ['sfw finds SFW and NSFW', 'sfw', ['Ava', 'Bram']],
    ['a name, any case', 'bRa', ['Bram']],
    ['a public description', 'lighthouse', ['Cy']],
    ['a Creator ID', 'quill', ['Ava']],
    ['a stored gender', 'robot', ['Dee']],
    ['a stored rating as written', 'mature', ['Dee']],
    ['a tag of a list', 'harbour', ['Ava']],
    ['tags stored as text', 'storm', ['Bram']],
    ['tags of a list joined by spaces', 'detective harbour', ['Ava']],
    ['surrounding spaces ignored', '  cy  ', ['Cy']],
  ];
  for (const [name, text, expected] of cases) {
    ui.type(text);
    assert.deepEqual(ui.names(), expected, name);
    assert.equal(ui.count(), `Showing ${expected.length} of 4 characters.`, name);
    assert.equal(ui.search(), box, name + ': the same box');
    assert.equal(box.ownerDocument.activeElement, box, name + ': focus');
    assert.equal(box.value, text, name + ': text');
    assert.equal(box.selectionStart, text.length, name + ': caret');
  }
});

test('a search without results says so, and the search survives leaving the page', async () => {
  const { page, document, ui } = await openLibrary();
  ui.type('nobody');
  assert.equal(ui.count(), 'Showing 0 of 4 characters.');
  assert.equal(document.querySelector('#characterLibraryEmpty strong').textContent, 'No characters match your search or filters.');
  assert.equal(ui.note(), 'No characters match your search or filters. Try a different search, Favorite setting, Gender, or Content Rating.');
  ui.type('bram ');
  page.showHome();
  page.showCharacters();
  assert.equal(ui.search().value, 'bram ');
  assert.deepEqual(ui.names(), ['Bram']);
});

test('the filter selects narrow the cards, together and with the search', async () => {
  const { ui } = await openLibrary();
  const cases = [
    [{ characterLibraryGenderFilter: 'female' }, ['Ava']],
    [{ characterLibraryGenderFilter: 'male' }, ['Bram']],
    [{ characterLibraryGenderFilter: 'other' }, ['Cy']],
    [{ characterLibraryGenderFilter: 'not-set' }, ['Dee']],
    [{ characterLibraryContentRatingFilter: 'sfw' }, ['Ava']],
    [{ characterLibraryContentRatingFilter: 'nsfw' }, ['Bram']],
    [{ characterLibraryContentRatingFilter: 'not-set' }, ['Cy', 'Dee']],
    [{ characterLibraryFavoritesFilter: 'favorites' }, ['Bram', 'Dee']],
    [{ characterLibraryFavoritesFilter: 'favorites', characterLibraryContentRatingFilter: 'not-set' }, ['Dee']],
    [{ characterLibraryGenderFilter: 'female', characterLibraryContentRatingFilter: 'nsfw' }, []],
  ];
  for (const [choices, expected] of cases) {
    for (const id of ['characterLibraryFavoritesFilter', 'characterLibraryGenderFilter', 'characterLibraryContentRatingFilter']) {
      ui.choose(id, choices[id] || 'all');
    }
    assert.deepEqual(ui.names(), expected, JSON.stringify(choices));
    assert.equal(ui.count(), `Showing ${expected.length} of 4 characters.`);
    assert.equal(ui.note() !== null && ui.note().startsWith('No characters match your search or filters.'), expected.length === 0);
    for (const [id, value] of Object.entries(choices)) assert.equal(ui.search().ownerDocument.getElementById(id).value, value);
  }
  ui.choose('characterLibraryGenderFilter', 'all');
  ui.choose('characterLibraryFavoritesFilter', 'favorites');
  ui.type('sfw');
  assert.deepEqual(ui.names(), ['Bram']);
  assert.equal(ui.count(), 'Showing 1 of 4 characters.');
});

test('a missing filter select counts as all; filter values are normalised', async () => {
  const { page, document, ui } = await openLibrary();
  ui.choose('characterLibraryGenderFilter', 'male');
  document.getElementById('characterLibraryGenderFilter').remove();
  page.updateCharacterLibraryFilters();
  assert.equal(page.characterLibraryGenderFilter, 'all');
  assert.deepEqual(ui.names(), ['Ava', 'Bram', 'Cy', 'Dee']);

  const cases = [
    ['normalizeCharacterLibraryGenderFilter', ' FEMALE ', 'female'],
    ['normalizeCharacterLibraryGenderFilter', 'Not-Set', 'not-set'],
    ['normalizeCharacterLibraryGenderFilter', 'robot', 'all'],
    ['normalizeCharacterLibraryGenderFilter', undefined, 'all'],
    ['normalizeCharacterLibraryContentRatingFilter', 'NSFW', 'nsfw'],
    ['normalizeCharacterLibraryContentRatingFilter', 'mature', 'all'],
    ['normalizeCharacterLibraryContentRatingFilter', null, 'all'],
    ['normalizeCharacterLibraryFavoritesFilter', 'favorites', 'favorites'],
    ['normalizeCharacterLibraryFavoritesFilter', 'Favorites', 'all'],
  ];
  for (const [name, value, expected] of cases) assert.equal(page[name](value), expected, `${name}(${value})`);
});

test('a click or Enter or Space on a card opens its quick view; other keys do nothing', async () => {
  const { ui, opened } = await openLibrary();
  ui.card('Bram').querySelector('.character-card-name').click();
  assert.deepEqual(opened, [['quick view', '1']]);
  opened.length = 0;
  const keys = [['Enter', true], [' ', true], ['a', false], ['Escape', false]];
  for (const [key, opens] of keys) {
    const event = ui.press(ui.card('Cy'), key);
    assert.equal(event.defaultPrevented, opens, JSON.stringify(key));
    assert.deepEqual(opened, opens ? [['quick view', 2]] : [], JSON.stringify(key));
    opened.length = 0;
  }
});

test('clicks and key presses in the controls strip never reach the card', async () => {
  const { document, ui, opened } = await openLibrary();
  const card = ui.card('Ava');
  const strip = card.querySelector('.character-card-controls');
  const summary = card.querySelector('.character-card-options summary');
  assert.equal(summary.textContent, '⋮');
  assert.equal(summary.getAttribute('aria-label'), 'Character options');
  summary.click();
  strip.click();
  ui.press(summary, 'Enter');
  ui.press(ui.button(card, 'Open chat with Ava'), ' ');
  assert.deepEqual(opened, []);
  ui.button(card, 'Edit').click();
  assert.deepEqual(opened, [['editor', '0']]);
  assert.equal(document.querySelectorAll('#characterQuickViewModal.is-open').length, 0);
});

test('the chat button opens the chat of its own character', async () => {
  const { document, ui, opened } = await openLibrary({
    characters: [{ name: 'Ava', greeting: 'Hi from Ava.' }, { name: 'Bo', greeting: 'Hi from Bo.' }],
  });
  const chat = ui.button(ui.card('Bo'), 'Open chat with Bo');
  assert.equal(chat.textContent, '💬');
  assert.equal(chat.title, 'Open chat');
  chat.click();
  assert.equal(document.querySelector('#page .chat-page').getAttribute('data-character-index'), '1');
  assert.match(document.getElementById('chatMessages').textContent, /Hi from Bo\./);
  assert.deepEqual(opened, []);
});

test('the options menu holds Edit, the publication entry and Delete, in this order', async () => {
  const { page, ui } = await openLibrary();
  const asked = [];
  page.providePageFunctions({
    buildCharacterPublicationOption: (index) => {
      asked.push(index);
      return '<button type="button">Make Public</button>';
    },
  });
  page.showCharacters();
  const menu = ui.card('Cy').querySelector('.character-card-options-menu');
  assert.deepEqual([...menu.querySelectorAll('button')].map((button) => button.textContent), ['Edit', 'Make Public', 'Delete']);
  assert.ok(asked.includes(2));
});

test('the favourite star flips the mark, saves the library and draws the page again', async () => {
  const { ui, saves, page } = await openLibrary({ characters: [{ name: 'Ava', isFavorite: 'yes' }, { name: 'Bo' }] });
  const cases = [
    ['Ava', 'Remove from Favorites', false],
    ['Bo', 'Add to Favorites', true],
    ['Bo', 'Remove from Favorites', false],
  ];
  for (const [name, label, after] of cases) {
    const star = ui.button(ui.card(name), label);
    assert.equal(star.title, label);
    assert.equal(star.getAttribute('aria-pressed'), String(!after));
    star.click();
    await settle();
    const saved = saves.at(-1).characters.find((character) => character.name === name);
    assert.equal(saved.isFavorite, after, name);
    const redrawn = ui.card(name).querySelector('.character-card-favorite');
    assert.equal(redrawn.textContent, after ? '★' : '☆');
    assert.equal(redrawn.classList.contains('is-favorite'), after);
    assert.equal(redrawn.getAttribute('aria-label'), after ? 'Remove from Favorites' : 'Add to Favorites');
  }
  assert.equal(saves.length, 3);
  assert.equal(page.characters[0].isFavorite, false);
});

test('the favourite toggle from the details page draws the details page; a missing character changes nothing', async () => {
  const { page, document, saves, opened } = await openLibrary();
  const button = document.createElement('button');
  button.setAttribute('data-page-name', 'details');
  document.getElementById('page').append(button);
  page.toggleCharacterFavorite('0', button);
  page.toggleCharacterFavorite(2, 'details');
  assert.deepEqual(opened, [['details', 0], ['details', 2]]);
  assert.equal(page.characters[0].isFavorite, true);
  for (const index of ['7', '', 'x', '1.5', -1, null]) page.toggleCharacterFavorite(index, 'characters');
  await settle();
  assert.equal(saves.length, 2);
  assert.deepEqual(page.characters.map((character) => Boolean(character.isFavorite)), [true, true, true, true]);
});

const FIVE = ['Ann', 'Bo', 'Cy', 'Di', 'Ed'];
const chatsOf = (name) => ({ activeChatId: 'chat-' + name, conversations: [{ id: 'chat-' + name, title: 'With ' + name, messages: [] }] });

test('deleting asks first; declining changes nothing and saves nothing', async () => {
  const { ui, page, saves, dialogs } = await openLibrary({
    characters: FIVE.map((name) => ({ name })), chats: FIVE.map(chatsOf), answers: [false],
  });
  ui.button(ui.card('Cy'), 'Delete').click();
  await settle();
  assert.deepEqual(dialogs, [{ confirm: 'Are you sure you want to delete Cy?' }]);
  assert.equal(page.characters.length, 5);
  assert.equal(saves.length, 0);
});

test('deleting the character at index 2 of 5 moves the later ones down with their own chats', async () => {
  const { ui, page, saves, dialogs } = await openLibrary({
    characters: FIVE.map((name) => ({ name })), chats: FIVE.map(chatsOf), answers: [true],
  });
  ui.button(ui.card('Cy'), 'Delete').click();
  await settle();
  assert.deepEqual(dialogs, [{ confirm: 'Are you sure you want to delete Cy?' }, { alert: 'Cy was deleted.' }]);
  assert.deepEqual(ui.names(), ['Ann', 'Bo', 'Di', 'Ed']);
  assert.equal(ui.count(), 'Showing 4 of 4 characters.');
  assert.equal(saves.length, 2);
  for (const saved of [saves.at(-1), copy({ characters: page.characters, chats: page.chats })]) {
    assert.deepEqual(saved.characters.map((character) => character.name), ['Ann', 'Bo', 'Di', 'Ed']);
    assert.deepEqual(saved.chats.map((entry) => entry.conversations[0].title), ['With Ann', 'With Bo', 'With Di', 'With Ed']);
  }
});

test('deleting a character beyond the chats list leaves the chats alone; a missing index asks nothing', async () => {
  const { page, dialogs } = await openLibrary({
    characters: FIVE.map((name) => ({ name })), chats: [chatsOf('Ann')], answers: [true],
  });
  for (const index of ['9', '', 'x', -1]) page.deleteCharacter(index);
  assert.deepEqual(dialogs, []);
  page.deleteCharacter('3');
  assert.deepEqual(page.characters.map((character) => character.name), ['Ann', 'Bo', 'Cy', 'Ed']);
  assert.deepEqual(copy(page.chats), [chatsOf('Ann')]);
});

test('hostile names, tags and descriptions stay text on the cards and in the search', async () => {
  const { document, ui } = await openLibrary({
    characters: [{
      name: HOSTILE, tags: [HOSTILE, '"><script>window.hostile=1</script>'], publicDescription: HOSTILE,
      creatorId: HOSTILE, gender: HOSTILE, contentRating: HOSTILE,
      imageDataList: ['data:image/png;base64,x" onerror="alert(2)'],
    }],
  });
  const card = ui.cards()[0];
  assert.equal(card.querySelector('.character-card-name').textContent, HOSTILE);
  assert.equal(card.querySelector('.character-card-description').textContent, HOSTILE);
  assert.equal(card.getAttribute('aria-label'), 'Open quick view for ' + HOSTILE);
  assert.equal(ui.button(card, 'Open chat with ' + HOSTILE).textContent, '💬');
  const picture = card.querySelector('img.character-card-image');
  assert.equal(picture.getAttribute('src'), 'data:image/png;base64,x" onerror="alert(2)');
  assert.equal(picture.alt, HOSTILE + ' card image');
  ui.type('<script>');
  assert.equal(ui.cards().length, 1);
  const page = document.getElementById('page');
  assert.equal(page.querySelectorAll('img[src="x"], script').length, 0);
  const handlers = [...page.querySelectorAll('*')].flatMap((element) =>
    [...element.attributes].filter((attribute) => /^on/i.test(attribute.name)).map((attribute) => attribute.name));
  assert.deepEqual(handlers, []);
});

// Budget totals are made in the Personality Profile, whose own limit is 23,500.
const withTotal = (total, extra = {}) => ({ name: 'P', personalityProfile: 'x'.repeat(total), ...extra });
const LOREBOOK = { id: 'lore-1', name: 'Harbour Lore', entries: [] };
const linked = { lorebookEnabled: true, lorebookId: 'lore-1' };

test('Performance Mode compatibility and its badge', async () => {
  const { page, document } = await openLibrary({ characters: [], lorebooks: [LOREBOOK] });
  const grouped = (number) => number.toLocaleString();
  const cases = [
    ['17,750 without a lorebook', withTotal(17750), 'ok', 29750, false],
    ['17,751 without a lorebook', withTotal(17751), 'warning', 29751, false],
    ['17,000 with a linked lorebook', withTotal(17000, linked), 'warning', 35000, true],
    ['17,001 with a linked lorebook', withTotal(17001, linked), 'unsupported', 35001, true],
    ['a link to a lorebook that is gone', withTotal(17750, { lorebookEnabled: true, lorebookId: 'lore-gone' }), 'ok', 29750, false],
    ['a linked lorebook switched off', withTotal(17750, { lorebookEnabled: false, lorebookId: 'lore-1' }), 'ok', 29750, false],
    ['one field over its own limit', { physicalDescription: 'x'.repeat(1501) }, 'unsupported', 13501, false],
    ['no record', undefined, 'ok', 12000, false],
  ];
  for (const [name, character, status, estimatedTotal, includesLorebookReserve] of cases) {
    const compatibility = page.getCharacterPerformanceCompatibility(character);
    assert.deepEqual(compatibility, {
      status, characterTotal: estimatedTotal - 12000 - (includesLorebookReserve ? 6000 : 0), estimatedTotal, limit: 35000, includesLorebookReserve,
    }, name);
    assert.deepEqual(Object.keys(compatibility), ['status', 'characterTotal', 'estimatedTotal', 'limit', 'includesLorebookReserve'], name);
    const holder = document.createElement('div');
    holder.innerHTML = page.buildCharacterPerformanceBadge(character);
    const badge = holder.querySelector('.character-performance-badge');
    if (status === 'unsupported') {
      assert.equal(holder.innerHTML, '', name);
      continue;
    }
    const lead = status === 'ok' ? 'Performance Mode OK' : 'Performance Mode may be tight';
    const description = `${lead}: estimated ${grouped(estimatedTotal)} / ${grouped(35000)} characters before Persona, custom Scenario, story memory, and chat history.`
      + (includesLorebookReserve ? ' Includes the linked Lorebook reserve.' : '');
    assert.equal(badge.title, description, name);
    assert.equal(badge.getAttribute('aria-label'), description, name);
    assert.equal(badge.textContent, status === 'ok' ? 'P✓' : 'P!', name);
    assert.ok(badge.classList.contains(status === 'ok' ? 'is-ok' : 'is-warning'), name);
    assert.equal(badge.classList.contains('is-below-publication'), false, name);
  }
  const holder = document.createElement('div');
  holder.innerHTML = page.buildCharacterPerformanceBadge({ name: 'P', publicationStatus: 'pending' });
  assert.ok(holder.querySelector('.character-performance-badge').classList.contains('is-below-publication'));
});

test('publication status, badge and moderation note as stored', async () => {
  const { page, document } = await openLibrary({ characters: [] });
  const cases = [
    ['no status', {}, '', null, ''],
    ['pending in lower case', { publicationStatus: 'pending', moderationReason: 'old' }, 'PENDING', ['is-pending', 'Pending Review'], ''],
    ['approved with spaces around it, a leftover reason', { publicationStatus: ' APPROVED ', moderationReason: 'old note' }, 'APPROVED', ['is-approved', 'Public'], ''],
    ['needs changes with a reason', { publicationStatus: 'NEEDS_CHANGES', moderationReason: '  Add a description.  ' }, 'NEEDS_CHANGES', ['is-needs-changes', 'Needs Changes'], 'Changes Requested|Add a description.'],
    ['needs changes without a reason', { publicationStatus: 'NEEDS_CHANGES', moderationReason: '   ' }, 'NEEDS_CHANGES', ['is-needs-changes', 'Needs Changes'], ''],
    ['denied', { publicationStatus: 'denied', moderationReason: 'Not allowed.' }, 'DENIED', ['is-denied', 'Denied'], 'Publication Denied|Not allowed.'],
    ['unpublished', { publicationStatus: 'Unpublished', moderationReason: 'Removed.' }, 'UNPUBLISHED', ['is-unpublished', 'Unpublished'], 'Removed from Shared Library|Removed.'],
    ['an unknown status', { publicationStatus: 'REJECTED', moderationReason: 'x' }, '', null, ''],
    ['not text', { publicationStatus: 7 }, '', null, ''],
    ['a hostile reason stays text', { publicationStatus: 'DENIED', moderationReason: HOSTILE }, 'DENIED', ['is-denied', 'Denied'], 'Publication Denied|' + HOSTILE],
  ];
  for (const [name, character, status, badge, note] of cases) {
    const stored = copy(character);
    assert.equal(page.getCharacterPublicationStatus(character), status, name);
    const holder = document.createElement('div');
    holder.innerHTML = page.buildCharacterPublicationBadge(character);
    if (badge) {
      const element = holder.querySelector('span.character-publication-badge');
      assert.deepEqual([element.classList[1], element.textContent], badge, name);
    } else {
      assert.equal(holder.innerHTML, '', name);
    }
    holder.innerHTML = page.buildCharacterModerationMessage(character);
    const section = holder.querySelector('section.character-quick-view-moderation-message[role="note"]');
    assert.equal(section ? `${section.querySelector('h3').textContent}|${section.querySelector('p').textContent}` : '', note, name);
    assert.deepEqual(character, stored, name + ': reading never rewrites');
  }
  assert.equal(page.getCharacterPublicationStatus(null), '');
  assert.equal(page.buildCharacterModerationMessage(undefined), '');
});

test('a card shows its publication badge beside the Performance badge', async () => {
  const { ui } = await openLibrary({ characters: [{ name: 'Ava', publicationStatus: 'approved' }, { name: 'Bo', publicationStatus: 'REJECTED' }] });
  const ava = ui.card('Ava').querySelector('.character-card-image-area');
  assert.equal(ava.querySelector('.character-publication-badge').textContent, 'Public');
  assert.ok(ava.querySelector('.character-performance-badge').classList.contains('is-below-publication'));
  const bo = ui.card('Bo').querySelector('.character-card-image-area');
  assert.equal(bo.querySelector('.character-publication-badge'), null);
  assert.equal(bo.querySelector('.character-performance-badge').classList.contains('is-below-publication'), false);
});

test('the shared helpers the cards and editors use', async () => {
  const { page } = await openLibrary({ characters: [] });
  const forty = 'x'.repeat(40);
  const tagCases = [
    ['a, A, b   c and two empty pieces', 'a, A, b   c, ,', ['a', 'b c']],
    ['25 distinct tags keep the first 20', Array.from({ length: 25 }, (_, i) => 't' + i).join(','), Array.from({ length: 20 }, (_, i) => 't' + i)],
    ['a tag of 50 characters keeps 40', 'y'.repeat(50), ['y'.repeat(40)]],
    ['tags that agree in their first 40, ignoring case, count as one', forty + 'a,' + forty.toUpperCase() + 'b', [forty]],
  ];
  for (const [name, text, expected] of tagCases) assert.deepEqual(page.parseTags(text), expected, name);
  const stored = ['dup', 'dup', 'z'.repeat(60)];
  assert.deepEqual(page.getCharacterTags({ tags: stored }), stored, 'a stored list is shown as stored');

  const shortenCases = [
    ['a four-letter word to 3', 'word', 3, 'wor...'],
    ['two two-letter words to 3', 'ab cd', 3, 'ab...'],
    ['exactly the maximum', 'abc', 3, 'abc'],
    ['trimmed first', '  abc  ', 3, 'abc'],
  ];
  for (const [name, text, max, expected] of shortenCases) assert.equal(page.shortenText(text, max), expected, name);

  const starterCases = [
    ['a greeting of only spaces', '   ', 'Mirrowvale is ready. Start the conversation whenever you are.'],
    ['a greeting with spaces around it', '  Hello.  ', 'Hello.'],
  ];
  for (const [name, greeting, text] of starterCases) {
    assert.deepEqual(page.getStarterChatMessages({ greeting }), [{ role: 'character', text }], name);
  }
});

test('a large library shows its count at once, fills in its cards in batches and searches the late ones too', async () => {
  const many = Array.from({ length: 300 }, (_, i) => ({ name: `Keeper ${i}`, tags: [i % 3 === 0 ? 'lighthouse' : 'harbour'] }));
  const answers = [];
  const { page, ui } = await openLibrary({ characters: many, answers });
  page.showHome();
  page.showCharacters();
  assert.equal(ui.count(), 'Showing 300 of 300 characters.');
  const first = ui.cards().length;
  assert.ok(first > 0 && first < 300, `a first batch, not all: ${first}`);
  ui.type('lighthouse');
  assert.equal(ui.count(), 'Showing 100 of 300 characters.');
  // The batches are drawn on timers the page exposes no promise for.
  const cardCount = () => page.document.querySelectorAll('#page .character-card').length;
  await until(() => cardCount() >= 300, 'every batch of cards');
  assert.equal(page.document.querySelectorAll('#page .character-card').length, 300);
  assert.deepEqual(ui.names(), many.filter((_, i) => i % 3 === 0).map((character) => character.name));

  // A new drawing drops the batches still owed to the old one.
  ui.type('');
  page.showCharacters();
  page.showCharacters();
  await until(() => cardCount() >= 300, 'every batch of the last drawing');
  await settle();
  assert.equal(page.document.querySelectorAll('#page .character-card').length, 300);

  // A favourite mark redraws its own card, and a deletion the page with every card at
  // once, so the view keeps its place without waiting for batches.
  ui.button(ui.card('Keeper 250'), 'Add to Favorites').click();
  assert.equal(page.document.querySelectorAll('#page .character-card').length, 300);
  assert.equal(ui.button(ui.card('Keeper 250'), 'Remove from Favorites').getAttribute('aria-pressed'), 'true');
  answers.push(true);
  page.deleteCharacter(3);
  assert.equal(page.document.querySelectorAll('#page .character-card').length, 299);
  assert.equal(ui.card('Keeper 250').getAttribute('data-character-index'), '249');
});
