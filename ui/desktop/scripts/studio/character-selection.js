// Choosing the character whose image is the reference and whose gallery receives the
// result. Choosing another character clears the shown result, but a generation that is
// running goes on for the character it started with.

import { characters } from '../library/library-state.js';
import { isStoredRecord } from '../library/story-tools.js';
import { escapeHtml } from '../shell/markdown.js';
import { closeImageStudioCharacterPicker, refreshImageStudioCharacterPicker } from './character-picker.js';
import { refreshImageStudioCharacterPreview } from './character-preview.js';
import { refreshImageStudioReferenceOptions } from './reference-choice.js';
import { renderImageStudioResult, resetImageStudioProgressState } from './result-panel.js';
import {
  IMAGE_STUDIO_IDLE_MESSAGE,
  getSortedImageStudioCharacters,
  imageStudioCharacterIndex,
  setImageStudioCharacterIndex,
  setImageStudioGeneratedImage,
  setImageStudioGenerationState,
} from './studio-state.js';

// The options of the hidden native list, which mirrors the choice for assistive
// technology and for anything that reads the choice as a form value.
export function buildImageStudioCharacterOptions() {
  const entries = getSortedImageStudioCharacters();
  if (entries.length === 0) return '<option value="">No characters in your library</option>';
  return entries.map((entry) => `<option value="${entry.index}">${escapeHtml(entry.name)}</option>`).join('');
}

export function syncImageStudioCharacterList() {
  const list = document.getElementById('imageStudioCharacter');
  if (list) list.value = imageStudioCharacterIndex === null ? '' : String(imageStudioCharacterIndex);
}

// Drops the shown result and returns the panel to its placeholder. A running generation
// is not touched; its next progress event draws it again.
export function resetImageStudioGenerationDisplay() {
  setImageStudioGeneratedImage('', false);
  setImageStudioGenerationState('idle', IMAGE_STUDIO_IDLE_MESSAGE);
  resetImageStudioProgressState();
}

function toCharacterIndex(value) {
  if (value === null || value === undefined || String(value).trim() === '') return null;
  const index = Number(value);
  return Number.isInteger(index) && isStoredRecord(characters[index]) ? index : null;
}

export function selectImageStudioCharacter(value) {
  setImageStudioCharacterIndex(toCharacterIndex(value));
  resetImageStudioGenerationDisplay();
  syncImageStudioCharacterList();
  refreshImageStudioCharacterPicker('');
  refreshImageStudioCharacterPreview();
  refreshImageStudioReferenceOptions();
  renderImageStudioResult();
}

export function chooseImageStudioCharacter(index) {
  selectImageStudioCharacter(index);
  closeImageStudioCharacterPicker();
}
