// Brings the moderation states of the user's submitted characters up to date with the
// Shared Library. The service is the authority on them; only the fields it reports are
// written, and only when they changed, so a quiet refresh costs no save.

import { characters } from '../library/library-state.js';
import { looseText } from '../library/loose-values.js';
import { getNewChatDefaults } from '../library/profile.js';
import { saveCharactersToStorage } from '../library/save-queue.js';
import { showCharacters } from '../editors/characters/character-library.js';
import { libraryPathSegment, mirrowValeLibraryApi, serviceText } from './shared-library-api.js';

const SYNC_FAILED_MESSAGE = 'Mirrowvale could not refresh publication statuses.';

// Later rows win, so a service that lists a character's history in order reports its
// latest state.
function indexSubmissionRows(rows) {
  const byId = new Map();
  if (!Array.isArray(rows)) return byId;
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    const id = serviceText(row.character_id);
    if (id !== '') byId.set(id, row);
  }
  return byId;
}

// Writes the reported state into the characters it names; true when anything changed.
function applySubmissionRows(list, rows) {
  const byId = indexSubmissionRows(rows);
  let changed = false;
  for (const character of list) {
    if (!character || typeof character !== 'object') continue;
    const id = looseText(character.publicCharacterId);
    const row = id ? byId.get(id) : undefined;
    if (!row) continue;
    const status = serviceText(row.status);
    if (serviceText(character.publicationStatus) !== status) {
      character.publicationStatus = status;
      changed = true;
    }
    const reason = serviceText(row.moderation_reason);
    if (serviceText(character.moderationReason) !== reason) {
      character.moderationReason = reason;
      changed = true;
    }
  }
  return changed;
}

function characterLibraryOnScreen() {
  return Boolean(document.querySelector('#page .character-library-page'));
}

export async function syncCharacterPublicationStatuses() {
  const profileId = looseText(getNewChatDefaults().profileId).trim();
  if (!profileId) return;
  try {
    const reply = await mirrowValeLibraryApi('/api/profiles/' + libraryPathSegment(profileId) + '/submissions');
    if (!applySubmissionRows(characters, reply.submissions)) return;
    await saveCharactersToStorage();
    if (characterLibraryOnScreen()) showCharacters();
  } catch (error) {
    console.warn(SYNC_FAILED_MESSAGE, error);
  }
}
