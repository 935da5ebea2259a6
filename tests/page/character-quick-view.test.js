// The character quick view: opening and closing the dialog, its image pager with buttons,
// thumbnails and arrow keys, the over-budget warning and the two footer actions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.js';
import { fakeBridge } from './support/fake-bridge.js';
import { copy, settle } from './support/waits.js';

const image = (n) => `data:image/png;base64,SU1BR0U${n}`;
const images = (count) => Array.from({ length: count }, (_, n) => image(n + 1));
const HOSTILE = '<img src=x onerror=alert(1)>';

const AVA = {
  name: 'Ava',
  tags: ['Knight', 'Sea'],
  contentRating: 'nsfw',
  totalChats: 1234,
  totalInteractions: 56789,
  publicDescription: '  A **brave** knight.  ',
  imageDataList: images(4),
  greeting: 'Hello there.',
};
const BARE = { name: 'Bare', totalChats: -3, totalInteractions: 'many' };
const SOLO = { name: 'Solo', imageDataList: images(1) };
const SIX = { name: 'Six', imageDataList: images(6) };
const OVERSIZED = { name: 'Tome', personalityProfile: 'x'.repeat(30000), imageDataList: images(2) };

async function openLibrary(characters = [AVA, BARE, SOLO, SIX, OVERSIZED]) {
  const bridge = fakeBridge({ save_app_data: null });
  const page = await loadPage({ markup: true, setup: bridge.install });
  page.setCharacters(copy(characters));
  page.setChats([]);
  page.openDesktopStorageSaveQueue();
  page.initializeCharacterQuickView();
  return { page, bridge };
}

const byId = (page, id) => page.document.getElementById(id);
const dialog = (page) => byId(page, 'characterQuickViewDialog');
const isOpen = (page) => byId(page, 'characterQuickViewModal').classList.contains('is-open');
const buttonNamed = (page, text) =>
  [...dialog(page).querySelectorAll('button')].find((button) => button.textContent === text);
const buttonLabelled = (page, label) => dialog(page).querySelector(`button[aria-label="${label}"]`);

function click(page, element) {
  element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
}

function press(page, key) {
  const event = new page.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  page.document.dispatchEvent(event);
  return event;
}

// What the pager shows: the main image's source and text, the counter and the marked thumbnail.
function shownImage(page) {
  const main = byId(page, 'characterQuickViewImage');
  const counter = byId(page, 'characterQuickViewImageCount');
  const thumbnails = [...dialog(page).querySelectorAll('.character-quick-view-thumbnail')];
  return {
    src: main.getAttribute('src'),
    alt: main.alt,
    counter: counter ? counter.textContent : null,
    active: thumbnails.map((thumbnail) => thumbnail.classList.contains('is-active') && thumbnail.getAttribute('aria-pressed') === 'true'),
  };
}

function expectedImage(name, position, count) {
  return {
    src: image(position),
    alt: `${name} image ${position}`,
    counter: `${position} / ${count}`,
    active: Array.from({ length: count }, (_, n) => n + 1 === position),
  };
}

