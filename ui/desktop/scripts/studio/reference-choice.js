// The reference image: a list of the chosen character's images (kept on the page, so the
// choice survives a redraw) and the thumbnails the user actually clicks.

import { getCharacterImages } from '../library/characters.js';
import { escapeHtml } from '../shell/markdown.js';
import { getImageStudioCharacter } from './studio-state.js';

function getReferenceImageLabel(position) {
  return position === 0 ? 'Main Card Image' : `Gallery Image ${position + 1}`;
}

function getReferenceList() {
  return document.getElementById('imageStudioReference');
}

// The reference as the list holds it, or empty when there is no image at that position.
export function getImageStudioReferenceImage(character) {
  const list = getReferenceList();
  if (!list || list.value === '') return '';
  return getCharacterImages(character)[Number(list.value)] || '';
}

// An earlier choice stays while the character still has an image at that position.
export function refreshImageStudioReferenceOptions() {
  const list = getReferenceList();
  if (!list) return;
  const character = getImageStudioCharacter();
  const images = getCharacterImages(character);
  const previous = list.value;
  if (images.length === 0) {
    const text = character ? 'This character has no images' : 'Choose a character first';
    list.innerHTML = `<option value="">${escapeHtml(text)}</option>`;
    list.disabled = true;
  } else {
    list.innerHTML = images
      .map((image, position) => `<option value="${position}">${escapeHtml(getReferenceImageLabel(position))}</option>`)
      .join('');
    list.disabled = false;
    const kept = previous !== '' && Number(previous) < images.length;
    list.value = kept ? previous : '0';
  }
  refreshImageStudioReferenceThumbnails();
}

function buildReferenceThumbnail(image, position, chosen) {
  const label = getReferenceImageLabel(position);
  return (
    `<button type="button" class="image-studio-reference-thumb${chosen ? ' is-selected' : ''}" title="${escapeHtml(label)}"`
    + ` aria-pressed="${chosen ? 'true' : 'false'}" data-page-click="selectImageStudioReference" data-page-argument="${position}">`
    + `<img src="${escapeHtml(image)}" alt="${escapeHtml(`Reference image ${position + 1}`)}">`
    + `<span class="image-studio-reference-label">${position === 0 ? 'Main' : position + 1}</span>`
    + '</button>'
  );
}

export function refreshImageStudioReferenceThumbnails() {
  const thumbnails = document.getElementById('imageStudioReferenceThumbnails');
  if (!thumbnails) return;
  const images = getCharacterImages(getImageStudioCharacter());
  if (images.length === 0) {
    thumbnails.innerHTML = '<p class="image-studio-reference-empty">No reference images available.</p>';
    return;
  }
  const list = getReferenceList();
  const chosen = list ? list.value : '';
  thumbnails.innerHTML = images
    .map((image, position) => buildReferenceThumbnail(image, position, chosen === String(position)))
    .join('');
}

export function selectImageStudioReference(index) {
  const list = getReferenceList();
  if (!list || list.disabled) return;
  const position = Number(index);
  if (!Number.isInteger(position) || position < 0 || position >= list.options.length) return;
  list.value = String(position);
  refreshImageStudioReferenceThumbnails();
}
