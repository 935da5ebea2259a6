// The card of the chosen character beside the picker, so the user sees whose gallery the
// new image will join.

import { getCharacterImages } from '../library/characters.js';
import { keepDataImageSource } from '../library/image-sources.js';
import { looseText } from '../library/loose-values.js';
import { escapeHtml } from '../shell/markdown.js';
import { formatImageStudioImageCount } from './character-picker.js';
import { getImageStudioCharacter, getImageStudioCharacterName } from './studio-state.js';

function buildEmptyPreview() {
  return (
    '<div class="image-studio-preview-card is-empty">'
    + '<div class="image-studio-preview-image image-studio-picker-placeholder">No Character</div>'
    + '<div class="image-studio-preview-text">'
    + '<strong>No character selected</strong>'
    + '<span>Create or import a character before using Image Studio.</span>'
    + '</div></div>'
  );
}

function buildCharacterPreview(character) {
  const images = getCharacterImages(character);
  const image = keepDataImageSource(images[0] || '');
  const alt = looseText(character.name) || 'Character';
  const picture = image
    ? `<img class="image-studio-preview-image" src="${escapeHtml(image)}" alt="${escapeHtml(alt)}">`
    : '<div class="image-studio-preview-image image-studio-picker-placeholder">No Image</div>';
  return (
    '<div class="image-studio-preview-card">'
    + picture
    + '<div class="image-studio-preview-text">'
    + `<strong>${escapeHtml(getImageStudioCharacterName(character))}</strong>`
    + `<span>${escapeHtml(formatImageStudioImageCount(images.length, 'gallery image'))}</span>`
    + '</div></div>'
  );
}

export function refreshImageStudioCharacterPreview() {
  const preview = document.getElementById('imageStudioCharacterPreview');
  if (!preview) return;
  const character = getImageStudioCharacter();
  preview.innerHTML = character ? buildCharacterPreview(character) : buildEmptyPreview();
}