test('opening shows the profile, the statistics, the tags and the rendered public description', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(0);
  const modal = byId(page, 'characterQuickViewModal');
  assert.equal(isOpen(page), true);
  assert.equal(modal.getAttribute('aria-hidden'), 'false');
  assert.equal(page.characterQuickViewCharacterIndex, 0);
  assert.equal(dialog(page).querySelector('.character-quick-view-eyebrow').textContent, 'Character Profile');
  assert.equal(byId(page, 'characterQuickViewTitle').textContent, 'Ava');
  const rating = dialog(page).querySelector('.character-card-rating');
  assert.deepEqual([rating.textContent, rating.classList.contains('is-nsfw')], ['NSFW', true]);
  const stats = [...dialog(page).querySelectorAll('.character-quick-view-stat')].map((stat) => stat.textContent);
  assert.deepEqual(stats, ['Chats1,234', 'Interactions56,789']);
  const tags = dialog(page).querySelector('.profile-tags.character-quick-view-tags');
  assert.deepEqual([...tags.querySelectorAll('.character-tag')].map((tag) => tag.textContent), ['Knight', 'Sea']);
  assert.equal(dialog(page).querySelector('.character-quick-view-description strong').textContent, 'brave');
  assert.equal(dialog(page).querySelector('.character-quick-view-description').textContent, 'A brave knight.');
  assert.equal(dialog(page).querySelector('.character-quick-view-budget-warning'), null);
  assert.equal(buttonNamed(page, 'Start Chat').disabled, false);

  const close = buttonLabelled(page, 'Close character quick view');
  assert.deepEqual([close.textContent, close.title], ['×', 'Close']);
  assert.equal(page.document.activeElement, close);
  assert.deepEqual(shownImage(page), expectedImage('Ava', 1, 4));
});

test('a character without images, tags, description or usable counters shows the empty texts', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(1);
  assert.equal(dialog(page).querySelector('.character-quick-view-no-image').textContent, 'No character images added yet.');
  assert.equal(byId(page, 'characterQuickViewImage'), null);
  assert.equal(dialog(page).querySelector('.character-quick-view-tags').textContent, 'No tags added yet.');
  assert.equal(dialog(page).querySelector('.character-quick-view-description').textContent, 'No public description added yet.');
  assert.equal(dialog(page).querySelector('.character-card-rating').textContent, 'Unrated');
  const stats = [...dialog(page).querySelectorAll('.character-quick-view-stat dd')].map((stat) => stat.textContent);
  assert.deepEqual(stats, ['0', '0']);
});

test('with four images the pager steps, wraps at both ends and jumps to a chosen thumbnail', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(0);
  const steps = [
    ['Show next character image', 2],
    ['Show next character image', 3],
    ['Show next character image', 4],
    ['Show next character image', 1],
    ['Show previous character image', 4],
    ['Show character image 2', 2],
    ['Show previous character image', 1],
    ['Show previous character image', 4],
  ];
  for (const [label, position] of steps) {
    click(page, buttonLabelled(page, label));
    assert.deepEqual(shownImage(page), expectedImage('Ava', position, 4), `after ${label}`);
    assert.equal(page.characterQuickViewImageIndex, position - 1);
  }
  assert.equal(buttonLabelled(page, 'Show next character image').title, 'Next image');
  assert.equal(buttonLabelled(page, 'Show character image 3').title, 'Image 3');
  assert.equal(byId(page, 'characterQuickViewImageCount').getAttribute('aria-live'), 'polite');
});

test('setCharacterQuickViewImage wraps any position into the gallery and treats text as a number', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(0);
  for (const [position, shown] of [[5, 2], [-1, 4], ['2', 3], ['not a number', 1], [Infinity, 1]]) {
    page.setCharacterQuickViewImage(0, position);
    assert.deepEqual(shownImage(page), expectedImage('Ava', shown, 4), `position ${String(position)}`);
  }
});

test('with six images the pager offers the card gallery of four only', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(3);
  assert.equal(dialog(page).querySelectorAll('.character-quick-view-thumbnail').length, 4);
  assert.deepEqual(shownImage(page), expectedImage('Six', 1, 4));
  click(page, buttonLabelled(page, 'Show previous character image'));
  assert.deepEqual(shownImage(page), expectedImage('Six', 4, 4));
});

test('with one image there are no arrows, counter or thumbnails, and the arrow keys change nothing', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(2);
  assert.equal(byId(page, 'characterQuickViewImage').getAttribute('src'), image(1));
  assert.equal(byId(page, 'characterQuickViewImageCount'), null);
  assert.equal(dialog(page).querySelector('.character-quick-view-arrow, .character-quick-view-thumbnail'), null);
  press(page, 'ArrowRight');
  press(page, 'ArrowLeft');
  page.changeCharacterQuickViewImage(2, 1);
  assert.equal(page.characterQuickViewImageIndex, 0);
  assert.equal(byId(page, 'characterQuickViewImage').getAttribute('src'), image(1));
});

