// The Home page: the Shared Library's approved characters, searched, filtered and sorted
// in the page. The list is asked for each time Home is shown and lives only in memory;
// showing Home also refreshes the moderation states of the user's own characters.

import { initializeHoverGifCards } from '../editors/characters/card-images.js';
import { escapeHtml } from '../shell/markdown.js';
import { setSidebarActivePage } from '../shell/navigation-rail.js';
import { buildPublicLibraryCard } from './public-library-card.js';
import {
  normalizePublicLibraryContentRatingFilter,
  normalizePublicLibraryGenderFilter,
  normalizePublicLibrarySortMode,
  selectPublicLibraryEntries,
} from './public-library-list.js';
import {
  publicLibraryCharacters,
  publicLibraryContentRatingFilter,
  publicLibraryError,
  publicLibraryGenderFilter,
  publicLibraryLoading,
  publicLibrarySearchText,
  publicLibrarySortMode,
  setPublicLibraryCharacters,
  setPublicLibraryFilters,
  setPublicLibraryLoading,
  setPublicLibrarySearchText,
} from './public-library-state.js';
import { syncCharacterPublicationStatuses } from './publication-sync.js';
import { libraryFailureText, mirrowValeLibraryApi } from './shared-library-api.js';
import {
  buildFilterSelects,
  CONTENT_RATING_FILTER_OPTIONS,
  GENDER_FILTER_OPTIONS,
} from '../editors/characters/filter-selects.js';

const FILTER_SELECTS = Object.freeze([
  {
    label: 'Sort By',
    id: 'publicLibrarySortFilter',
    current: () => publicLibrarySortMode,
    options: [
      ['popular', 'Most Popular'],
      ['newest', 'Newest First'],
      ['oldest', 'Oldest First'],
      ['last24', 'Last 24 Hours'],
    ],
  },
  {
    label: 'Gender',
    id: 'publicLibraryGenderFilter',
    current: () => publicLibraryGenderFilter,
    options: GENDER_FILTER_OPTIONS,
  },
  {
    label: 'Content Rating',
    id: 'publicLibraryContentRatingFilter',
    current: () => publicLibraryContentRatingFilter,
    options: CONTENT_RATING_FILTER_OPTIONS,
  },
]);

function currentChoices() {
  return {
    searchText: publicLibrarySearchText,
    gender: publicLibraryGenderFilter,
    contentRating: publicLibraryContentRatingFilter,
    sort: publicLibrarySortMode,
  };
}

function buildPublicLibraryFilters() {
  return buildFilterSelects(FILTER_SELECTS, 'updatePublicLibraryFilters', 'public-library-filters');
}

function buildMessage(text) {
  return `<p class="public-library-message">${escapeHtml(text)}</p>`;
}

function buildEmptyMessage() {
  if (publicLibraryCharacters.length === 0) return buildMessage('No approved public characters are available yet.');
  if (publicLibrarySortMode === 'last24')
    return buildMessage('No Shared Library characters were published in the last 24 hours.');
  return buildMessage('No Shared Library characters match your search or filters.');
}

function buildResults() {
  if (publicLibraryLoading) return buildMessage('Loading Shared Library…');
  if (publicLibraryError) {
    return (
      '<div class="public-library-error" role="alert">'
      + '<p><strong>Shared Library unavailable.</strong></p>'
      + `<p class="public-library-error-text">${escapeHtml(publicLibraryError)}</p>`
      + '<button type="button" data-page-click="loadPublicLibrary">Try Again</button>'
      + '</div>'
    );
  }
  const shown = selectPublicLibraryEntries(publicLibraryCharacters, currentChoices(), Date.now());
  if (shown.length === 0) return buildEmptyMessage();
  return (
    '<div class="character-grid character-card-grid public-library-grid">' + shown.map(buildPublicLibraryCard).join('') + '</div>'
  );
}

// Only the results change, so the search box keeps its focus and caret while the user
// types; when Home is not on screen there is nothing to draw.
function renderPublicLibrary() {
  const content = document.getElementById('publicLibraryContent');
  if (!content) return;
  content.innerHTML = buildResults();
  initializeHoverGifCards(content);
}

// Two requests may overlap (Refresh pressed twice); the one that ends last decides.
export async function loadPublicLibrary() {
  setPublicLibraryLoading(true, '');
  renderPublicLibrary();
  try {
    const reply = await mirrowValeLibraryApi('/api/public');
    setPublicLibraryCharacters(Array.isArray(reply.characters) ? reply.characters : []);
    setPublicLibraryLoading(false, '');
  } catch (error) {
    setPublicLibraryCharacters([]);
    setPublicLibraryLoading(false, libraryFailureText(error));
  }
  renderPublicLibrary();
}

export function updatePublicLibrarySearch(value) {
  setPublicLibrarySearchText(value);
  renderPublicLibrary();
}

function selectedValue(id) {
  const select = document.getElementById(id);
  return select ? select.value : 'all';
}

export function updatePublicLibraryFilters() {
  setPublicLibraryFilters({
    sort: normalizePublicLibrarySortMode(selectedValue('publicLibrarySortFilter')),
    gender: normalizePublicLibraryGenderFilter(selectedValue('publicLibraryGenderFilter')),
    contentRating: normalizePublicLibraryContentRatingFilter(selectedValue('publicLibraryContentRatingFilter')),
  });
  renderPublicLibrary();
}

export function showHome() {
  setSidebarActivePage('home');
  const page = document.getElementById('page');
  if (!page) return;
  page.innerHTML =
    '<section class="home-page public-library-page">'
    + '<header class="public-library-header"><div>'
    + '<p class="public-library-eyebrow">Mirrowvale Community</p>'
    + '<h2>Shared Character Library</h2>'
    + '</div>'
    + '<button type="button" class="public-library-refresh" data-page-click="loadPublicLibrary">Refresh</button>'
    + '</header>'
    + '<p class="public-library-intro">Browse approved community characters. These cards are a live mirror of the'
    + ' Shared Library and are not stored on your computer until you choose <strong>Add to Library</strong>.</p>'
    + '<input type="search" id="publicLibrarySearch" class="character-library-search" aria-label="Search Shared Library characters"'
    + ` placeholder="Search characters, Creator ID, tags, rating…" value="${escapeHtml(publicLibrarySearchText)}"`
    + ' data-page-input="updatePublicLibrarySearch">'
    + buildPublicLibraryFilters()
    + `<div id="publicLibraryContent" class="public-library-content">${buildMessage('Loading Shared Library…')}</div>`
    + '</section>';
  syncCharacterPublicationStatuses();
  loadPublicLibrary();
}
