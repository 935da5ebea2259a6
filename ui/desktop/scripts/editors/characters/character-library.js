// The Character Library page: the local characters as cards in library order, narrowed by
// a free-text search and three filters, with the favourite mark and deletion that the
// cards and the details page offer. The search and the filters are page memory only:
// they stay while the application runs and are never saved.

import { findCharacterAt, normalizeCharacterGender, normalizeContentRating } from '../../library/characters.js';
import { characters } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { removeCharacterAt } from '../../library/record-placement.js';
import { saveCharactersToStorage, saveChatsToStorage } from '../../library/save-queue.js';
import { escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';
import { callPageFunction } from '../../shell/page-functions.js';
import { buildCharacterCardsWithoutImageSources, setCharacterCardImageSources } from './character-cards.js';
import { buildFilterSelects, CONTENT_RATING_FILTER_OPTIONS, GENDER_FILTER_OPTIONS } from './filter-selects.js';

let characterLibrarySearchText = '';
let characterLibraryFavoritesFilter = 'all';
/** @internal Exported for its tests. */
export let characterLibraryGenderFilter = 'all';
let characterLibraryContentRatingFilter = 'all';

const GENDER_FILTER_VALUES = Object.freeze(['female', 'male', 'other', 'not-set']);
const CONTENT_RATING_FILTER_VALUES = Object.freeze(['sfw', 'nsfw', 'not-set']);

const FILTER_SELECTS = Object.freeze([
  {
    label: 'Favorites',
    id: 'characterLibraryFavoritesFilter',
    current: () => characterLibraryFavoritesFilter,
    options: [
      ['all', 'All characters'],
      ['favorites', 'Favorites only'],
    ],
  },
  {
    label: 'Gender',
    id: 'characterLibraryGenderFilter',
    current: () => characterLibraryGenderFilter,
    options: GENDER_FILTER_OPTIONS,
  },
  {
    label: 'Content Rating',
    id: 'characterLibraryContentRatingFilter',
    current: () => characterLibraryContentRatingFilter,
    options: CONTENT_RATING_FILTER_OPTIONS,
  },
]);

function normalizeFilterValue(value, allowed) {
  const text = value === undefined || value === null ? 'all' : String(value).trim().toLowerCase();
  return allowed.includes(text) ? text : 'all';
}

/** @internal Exported for its tests. */
export function normalizeCharacterLibraryGenderFilter(value) {
  return normalizeFilterValue(value, GENDER_FILTER_VALUES);
}

/** @internal Exported for its tests. */
export function normalizeCharacterLibraryContentRatingFilter(value) {
  return normalizeFilterValue(value, CONTENT_RATING_FILTER_VALUES);
}

/** @internal Exported for its tests. */
export function normalizeCharacterLibraryFavoritesFilter(value) {
  return value === 'favorites' ? 'favorites' : 'all';
}

// The index of an existing character, or -1.
function existingCharacterIndex(value) {
  const found = findCharacterAt(value);
  return found ? found.position : -1;
}

function searchableTags(tags) {
  return Array.isArray(tags) ? tags.join(' ') : looseText(tags);
}

// The labels are searched as stored, so the three letters "sfw" find SFW and NSFW alike.
function characterMatchesLibrarySearch(character) {
  const query = characterLibrarySearchText.trim().toLowerCase();
  if (!query) return true;
  if (!character || typeof character !== 'object') return false;
  const values = [
    character.name,
    character.publicDescription,
    character.creatorId,
    character.gender,
    character.contentRating,
  ].map(looseText);
  values.push(searchableTags(character.tags));
  return values.some((value) => value.toLowerCase().includes(query));
}

function labelMatchesFilter(normalizedLabel, filter) {
  if (filter === 'all') return true;
  if (filter === 'not-set') return normalizedLabel === '';
  return normalizedLabel.toLowerCase() === filter;
}

function characterMatchesFilterSelects(character) {
  const record = character && typeof character === 'object' ? character : {};
  return (
    labelMatchesFilter(normalizeCharacterGender(record.gender), characterLibraryGenderFilter)
    && labelMatchesFilter(normalizeContentRating(record.contentRating), characterLibraryContentRatingFilter)
    && (characterLibraryFavoritesFilter === 'all' || Boolean(record.isFavorite))
  );
}

function buildCharacterLibraryFilters() {
  return buildFilterSelects(FILTER_SELECTS, 'updateCharacterLibraryFilters');
}

function buildCountLine(shown, total) {
  return `Showing ${shown} of ${total} ${total === 1 ? 'character' : 'characters'}.`;
}

function buildEmptyNote() {
  if (characters.length === 0) return 'No characters have been created yet.';
  return (
    '<strong>No characters match your search or filters.</strong>'
    + ' Try a different search, Favorite setting, Gender, or Content Rating.'
  );
}

// The indexes of the characters that the three selects let through, in library order:
// the cards of the page on show, drawn or still to come.
let libraryCardIndexes = [];
// Each drawing of the page gets a new number, so batches of cards still to come for an
// earlier drawing know they are no longer wanted.
let libraryDrawing = 0;

// The search shows and hides the cards already drawn instead of drawing them again: a
// library of large card pictures would otherwise rebuild every card at each key press.
// The page therefore holds the cards of every character the selects let through, and only
// those the search matches are shown. The count comes from the library itself, so it is
// right while cards are still being added.
function applyLibrarySearch() {
  const count = document.getElementById('characterLibraryCount');
  const results = document.getElementById('characterLibraryResults');
  const note = document.getElementById('characterLibraryEmpty');
  if (!count || !results || !note) return;
  for (const card of results.querySelectorAll('.character-card[data-character-index]')) {
    card.hidden = !characterMatchesLibrarySearch(characters[Number(card.getAttribute('data-character-index'))]);
  }
  const shown = libraryCardIndexes.filter((index) => characterMatchesLibrarySearch(characters[index])).length;
  count.textContent = buildCountLine(shown, characters.length);
  const grid = results.querySelector('.character-card-grid');
  if (grid) grid.hidden = shown === 0;
  note.innerHTML = shown === 0 ? buildEmptyNote() : '';
  note.hidden = shown > 0;
}

// A screenful of cards is drawn at once; the rest follow in batches, each in a task of
// its own, so a library of a thousand characters shows its first cards without waiting
// for the last and the page answers the user in between.
const FIRST_CARD_BATCH = 48;
const LATER_CARD_BATCH = 120;

function appendLibraryCards(grid, from, drawing, firstBatch) {
  if (drawing !== libraryDrawing || !grid.isConnected) return;
  const batch = libraryCardIndexes.slice(from, from + (from === 0 ? firstBatch : LATER_CARD_BATCH));
  if (batch.length === 0) return;
  grid.insertAdjacentHTML('beforeend', buildCharacterCardsWithoutImageSources(batch, 'characters'));
  applyLibrarySearch();
  // Each card's GIF still is prepared when its picture gets its source.
  setCharacterCardImageSources(grid);
  const next = from + batch.length;
  if (next < libraryCardIndexes.length) setTimeout(() => appendLibraryCards(grid, next, drawing, firstBatch), 0);
}

export function showCharacters() {
  drawCharacterLibrary(false);
}

// `keepPlace`: the page is drawn again after a change to one of its cards (a favourite mark
// while only favourites are listed, a deletion). It then draws every card at once and
// stays where the user was: batches would first shorten the page and throw the view back
// to its top.
function drawCharacterLibrary(keepPlace) {
  const page = document.getElementById('page');
  if (!page) return;
  setSidebarActivePage('characters');
  libraryCardIndexes = [];
  characters.forEach((character, index) => {
    if (characterMatchesFilterSelects(character)) libraryCardIndexes.push(index);
  });
  libraryDrawing += 1;
  const redrawing = keepPlace && Boolean(page.querySelector('.character-library-page'));
  const scrolledTo = window.scrollY;
  page.innerHTML =
    '<section class="character-library-page">'
    + '<h2>Character Library</h2>'
    + '<input type="search" id="characterLibrarySearch" class="character-library-search" aria-label="Search characters"'
    + ` placeholder="Search characters, Creator ID, tags, rating…" value="${escapeHtml(characterLibrarySearchText)}"`
    + ' data-page-input="updateCharacterLibrarySearch">'
    + '<p id="characterLibraryCount" class="character-library-count"></p>'
    + buildCharacterLibraryFilters()
    + '<div id="characterLibraryResults" class="character-library-results">'
    + (libraryCardIndexes.length > 0 ? '<div class="character-grid character-card-grid"></div>' : '')
    + '<p id="characterLibraryEmpty" class="character-library-empty" hidden></p>'
    + '</div></section>';
  applyLibrarySearch();
  const grid = page.querySelector('.character-card-grid');
  if (grid) appendLibraryCards(grid, 0, libraryDrawing, redrawing ? libraryCardIndexes.length : FIRST_CARD_BATCH);
  if (redrawing && scrolledTo > 0) window.scrollTo(0, scrolledTo);
}

// Only the count line and the results change, so the search box keeps its focus, its
// caret and what the user is typing.
export function updateCharacterLibrarySearch(text) {
  characterLibrarySearchText = text === undefined || text === null ? '' : String(text);
  applyLibrarySearch();
}

function selectedValue(id) {
  const select = document.getElementById(id);
  return select ? select.value : 'all';
}

export function updateCharacterLibraryFilters() {
  characterLibraryFavoritesFilter = normalizeCharacterLibraryFavoritesFilter(selectedValue('characterLibraryFavoritesFilter'));
  characterLibraryGenderFilter = normalizeCharacterLibraryGenderFilter(selectedValue('characterLibraryGenderFilter'));
  characterLibraryContentRatingFilter = normalizeCharacterLibraryContentRatingFilter(
    selectedValue('characterLibraryContentRatingFilter')
  );
  showCharacters();
}

// `pageName` is the page to draw again: "details" for the details page of the character,
// anything else for the library. A favourite button of the page's markup passes itself
// instead, carrying the page name in `data-page-name`.
export function toggleCharacterFavorite(index, pageName) {
  const position = existingCharacterIndex(index);
  if (position < 0) return;
  const character = characters[position];
  character.isFavorite = !character.isFavorite;
  saveCharactersToStorage();
  const page = pageName && typeof pageName.getAttribute === 'function' ? pageName.getAttribute('data-page-name') : pageName;
  if (page === 'details') callPageFunction('showCharacterDetails', position);
  else if (!redrawLibraryCard(position)) drawCharacterLibrary(true);
}

// A favourite mark changes one card, and the page would look the same after it drew all
// thousand again; only a page that lists favourites alone loses or gains a card by it.
function redrawLibraryCard(position) {
  if (characterLibraryFavoritesFilter !== 'all') return false;
  const card = document.querySelector(`#characterLibraryResults .character-card[data-character-index="${position}"]`);
  if (!card) return false;
  const hidden = card.hidden;
  const hadFocus = card.contains(document.activeElement);
  card.insertAdjacentHTML('afterend', buildCharacterCardsWithoutImageSources([position], 'characters'));
  const fresh = card.nextElementSibling;
  card.remove();
  fresh.hidden = hidden;
  setCharacterCardImageSources(fresh);
  // The star the user pressed is a new button now; the keyboard stays on it.
  if (hadFocus) fresh.querySelector('.character-card-favorite').focus();
  return true;
}

// The character's chats go with it at the same index, so every later character moves
// down one place together with its own chats.
export function deleteCharacter(index) {
  const position = existingCharacterIndex(index);
  if (position < 0) return;
  const name = looseText(characters[position].name);
  if (!confirm(`Are you sure you want to delete ${name}?`)) return;
  removeCharacterAt(position);
  saveCharactersToStorage();
  saveChatsToStorage();
  alert(`${name} was deleted.`);
  drawCharacterLibrary(true);
}