test('the arrow keys page the images only while a character quick view is open', async () => {
  const { page } = await openLibrary();
  assert.equal(press(page, 'ArrowRight').defaultPrevented, false);

  page.showCharacterQuickView(0);
  const right = press(page, 'ArrowRight');
  assert.equal(right.defaultPrevented, true);
  assert.deepEqual(shownImage(page), expectedImage('Ava', 2, 4));
  press(page, 'ArrowLeft');
  press(page, 'ArrowLeft');
  assert.deepEqual(shownImage(page), expectedImage('Ava', 4, 4));
  assert.equal(press(page, 'a').defaultPrevented, false);
  assert.equal(press(page, 'ArrowUp').defaultPrevented, false);

  press(page, 'Escape');
  assert.equal(press(page, 'ArrowLeft').defaultPrevented, false);
});

async function openWithPersonaQuickView() {
  const library = await openLibrary();
  const closings = [];
  library.page.providePageFunctions({ closePersonaQuickView: () => closings.push('persona') });
  return { ...library, closings };
}

test('opening closes the persona quick view; Escape closes the quick view, resets its state and empties the dialog, and also closes the persona quick view', async () => {
  const { page, closings } = await openWithPersonaQuickView();
  page.showCharacterQuickView(0);
  assert.deepEqual(closings, ['persona']);
  click(page, buttonLabelled(page, 'Show next character image'));
  press(page, 'Escape');
  assert.equal(isOpen(page), false);
  assert.equal(byId(page, 'characterQuickViewModal').getAttribute('aria-hidden'), 'true');
  assert.deepEqual([page.characterQuickViewCharacterIndex, page.characterQuickViewImageIndex], [null, 0]);
  assert.equal(dialog(page).innerHTML, '');
  assert.deepEqual(closings, ['persona', 'persona']);

  // With nothing open, Escape still reaches the persona quick view and changes nothing here.
  press(page, 'Escape');
  assert.equal(isOpen(page), false);
  assert.deepEqual(closings, ['persona', 'persona', 'persona']);
});

test('Escape with no quick view open does nothing', async () => {
  const { page } = await openLibrary();
  assert.doesNotThrow(() => press(page, 'Escape'));
  assert.equal(isOpen(page), false);
});

test('a click on the backdrop or the close button closes the quick view; a click inside it does not', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(0);
  click(page, dialog(page).querySelector('.character-quick-view-description'));
  click(page, dialog(page));
  assert.equal(isOpen(page), true);
  click(page, byId(page, 'characterQuickViewModal'));
  assert.equal(isOpen(page), false);

  page.showCharacterQuickView(0);
  click(page, buttonLabelled(page, 'Close character quick view'));
  assert.equal(isOpen(page), false);
  assert.equal(page.characterQuickViewCharacterIndex, null);
});

test('opening another character replaces the content and starts again at image 1', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(0);
  click(page, buttonLabelled(page, 'Show character image 3'));
  page.showCharacterQuickView(3);
  assert.equal(byId(page, 'characterQuickViewTitle').textContent, 'Six');
  assert.equal(page.characterQuickViewCharacterIndex, 3);
  assert.deepEqual(shownImage(page), expectedImage('Six', 1, 4));
});

test('an over-budget character shows the warning, with Start Chat disabled and View Full Character enabled', async () => {
  const { page, bridge } = await openLibrary();
  page.showCharacterQuickView(4);
  assert.equal(
    dialog(page).querySelector('.character-quick-view-budget-warning').textContent,
    'This character is currently over its AI context budget. Open the full character profile to edit it before starting a chat.'
  );
  const start = buttonNamed(page, 'Start Chat');
  assert.equal(start.disabled, true);
  assert.equal(buttonNamed(page, 'View Full Character').disabled, false);
  click(page, start);
  await settle();
  assert.equal(isOpen(page), true);
  assert.equal(page.document.querySelector('#page > .chat-page'), null);
  assert.deepEqual(bridge.names(), []);
});

