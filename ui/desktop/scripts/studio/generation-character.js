// Finding the character a generation started with once its image is back. Characters
// carry no id: the library addresses them by position, and the character editor's save
// puts a new record in the old one's place. So the record itself may be gone while its
// character is still there, edited.

import { getCharacterImages } from '../library/characters.js';
import { isStoredRecord } from '../library/story-tools.js';

// What a generation keeps of its character when it starts: the record, its position, the
// reference image it was given, and every record the library held then.
export function rememberImageStudioCharacter(library, character, reference) {
  return { character, position: library.indexOf(character), reference, known: new Set(library) };
}

// The same record, wherever it stands now. Failing that, the record now at its position,
// if it was put there since the generation started (so no other character moved up into
// the place) and still holds the reference image (so it is no new character made in a
// freed place). Anything else finds nothing: an image must never join another character.
export function findImageStudioCharacterAgain(library, origin) {
  if (library.includes(origin.character)) return origin.character;
  const successor = origin.position >= 0 ? library[origin.position] : undefined;
  if (!isStoredRecord(successor) || origin.known.has(successor)) return null;
  return getCharacterImages(successor).includes(origin.reference) ? successor : null;
}
