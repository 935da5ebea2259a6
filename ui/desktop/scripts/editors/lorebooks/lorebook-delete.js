// Deleting a lorebook. Characters name their lorebook by id, so every character that
// pointed to the deleted one loses its link in the same change, and one save writes the
// library with no link left to a lorebook that is gone.

import { characters, lorebooks } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { saveLorebooksToStorage } from '../../library/save-queue.js';
import { showLorebooks } from './lorebook-library.js';
import { findLorebookAt, getLorebookDisplayName } from './lorebook-lookup.js';

// A link is cleared whether its switch was on or off: a switch turned on later must not
// bring back a lorebook that no longer exists.
function unlinkCharactersFrom(lorebookId) {
  if (!lorebookId || !Array.isArray(characters)) return;
  for (const character of characters) {
    if (!character || typeof character !== 'object' || looseText(character.lorebookId) !== lorebookId) continue;
    character.lorebookEnabled = false;
    character.lorebookId = '';
  }
}

export function deleteLorebook(index) {
  const found = findLorebookAt(index);
  if (!found) return;
  const name = getLorebookDisplayName(found.lorebook);
  const question = `Delete the Lorebook "${name}"? Characters linked to it will have their Lorebook toggle turned off. This cannot be undone.`;
  if (!confirm(question)) return;
  lorebooks.splice(found.position, 1);
  unlinkCharactersFrom(looseText(found.lorebook.id));
  // The deletion does not wait for the file; the save queue reports a failed save itself.
  saveLorebooksToStorage().catch(() => {});
  alert(`${name} was deleted.`);
  showLorebooks();
}
