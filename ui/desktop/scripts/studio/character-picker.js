// The searchable character picker of Image Studio: a search field over a drop-down of the
// characters sorted by name, each with its card image and image count. The drop-down only
// shows and filters; choosing an entry goes through the page's character choice.

import { getCharacterImages } from '../library/characters.js';
import { keepDataImageSource } from '../library/image-sources.js';
import { escapeHtml } from '../shell/markdown.js';
import {
  getImageStudioCharacter,
  getImageStudioCharacterName,
  getSortedImageStudioCharacters,
  imageStudioCharacterIndex,
} from './studio-state.js';

function getPickerElements() {
  return {
    picker: document.getElementById('imageStudioCharacterPicker'),
    search: document.getElementById('imageStudioCharacterSearch'),
    dropdown: document.getElementById('imageStudioCharacterDropdown'),
  };
}

function getChosenCharacterName() {
  const character = getImageStudioCharacter();
  return character ? getImageStudioCharacterName(character) : '';
}

export function formatImageStudioImageCount(count, noun) {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

function buildPickerEntry(entry) {
  const images = getCharacterImages(entry.character);
  const image = keepDataImageSource(images[0] || '');
  const name = escapeHtml(entry.name);
  const thumbnail = image
    ? `<img class="image-studio-picker-thumb" src="${escapeHtml(image)}" alt="">`
    : '<span class="image-studio-picker-thumb image-studio-picker-placeholder">No Image</span>';
  const selected = entry.index === imageStudioCharacterIndex ? ' is-selected' : '';
  return (
    `<button type="button" class="image-studio-picker-option${selected}" title="${name}" role="option"`
    + ` aria-selected="${selected ? 'true' : 'false'}" data-page-click="chooseImageStudioCharacter" data-page-argument="${entry.index}">`
    + thumbnail
    + '<span class="image-studio-picker-text">'
    + `<span class="image-studio-picker-name">${name}</span>`
    + `<span class="image-studio-picker-count">${escapeHtml(formatImageStudioImageCount(images.length, 'image'))}</span>`
    + '</span></button>'
  );
}

function renderImageStudioCharacterPickerOptions(filterText) {
  const { dropdown } = getPickerElements();
  if (!dropdown) return;
  const query = String(filterText === undefined || filterText === null ? '' : filterText)
    .trim()
    .toLocaleLowerCase();
  const entries = getSortedImageStudioCharacters().filter((entry) => entry.name.toLocaleLowerCase().includes(query));
  dropdown.innerHTML =
    entries.length === 0
      ? '<p class="image-studio-picker-empty">No characters found.</p>'
      : entries.map(buildPickerEntry).join('');
}

// A search the user is typing is left alone; otherwise the field names the choice.
export function refreshImageStudioCharacterPicker(filterText) {
  const { search } = getPickerElements();
  if (search) {
    const typing = document.activeElement === search && search.value.trim() !== '';
    if (!typing) search.value = getChosenCharacterName();
  }
  renderImageStudioCharacterPickerOptions(filterText);
}

function showDropdown(dropdown) {
  dropdown.classList.add('is-open');
  dropdown.setAttribute('aria-hidden', 'false');
}

// The field showing the chosen name is not a search yet, so every character is listed.
function openImageStudioCharacterPicker() {
  const { search, dropdown } = getPickerElements();
  if (!dropdown) return;
  showDropdown(dropdown);
  const text = search ? search.value : '';
  renderImageStudioCharacterPickerOptions(text === getChosenCharacterName() ? '' : text);
}

export function filterImageStudioCharacterPicker(value) {
  const { dropdown } = getPickerElements();
  if (!dropdown) return;
  showDropdown(dropdown);
  renderImageStudioCharacterPickerOptions(value);
}

export function closeImageStudioCharacterPicker() {
  const { search, dropdown } = getPickerElements();
  if (dropdown) {
    dropdown.classList.remove('is-open');
    dropdown.setAttribute('aria-hidden', 'true');
  }
  if (search) search.value = getChosenCharacterName();
}

function isImageStudioCharacterPickerOpen() {
  const { dropdown } = getPickerElements();
  return Boolean(dropdown) && dropdown.classList.contains('is-open');
}

export function toggleImageStudioCharacterPicker() {
  if (isImageStudioCharacterPickerOpen()) {
    closeImageStudioCharacterPicker();
    return;
  }
  const { search } = getPickerElements();
  if (search) search.focus();
  openImageStudioCharacterPicker();
}

export function handleImageStudioCharacterSearchKeydown(event) {
  if (!event || event.key !== 'Escape') return;
  event.preventDefault();
  closeImageStudioCharacterPicker();
  const { search } = getPickerElements();
  if (search) search.blur();
}

// Registered once for the document, so they outlive every rebuild of the page: a click
// anywhere outside the picker closes an open drop-down, and focusing the search field
// opens it (focus itself does not bubble to a delegated listener).
document.addEventListener('click', (event) => {
  const { picker } = getPickerElements();
  if (!picker || !isImageStudioCharacterPickerOpen()) return;
  if (!picker.contains(event.target)) closeImageStudioCharacterPicker();
});

document.addEventListener('focusin', (event) => {
  if (event.target && event.target.id === 'imageStudioCharacterSearch') openImageStudioCharacterPicker();
});
