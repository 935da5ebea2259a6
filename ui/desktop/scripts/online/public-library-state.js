// What the Home page remembers while the app runs: the last list the Shared Library sent,
// the search, filters and sort the user chose, and the quick view's record. Nothing of it
// is saved; the search and filters are still set when the user comes back to Home.

import { serviceText } from './shared-library-api.js';

export let publicLibraryCharacters = [];
export let publicLibrarySearchText = '';
export let publicLibraryGenderFilter = 'all';
export let publicLibraryContentRatingFilter = 'all';
export let publicLibrarySortMode = 'popular';
export let publicLibraryLoading = false;
export let publicLibraryError = '';
export let publicLibraryQuickViewCharacter = null;
export let publicLibraryQuickViewImageIndex = 0;
// The public characters whose addition to the local library is under way.
export const publicLibraryAddInProgress = new Set();

export function setPublicLibraryCharacters(list) {
  publicLibraryCharacters = Array.isArray(list) ? list : [];
}

export function setPublicLibrarySearchText(text) {
  publicLibrarySearchText = serviceText(text);
}

export function setPublicLibraryFilters({ gender, contentRating, sort }) {
  publicLibraryGenderFilter = gender;
  publicLibraryContentRatingFilter = contentRating;
  publicLibrarySortMode = sort;
}

export function setPublicLibraryLoading(loading, error) {
  publicLibraryLoading = Boolean(loading);
  publicLibraryError = serviceText(error);
}

export function setPublicLibraryQuickView(character, imageIndex) {
  publicLibraryQuickViewCharacter = character || null;
  publicLibraryQuickViewImageIndex = Number.isInteger(imageIndex) ? imageIndex : 0;
}

// The list entry whose `id` is the identifier, compared as text, or null.
export function getPublicLibraryCharacterSummary(publicCharacterId) {
  const wanted = serviceText(publicCharacterId);
  return (
    publicLibraryCharacters.find(
      (entry) =>
        entry && typeof entry === 'object' && entry.id !== undefined && entry.id !== null && serviceText(entry.id) === wanted
    ) || null
  );
}
