// The Image Studio page's state: the chosen character, whether ComfyUI's queue has been
// cleared since the page opened, the status line's text, and the generation shown in the
// result panel. The page is rebuilt from this state whenever it opens, so the state
// outlives the page's markup.

import { characters } from '../library/library-state.js';
import { looseText } from '../library/loose-values.js';
import { isStoredRecord } from '../library/story-tools.js';

export const IMAGE_STUDIO_IDLE_MESSAGE = 'Generated images will appear here.';

export let imageStudioCharacterIndex = null;
export let imageStudioSessionPrepared = false;
// What the status line says. A page opened again during a generation shows that
// generation's last stage here rather than starting over with the runtime check.
export let imageStudioStatusText = '';

export let imageStudioGeneratedImageData = '';
export let imageStudioGeneratedImageWasAdded = false;
// The character record the shown image was added to. A record, not an index: deleting or
// moving characters while the image is shown must never make Delete touch another one.
export let imageStudioGeneratedCharacter = null;
export let imageStudioGenerationState = 'idle';
export let imageStudioGenerationMessage = IMAGE_STUDIO_IDLE_MESSAGE;
export let imageStudioElapsedSeconds = 0;
export let imageStudioElapsedTimer = null;
// True from the moment Generate is accepted until its call has ended, whatever the
// display shows: choosing another character resets the display but not the generation,
// and the Generate button has to stay disabled until it is over.
export let imageStudioGenerationRunning = false;

export function setImageStudioCharacterIndex(index) {
  imageStudioCharacterIndex = index;
}

export function setImageStudioSessionPrepared(prepared) {
  imageStudioSessionPrepared = Boolean(prepared);
}

export function recordImageStudioStatusText(text) {
  imageStudioStatusText = text;
}

export function setImageStudioGeneratedImage(imageData, wasAdded, character = null) {
  imageStudioGeneratedImageData = imageData;
  imageStudioGeneratedImageWasAdded = Boolean(wasAdded);
  imageStudioGeneratedCharacter = character;
}

export function setImageStudioGenerationState(state, message) {
  imageStudioGenerationState = state;
  if (message !== undefined) imageStudioGenerationMessage = message;
}

export function setImageStudioElapsedSeconds(seconds) {
  imageStudioElapsedSeconds = seconds;
}

export function setImageStudioElapsedTimer(timer) {
  imageStudioElapsedTimer = timer;
}

export function setImageStudioGenerationRunning(running) {
  imageStudioGenerationRunning = Boolean(running);
}

export function getImageStudioCharacterName(character) {
  return looseText(character && character.name) || 'Unnamed Character';
}

export function getImageStudioCharacter() {
  if (imageStudioCharacterIndex === null) return null;
  const character = characters[imageStudioCharacterIndex];
  return isStoredRecord(character) ? character : null;
}

// Characters sorted by their shown name as people read names: case and accents do not
// count, and equal names keep their library order (the sort is stable).
export function getSortedImageStudioCharacters() {
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
  return characters
    .map((character, index) => ({ character, index, name: getImageStudioCharacterName(character) }))
    .filter((entry) => isStoredRecord(entry.character))
    .sort((a, b) => collator.compare(a.name, b.name));
}
