// The character editor's image list: images picked from disk, put in order and removed.
// Position 1 is the main card image, positions 1 to 4 the card gallery, the rest further
// gallery images. Nothing reaches the library or the disk until the character is saved.

import { CHARACTER_CARD_IMAGE_LIMIT } from '../../../library/characters.js';
import { isDataImageSource } from '../../../library/image-sources.js';
import { escapeHtml } from '../../../shell/markdown.js';
import { describeUnreadableFile, readImageFile } from '../../common/image-file.js';
import { selectedCharacterImages } from './character-editor-state.js';
import { handleCharacterEditorChanged } from './character-editor-tracking.js';

function imageBadge(index) {
  const position = index + 1;
  if (index === 0) return 'Main Card Image';
  return index < CHARACTER_CARD_IMAGE_LIMIT ? `Card Gallery ${position}` : `Gallery ${position}`;
}

function buildImageButton(action, index, symbol, title, label, extra) {
  return (
    `<button type="button" class="character-image-button${extra.className || ''}" title="${title}" aria-label="${label}"`
    + ` data-page-click="${action}" data-page-argument="${index}"${extra.attributes || ''}${extra.disabled ? ' disabled' : ''}>${symbol}</button>`
  );
}

function buildCharacterImageManagerMarkup() {
  const images = selectedCharacterImages;
  if (images.length === 0) return '<p class="character-image-empty">No images added yet.</p>';
  const items = images.map((image, index) => {
    const position = index + 1;
    const classes = ['character-image-item'];
    if (index === 0) classes.push('is-card-image');
    if (index < CHARACTER_CARD_IMAGE_LIMIT) classes.push('is-card-gallery-image');
    return (
      `<div class="${classes.join(' ')}">`
      + `<span class="character-image-badge">${imageBadge(index)}</span>`
      + `<img class="character-image-preview" src="${escapeHtml(image)}" alt="Character image ${position} preview">`
      + '<div class="character-image-actions">'
      + buildImageButton('moveCharacterImage', index, '\u2190', 'Move image left', `Move image ${position} left`, {
        attributes: ' data-image-direction="-1"',
        disabled: index === 0,
      })
      + buildImageButton('moveCharacterImage', index, '\u2192', 'Move image right', `Move image ${position} right`, {
        attributes: ' data-image-direction="1"',
        disabled: index === images.length - 1,
      })
      + buildImageButton('removeCharacterImage', index, '\u00D7', 'Remove image', `Remove image ${position}`, {
        className: ' character-image-remove',
      })
      + '</div></div>'
    );
  });
  return `<div class="character-image-grid">${items.join('')}</div>`;
}

export function renderCharacterImageManager() {
  const manager = document.getElementById('characterImageManager');
  if (manager) manager.innerHTML = buildCharacterImageManagerMarkup();
  const picker = document.getElementById('characterImage');
  if (picker) {
    picker.disabled = false;
    picker.title = 'Add character images';
  }
}

// Reads the files in the order picked. An identical image picked again is skipped in
// silence; a file that cannot be read, or that is no image (picked through "All files"),
// stops the reading with one alert, and the images read before it stay.
export async function addCharacterImages(event) {
  const picker = (event && event.target) || document.getElementById('characterImage');
  const files = picker && picker.files ? Array.from(picker.files) : [];
  if (files.length === 0) return;
  // The list of the editor that was open when the files were picked: a new editor opened
  // while they are read has a list of its own and is left alone.
  const images = selectedCharacterImages;
  try {
    for (const imageFile of files) {
      const dataUrl = await readImageFile(imageFile);
      if (!dataUrl) continue;
      if (!isDataImageSource(dataUrl)) throw new Error(describeUnreadableFile(imageFile));
      if (!images.includes(dataUrl)) images.push(dataUrl);
    }
  } catch (error) {
    alert(error && error.message ? error.message : describeUnreadableFile(null));
  }
  // Cleared so that picking the same file again is a change the picker reports.
  picker.value = '';
  if (images !== selectedCharacterImages) return;
  renderCharacterImageManager();
  handleCharacterEditorChanged();
}

export function moveCharacterImage(index, direction) {
  const from = Number(index);
  const step = Number(direction);
  const to = from + step;
  const images = selectedCharacterImages;
  if (!Number.isInteger(from) || (step !== -1 && step !== 1)) return;
  if (from < 0 || to < 0 || from >= images.length || to >= images.length) return;
  [images[from], images[to]] = [images[to], images[from]];
  renderCharacterImageManager();
  handleCharacterEditorChanged();
}

export function removeCharacterImage(index) {
  const position = Number(index);
  const images = selectedCharacterImages;
  if (!Number.isInteger(position) || position < 0 || position >= images.length) return;
  images.splice(position, 1);
  renderCharacterImageManager();
  handleCharacterEditorChanged();
}