test('Start Chat closes the quick view and opens the chat of that character', async () => {
  const { page, bridge } = await openLibrary();
  page.showCharacterQuickView(3);
  click(page, buttonNamed(page, 'Start Chat'));
  await settle();
  assert.equal(isOpen(page), false);
  const chatPage = page.document.querySelector('#page > .chat-page');
  assert.equal(chatPage.getAttribute('data-character-index'), '3');
  assert.equal(page.chats[3].conversations[0].title, 'Chat 1');
  assert.ok(bridge.names().includes('save_app_data'));
});

test('View Full Character closes the quick view and shows the details page of that character', async () => {
  const { page } = await openLibrary();
  page.showCharacterQuickView(4);
  click(page, buttonNamed(page, 'View Full Character'));
  assert.equal(isOpen(page), false);
  const details = page.document.querySelector('#page > .character-details-page');
  assert.equal(details.getAttribute('data-character-index'), '4');
  assert.equal(details.querySelector('h2').textContent, 'Tome');
});

test('an index without a character opens nothing, and the image operations do nothing', async () => {
  const { page } = await openLibrary();
  for (const index of [5, -1, 1.5, 'x', null, undefined]) {
    page.showCharacterQuickView(index);
    assert.equal(isOpen(page), false, `index ${String(index)}`);
  }
  page.showCharacterQuickView('0');
  assert.equal(page.characterQuickViewCharacterIndex, 0);
  page.setCharacterQuickViewImage(9, 2);
  page.changeCharacterQuickViewImage(9, 1);
  page.setCharacterQuickViewImage(1, 2);
  assert.deepEqual(shownImage(page), expectedImage('Ava', 1, 4));
});

test('the moderation note sits between the tags and the description, only for statuses that need it', async () => {
  for (const c of [
    { status: 'NEEDS_CHANGES', reason: 'Add a description.', heading: 'Changes Requested' },
    { status: 'approved', reason: 'Old note.', heading: null },
    { status: 'DENIED', reason: '   ', heading: null },
  ]) {
    const { page } = await openLibrary([{ ...AVA, publicationStatus: c.status, moderationReason: c.reason }]);
    page.showCharacterQuickView(0);
    const note = dialog(page).querySelector('.character-quick-view-moderation-message');
    if (!c.heading) {
      assert.equal(note, null, c.status);
      continue;
    }
    assert.deepEqual([note.querySelector('h3').textContent, note.querySelector('p').textContent], [c.heading, c.reason]);
    assert.ok(note.previousElementSibling.classList.contains('character-quick-view-tags'));
    assert.ok(note.nextElementSibling.classList.contains('character-quick-view-section'));
  }
});

test('a hostile name, tags, description and moderation note stay text', async () => {
  const { page } = await openLibrary([{
    name: HOSTILE,
    tags: [HOSTILE],
    publicDescription: HOSTILE,
    publicationStatus: 'DENIED',
    moderationReason: HOSTILE,
    imageDataList: images(2),
  }]);
  page.showCharacterQuickView(0);
  assert.equal(dialog(page).querySelector('img[src="x"]'), null);
  assert.equal(byId(page, 'characterQuickViewTitle').textContent, HOSTILE);
  assert.equal(dialog(page).querySelector('.character-tag').textContent, HOSTILE);
  assert.equal(dialog(page).querySelector('.character-quick-view-description').textContent, HOSTILE);
  assert.equal(dialog(page).querySelector('.character-quick-view-moderation-message p').textContent, HOSTILE);
  assert.equal(byId(page, 'characterQuickViewImage').alt, HOSTILE + ' image 1');
});
