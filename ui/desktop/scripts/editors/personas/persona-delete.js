// Deleting a persona: after the user confirms, the persona leaves the library together with
// every reference to it, so no chat and no new-chat default keeps naming a persona that is
// gone, and the whole change reaches the library file in one save.

import { chats, personas, profilePreferences, setProfilePreferences } from '../../library/library-state.js';
import { looseText } from '../../library/loose-values.js';
import { normalizeProfilePreferences } from '../../library/profile.js';
import { savePersonasToStorage } from '../../library/save-queue.js';
import { showPersonas } from './persona-library.js';
import { findPersonaAt } from './persona-lookup.js';
import { closePersonaQuickView } from './persona-quick-view.js';

// Chats that used the persona go on with No Persona. A character whose chats are still in
// the older plain-list form holds no conversations yet, so there is nothing to change.
function detachPersonaFromChats(personaId) {
  if (!personaId || !Array.isArray(chats)) return;
  for (const collection of chats) {
    if (!collection || !Array.isArray(collection.conversations)) continue;
    for (const conversation of collection.conversations) {
      if (conversation && looseText(conversation.personaId) === personaId) conversation.personaId = '';
    }
  }
}

export function deletePersona(index) {
  closePersonaQuickView();
  const found = findPersonaAt(index);
  if (!found) {
    showPersonas();
    return;
  }
  const name = looseText(found.persona.name);
  if (!confirm(`Delete the persona "${name}"? Chats using it will switch to No Persona. This cannot be undone.`)) return;
  const personaId = looseText(found.persona.id);
  personas.splice(found.position, 1);
  detachPersonaFromChats(personaId);
  // The Profile's normaliser keeps a default persona only while it exists, so the Profile
  // written now no longer names the deleted one.
  setProfilePreferences(normalizeProfilePreferences(profilePreferences));
  savePersonasToStorage();
  alert(`${name} was deleted.`);
  showPersonas();
}
